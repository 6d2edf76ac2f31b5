// uidriver: starts a program, then follows a script of actions on its windows
// and reports what it saw, one line per fact, for the end-to-end scenarios.
//
//   uidriver.exe SCRIPT -- PROGRAM [ARGS...]
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   wait TEXT [SECONDS]        wait for a visible top-level window of the program
//                              whose caption contains TEXT (or any window for *)
//                              and make it the current window
//   dump                       print the current window and its controls
//   settext ID TEXT            set the text of control ID of the current window
//   click ID                   press button ID of the current window
//   close                      send WM_CLOSE to the current window
//   sleep MS                   pause
//   waitgone [SECONDS]         wait until the current window is gone
//   exit [SECONDS]             wait for the program to end; print "exit CODE"
//   lnk FILE                   load a shortcut and print its fields
//   folder CSIDL               print the path of a special folder
//   print TEXT                 print TEXT (the test runner acts on it, e.g. "shot NAME")
//   clock                      print "clock MS", the system's tick count
//   state ID                   print the selection, the first visible line and
//                              the line count of edit control ID, and the id
//                              of the control that has the focus
//   rect ID                    print the size of control ID and of the window
//   text ID                    print the whole text of control ID, a "line TEXT"
//                              for each of its lines
// Every line printed starts with a keyword: window, control, exit, lnk, error.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

DWORD gProcessId = 0;
HANDLE gProcess = nullptr;
HWND gCurrent = nullptr;

std::string WindowText(HWND w) {
  char buf[4096];
  buf[0] = 0;
  SendMessageTimeoutA(w, WM_GETTEXT, sizeof buf, (LPARAM)buf, SMTO_ABORTIFHUNG, 2000, nullptr);
  std::string s = buf;
  for (char& c : s)
    if (c == '\r' || c == '\n') c = '|';
  return s;
}

std::string ClassOf(HWND w) {
  char buf[256];
  GetClassNameA(w, buf, sizeof buf);
  return buf;
}

struct FindState {
  std::string text;
  HWND found;
};

BOOL CALLBACK FindTopLevel(HWND w, LPARAM lp) {
  FindState* st = (FindState*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != gProcessId || !IsWindowVisible(w)) return TRUE;
  if (st->text == "*" || WindowText(w).find(st->text) != std::string::npos) {
    st->found = w;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK DumpChild(HWND w, LPARAM) {
  printf("control id=%d class=%s visible=%d enabled=%d text=%s\n", GetDlgCtrlID(w), ClassOf(w).c_str(),
         IsWindowVisible(w) ? 1 : 0, IsWindowEnabled(w) ? 1 : 0, WindowText(w).c_str());
  return TRUE;
}

bool ProcessEnded() { return gProcess == nullptr || WaitForSingleObject(gProcess, 0) == WAIT_OBJECT_0; }

void CmdWait(const std::string& text, double seconds) {
  DWORD end = GetTickCount() + DWORD(seconds * 1000);
  for (;;) {
    FindState st{text, nullptr};
    EnumWindows(FindTopLevel, (LPARAM)&st);
    if (st.found != nullptr) {
      gCurrent = st.found;
      Sleep(300);  // let the dialog finish its initialisation
      printf("window title=%s class=%s\n", WindowText(gCurrent).c_str(), ClassOf(gCurrent).c_str());
      return;
    }
    if (ProcessEnded()) {
      printf("error process ended while waiting for %s\n", text.c_str());
      return;
    }
    if (GetTickCount() > end) {
      printf("error timeout waiting for %s\n", text.c_str());
      return;
    }
    Sleep(100);
  }
}

void CmdLnk(const std::string& file) {
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link))) {
    printf("error no shell link object\n");
    return;
  }
  IPersistFile* pf = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&pf))) {
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
    if (SUCCEEDED(pf->Load(wide, STGM_READ))) {
      char path[MAX_PATH] = "", args[MAX_PATH] = "", desc[MAX_PATH] = "", dir[MAX_PATH] = "",
           icon[MAX_PATH] = "";
      int iconIndex = 0;
      link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH);
      link->GetArguments(args, MAX_PATH);
      link->GetDescription(desc, MAX_PATH);
      link->GetWorkingDirectory(dir, MAX_PATH);
      link->GetIconLocation(icon, MAX_PATH, &iconIndex);
      printf("lnk path=%s\nlnk args=%s\nlnk desc=%s\nlnk dir=%s\nlnk icon=%s\n", path, args, desc, dir, icon);
    } else {
      printf("error cannot load %s\n", file.c_str());
    }
    pf->Release();
  }
  link->Release();
  CoUninitialize();
}

std::vector<std::string> Split(const std::string& line, int maxParts) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < line.size() && (int)parts.size() < maxParts - 1) {
    while (i < line.size() && line[i] == ' ') i++;
    size_t j = line.find(' ', i);
    if (j == std::string::npos) j = line.size();
    if (j > i) parts.push_back(line.substr(i, j - i));
    i = j;
  }
  while (i < line.size() && line[i] == ' ') i++;
  if (i < line.size()) parts.push_back(line.substr(i));
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 4 || strcmp(argv[2], "--") != 0) {
    fprintf(stderr, "usage: uidriver SCRIPT -- PROGRAM [ARGS...]\n");
    return 2;
  }
  std::string cmd;
  for (int i = 3; i < argc; i++) {
    if (i > 3) cmd += ' ';
    std::string a = argv[i];
    if (a.find(' ') != std::string::npos && a[0] != '"')
      cmd += '"' + a + '"';
    else
      cmd += a;
  }
  // "-" as the program: no program, only the script's queries (lnk, folder).
  if (cmd != "-") {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<char> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    if (!CreateProcessA(nullptr, cmdBuf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      printf("error cannot start %s (%lu)\n", cmd.c_str(), GetLastError());
      return 2;
    }
    gProcess = pi.hProcess;
    gProcessId = pi.dwProcessId;
    CloseHandle(pi.hThread);
    WaitForInputIdle(gProcess, 5000);
  }

  FILE* script = fopen(argv[1], "r");
  if (script == nullptr) {
    printf("error cannot read %s\n", argv[1]);
    return 2;
  }
  char lineBuf[4096];
  while (fgets(lineBuf, sizeof lineBuf, script)) {
    std::string line = lineBuf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> p = Split(line, 3);
    if (p.empty()) continue;
    const std::string& op = p[0];
    if (op == "wait") {
      std::vector<std::string> q = Split(line, 2);
      std::string rest = q.size() > 1 ? q[1] : "*";
      double seconds = 60;
      size_t sp = rest.rfind(' ');
      if (sp != std::string::npos && atof(rest.c_str() + sp + 1) > 0) {
        seconds = atof(rest.c_str() + sp + 1);
        rest = rest.substr(0, sp);
      }
      CmdWait(rest, seconds);
    } else if (op == "dump") {
      if (gCurrent == nullptr) {
        printf("error no window\n");
        continue;
      }
      RECT r;
      GetWindowRect(gCurrent, &r);
      printf("window title=%s class=%s exstyle=0x%lx width=%ld height=%ld\n", WindowText(gCurrent).c_str(),
             ClassOf(gCurrent).c_str(), GetWindowLongA(gCurrent, GWL_EXSTYLE), r.right - r.left, r.bottom - r.top);
      EnumChildWindows(gCurrent, DumpChild, 0);
    } else if (op == "settext" && p.size() >= 2) {
      HWND c = GetDlgItem(gCurrent, atoi(p[1].c_str()));
      std::string text = p.size() > 2 ? p[2] : "";
      if (c == nullptr) printf("error no control %s\n", p[1].c_str());
      else SendMessageA(c, WM_SETTEXT, 0, (LPARAM)text.c_str());
    } else if (op == "click" && p.size() >= 2) {
      int id = atoi(p[1].c_str());
      HWND c = GetDlgItem(gCurrent, id);
      if (c == nullptr) printf("error no control %d\n", id);
      else PostMessageA(gCurrent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)c);
      Sleep(200);
    } else if (op == "close") {
      PostMessageA(gCurrent, WM_CLOSE, 0, 0);
      Sleep(200);
    } else if (op == "sleep" && p.size() >= 2) {
      Sleep(atoi(p[1].c_str()));
    } else if (op == "waitgone") {
      double seconds = p.size() >= 2 ? atof(p[1].c_str()) : 20;
      DWORD end = GetTickCount() + DWORD(seconds * 1000);
      while (gCurrent != nullptr && IsWindow(gCurrent) && IsWindowVisible(gCurrent) && GetTickCount() < end)
        Sleep(100);
      if (gCurrent != nullptr && IsWindow(gCurrent) && IsWindowVisible(gCurrent)) printf("error window stays\n");
    } else if (op == "exit") {
      double seconds = p.size() >= 2 ? atof(p[1].c_str()) : 30;
      if (WaitForSingleObject(gProcess, DWORD(seconds * 1000)) != WAIT_OBJECT_0) {
        printf("error program still running\n");
        TerminateProcess(gProcess, 254);
        WaitForSingleObject(gProcess, 5000);
      }
      DWORD code = 0;
      GetExitCodeProcess(gProcess, &code);
      printf("exit %lu\n", code);
    } else if (op == "folder" && p.size() >= 2) {
      char path[MAX_PATH] = "";
      SHGetSpecialFolderPathA(nullptr, path, atoi(p[1].c_str()), FALSE);
      printf("folder %s=%s\n", p[1].c_str(), path);
    } else if (op == "state" && p.size() >= 2) {
      HWND c = GetDlgItem(gCurrent, atoi(p[1].c_str()));
      if (c == nullptr) {
        printf("error no control %s\n", p[1].c_str());
        continue;
      }
      DWORD start = 0, end = 0;
      SendMessageA(c, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
      LRESULT first = SendMessageA(c, EM_GETFIRSTVISIBLELINE, 0, 0);
      LRESULT count = SendMessageA(c, EM_GETLINECOUNT, 0, 0);
      GUITHREADINFO gui = {};
      gui.cbSize = sizeof gui;
      int focus = -1;
      if (GetGUIThreadInfo(GetWindowThreadProcessId(gCurrent, nullptr), &gui) && gui.hwndFocus != nullptr)
        focus = GetDlgCtrlID(gui.hwndFocus);
      printf("state id=%s sel=%lu,%lu first=%ld lines=%ld focus=%d\n", p[1].c_str(), start, end, (long)first,
             (long)count, focus);
    } else if (op == "rect" && p.size() >= 2) {
      HWND c = GetDlgItem(gCurrent, atoi(p[1].c_str()));
      RECT cr = {}, wr = {};
      if (c != nullptr) GetWindowRect(c, &cr);
      GetClientRect(gCurrent, &wr);
      printf("rect id=%s width=%ld height=%ld client=%ldx%ld\n", p[1].c_str(), cr.right - cr.left,
             cr.bottom - cr.top, wr.right, wr.bottom);
    } else if (op == "text" && p.size() >= 2) {
      HWND c = GetDlgItem(gCurrent, atoi(p[1].c_str()));
      DWORD_PTR length = 0;
      if (c == nullptr ||
          !SendMessageTimeoutA(c, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        printf("error no text %s\n", p[1].c_str());
        continue;
      }
      std::vector<char> text(length + 2);
      SendMessageTimeoutA(c, WM_GETTEXT, text.size(), (LPARAM)text.data(), SMTO_ABORTIFHUNG, 5000, nullptr);
      std::string all = text.data();
      size_t at = 0;
      while (at < all.size()) {
        size_t end = all.find_first_of("\r\n", at);
        if (end == std::string::npos) end = all.size();
        printf("line %s\n", all.substr(at, end - at).c_str());
        at = end;
        if (at < all.size() && all[at] == '\r') at++;
        if (at < all.size() && all[at] == '\n') at++;
      }
    } else if (op == "clock") {
      printf("clock %lu\n", GetTickCount());
    } else if (op == "print") {
      printf("%s\n", line.size() > 6 ? line.substr(6).c_str() : "");
    } else if (op == "lnk" && p.size() >= 2) {
      CmdLnk(line.substr(4));
    } else {
      printf("error unknown line %s\n", line.c_str());
    }
  }
  fclose(script);
  if (!ProcessEnded()) TerminateProcess(gProcess, 254);
  return 0;
}
