// A stand-in setup program for the end-to-end scenarios: appends its command
// line and current folder to setup-log.txt in its own folder, optionally waits,
// and ends with exit code 0. A window program (no console), like most setup
// programs, so that no console host keeps its folder in use.
#include <windows.h>
#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  char* slash = strrchr(self, '\\');
  if (slash != nullptr) slash[1] = 0;
  char log[MAX_PATH + 32];
  snprintf(log, sizeof log, "%ssetup-log.txt", self);
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const char* line = GetCommandLineA();
  // "/hold=NAME": keeps the program or library NAME loaded (a file in use, as a
  // running program's library is) for 60 s.
  const char* hold = strstr(line, "/hold=");
  if (hold != nullptr) {
    char name[MAX_PATH];
    lstrcpynA(name, hold + 6, MAX_PATH);
    for (char* p = name; *p != 0; p++)
      if (*p == ' ' || *p == '"') *p = 0;
    HMODULE module = LoadLibraryExA(name, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    Sleep(60000);
    if (module != nullptr) FreeLibrary(module);
    return 0;
  }
  if (strstr(line, "/wait") != nullptr) Sleep(3000);
  FILE* f = fopen(log, "a");
  if (f != nullptr) {
    fprintf(f, "cmdline=%s\ncwd=%s\n", line, cwd);
    fclose(f);
  }
  return 0;
}
