@echo off
rem Runs in the destination folder after the update.
echo updated %*> updated.txt
