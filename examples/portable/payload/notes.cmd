@echo off
rem Pocket Notes: runs from the folder it was unpacked to and keeps its
rem settings outside it, so that they survive the removal of that folder.
if not exist "%APPDATA%\PocketNotes" mkdir "%APPDATA%\PocketNotes"
echo Pocket Notes ran from %CD%> "%APPDATA%\PocketNotes\last-run.txt"
type notes.txt >> "%APPDATA%\PocketNotes\last-run.txt"
