/* startwatch: starts a program and prints how long it takes until one of its
   top-level windows is visible, in milliseconds; then ends the program.
   Used by bench/installer_compare.py under Wine.

     startwatch.exe TIMEOUT_SECONDS PROGRAM [ARGS...]
     startwatch.exe --window      (shows a window at once: the baseline of
                                   starting any windowed program)

   Prints "visible MS" or "timeout". */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static DWORD gPid;
static HWND gFound;

static BOOL CALLBACK FindVisible(HWND w, LPARAM unused) {
  DWORD pid = 0;
  RECT r;
  (void)unused;
  GetWindowThreadProcessId(w, &pid);
  if (pid == gPid && IsWindowVisible(w) && GetWindowRect(w, &r) && r.right > r.left && r.bottom > r.top) {
    gFound = w;
    return FALSE;
  }
  return TRUE;
}

static int ShowWindowAtOnce(void) {
  HWND w = CreateWindowExA(0, "STATIC", "startwatch", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
  MSG msg;
  if (w == NULL) return 1;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

int main(int argc, char** argv) {
  char cmd[32768];
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  LARGE_INTEGER freq, start, now;
  double timeout;
  int i;
  if (argc == 2 && strcmp(argv[1], "--window") == 0) return ShowWindowAtOnce();
  if (argc < 3) {
    fprintf(stderr, "usage: startwatch TIMEOUT_SECONDS PROGRAM [ARGS...]\n");
    return 2;
  }
  timeout = atof(argv[1]);
  cmd[0] = 0;
  for (i = 2; i < argc; i++) {
    if (i > 2) strcat(cmd, " ");
    if (strchr(argv[i], ' ') != NULL) {
      strcat(cmd, "\"");
      strcat(cmd, argv[i]);
      strcat(cmd, "\"");
    } else {
      strcat(cmd, argv[i]);
    }
  }
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    printf("error cannot start %s\n", cmd);
    return 2;
  }
  gPid = pi.dwProcessId;
  for (;;) {
    double ms;
    gFound = NULL;
    EnumWindows(FindVisible, 0);
    QueryPerformanceCounter(&now);
    ms = (double)(now.QuadPart - start.QuadPart) * 1000.0 / (double)freq.QuadPart;
    if (gFound != NULL) {
      printf("visible %.1f\n", ms);
      break;
    }
    if (ms > timeout * 1000.0 || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      printf("timeout\n");
      break;
    }
    Sleep(1);
  }
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  return 0;
}
