// A stand-in for a DLL planted next to an installer: when a process loads it,
// it appends its own file name and the process's command line to
// planted-marker.txt in its own folder. The scenario looks for that file to
// tell whether (and under which name) the DLL was loaded.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char selfPath[MAX_PATH];
  char path[MAX_PATH + 32];
  DWORD n = GetModuleFileNameA(self, selfPath, MAX_PATH);
  selfPath[n < MAX_PATH ? n : MAX_PATH - 1] = 0;
  lstrcpyA(path, selfPath);
  while (n > 0 && path[n - 1] != '\\') n--;
  lstrcpyA(path + n, "planted-marker.txt");
  HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    const char* line = GetCommandLineA();
    DWORD written;
    WriteFile(f, selfPath, lstrlenA(selfPath), &written, nullptr);
    WriteFile(f, ": ", 2, &written, nullptr);
    WriteFile(f, line, lstrlenA(line), &written, nullptr);
    WriteFile(f, "\r\n", 2, &written, nullptr);
    CloseHandle(f);
  }
  return TRUE;
}

// An export for rundll32, which the scenario uses to show that the DLL loads.
extern "C" __attribute__((dllexport)) void CALLBACK Probe(HWND, HINSTANCE, LPSTR, int) {}
