@echo off
rem Acme Notes: shows the notes of the installed folder.
type "%~dp0readme.txt"
pause
