@echo off
rem Runs in the destination folder after the files were extracted; the
rem installer's own command-line switches follow as parameters.
echo installed %*> installed.txt
