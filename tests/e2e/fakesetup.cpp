// A stand-in setup program for the end-to-end scenarios: appends its command
// line and current folder to setup-log.txt in its own folder, optionally waits,
// and ends with exit code 0.
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  char* slash = strrchr(self, '\\');
  if (slash != nullptr) slash[1] = 0;
  char log[MAX_PATH + 32];
  snprintf(log, sizeof log, "%ssetup-log.txt", self);
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const char* line = GetCommandLineA();
  if (strstr(line, "/wait") != nullptr) Sleep(3000);
  FILE* f = fopen(log, "a");
  if (f != nullptr) {
    fprintf(f, "cmdline=%s\ncwd=%s\n", line, cwd);
    fclose(f);
  }
  return 0;
}
