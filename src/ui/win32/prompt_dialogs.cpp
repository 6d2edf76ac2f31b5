/*
 * Asks the user for a password, the next volume, a replace decision or a new name in modal
 * dialogs, reached through the hooks in gUi. A prompt passes a pointer to its caller's data as the
 * dialog parameter; the procedure stores it in DWLP_USER at WM_INITDIALOG and uses it when a
 * button is pressed. The pointer may refer to stack data because DialogBoxParamA returns only
 * after the dialog has closed. Every procedure calls LocalizeHook first, so the names it fills in
 * afterwards are not run through translation.
 */
#include "ui/win32/prompt_dialogs.h"

#include <commdlg.h>
#include <shellapi.h>

#include "driver/sfx_state.h"
#include "platform/path.h"
#include "platform/text.h"
#include "resource.h"
#include "ui/text_table.h"
#include "ui/user_interface.h"
#include "ui/win32/localize.h"

namespace {

// Read at each prompt, so the hooks can be installed before the main window exists.
HWND Owner() { return static_cast<HWND>(gSfx.mainWindow); }

struct PasswordData {
  const char* fileName;
  char* password;
};

INT_PTR CALLBACK PasswordProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  LocalizeHook(dlg, msg, "GETPASSWORD1");
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    SetDlgItemTextA(dlg, IDC_PASSWORDFILE, reinterpret_cast<PasswordData*>(lp)->fileName);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  auto* d = reinterpret_cast<PasswordData*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (LOWORD(wp)) {
    case IDOK:
      // 128 is the size of the buffer that the askPassword hook promises, terminator included.
      // Cancel leaves the buffer untouched.
      GetDlgItemTextA(dlg, IDC_PASSWORD, d->password, 128);
      EndDialog(dlg, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, 0);
      return TRUE;
  }
  return FALSE;
}

bool DialogAskPassword(const char* name, char* password) {
  PasswordData d = {name, password};
  // Only 1 counts as an answer: Cancel gives 0, and a dialog that cannot be created gives -1 or 0,
  // which the caller sees as a cancel too.
  return DialogBoxParamA(GetModuleHandleA(nullptr), "GETPASSWORD1", Owner(), PasswordProc,
                         reinterpret_cast<LPARAM>(&d)) == 1;
}

INT_PTR CALLBACK NextVolumeProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  LocalizeHook(dlg, msg, "ASKNEXTVOL");
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    SetDlgItemTextA(dlg, IDC_VOLUMENAME, reinterpret_cast<char*>(lp));
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (LOWORD(wp)) {
    case IDOK:
      GetDlgItemTextA(dlg, IDC_VOLUMENAME, name, kNameSize);
      EndDialog(dlg, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, 0);
      return TRUE;
    case IDC_VOLUMEBROWSE: {
      char firstFilter[kNameSize];
      // The expected volume's bare name becomes the first filter, so the file list starts with
      // just that file. A choice goes into name and the edit field, and OK then reads the field
      // again.
      StrCopy(firstFilter, NameStart(name));
      if (OpenFileDialog(dlg, LoadText(kTextNextVolume), name, firstFilter))
        SetDlgItemTextA(dlg, IDC_VOLUMENAME, name);
      return TRUE;
    }
  }
  return FALSE;
}

bool DialogAskNextVolume(char* name) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), "ASKNEXTVOL", Owner(), NextVolumeProc,
                         reinterpret_cast<LPARAM>(name)) == 1;
}

struct ReplaceData {
  ReplaceQuestion* question;
};

// Uses the user's own date and time formats, without seconds. The 50 passed to each call stays
// below the 64 bytes of the arrays.
void FormatDateTime(const SYSTEMTIME& st, char* out) {
  char date[64], time[64];
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, date, 50);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, 50);
  wsprintfA(out, "%s %s %s", LoadText(kTextModifiedOn), date, time);
}

void SetSizeText(HWND dlg, int id, u32 size) {
  char number[32], text[128];
  NumberToText(size, number);
  wsprintfA(text, "%s %s", number, LoadText(kTextBytes));
  SetDlgItemTextA(dlg, id, text);
}

// Shows the existing file beside the archived one and turns the pressed button into a
// ReplaceChoice, which is the dialog's result.
INT_PTR CALLBACK ReplaceProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  LocalizeHook(dlg, msg, "REPLACEFILEDLG");
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    ReplaceQuestion* q = reinterpret_cast<ReplaceData*>(lp)->question;
    char name[kNameSize];
    ToBackslashes(q->name, name, sizeof name);
    SetDlgItemTextA(dlg, IDC_REPLACENAME, name);
    SHFILEINFOA info = {};
    SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
    SendDlgItemMessageA(dlg, IDC_OLDICON, STM_SETICON, WPARAM(info.hIcon), 0);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(name, &fd);
    // If the existing file cannot be found, the dialog still opens and can be answered, but
    // without times, sizes and the second icon.
    if (h == INVALID_HANDLE_VALUE) return TRUE;
    FindClose(h);
    FILETIME local;
    SYSTEMTIME st;
    char text[256];
    // File times are stored in UTC, so the existing file's time is shifted to local time before it
    // is shown next to the archived one.
    FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &st);
    FormatDateTime(st, text);
    SetDlgItemTextA(dlg, IDC_OLDTIME, text);
    bool isFolder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isFolder) SetSizeText(dlg, IDC_OLDSIZE, fd.nFileSizeLow);
    // Both controls show the same icon handle, the one fetched for the existing file.
    SendDlgItemMessageA(dlg, IDC_NEWICON, STM_SETICON, WPARAM(info.hIcon), 0);
    // The archived time is a local DOS date and time: no time-zone shift.
    FILETIME ft;
    // The high word is the date and the low word the time: a low word of 0x4920 is 09:09:00.
    DosDateTimeToFileTime(HIWORD(q->newDosTime), LOWORD(q->newDosTime), &ft);
    FileTimeToSystemTime(&ft, &st);
    FormatDateTime(st, text);
    SetDlgItemTextA(dlg, IDC_NEWTIME, text);
    // The size is left out only when an existing folder meets an entry of size 0.
    if (!isFolder || q->newSize != 0) SetSizeText(dlg, IDC_NEWSIZE, u32(q->newSize));
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  int result;
  switch (LOWORD(wp)) {
    case IDC_REPLACEYES: result = kReplaceYes; break;
    case IDC_REPLACENO: result = kReplaceNo; break;
    case IDC_REPLACEYESALL: result = kReplaceYesAll; break;
    case IDC_REPLACERENAME: result = kReplaceRename; break;
    case IDC_REPLACECANCEL:
    // IDCANCEL comes from the Escape key or the close box and counts as the Cancel button.
    case IDCANCEL: result = kReplaceCancel; break;
    case IDC_REPLACENOALL: result = kReplaceNoAll; break;
    default: return FALSE;
  }
  // SHGetFileInfoA hands over ownership of the icon, so it is destroyed here, once for both
  // controls. Commands that are not answers have already returned and keep it.
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dlg, IDC_OLDICON, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dlg, result);
  return TRUE;
}

ReplaceChoice DialogAskReplace(ReplaceQuestion& question) {
  ReplaceData d = {&question};
  INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), "REPLACEFILEDLG", Owner(), ReplaceProc,
                              reinterpret_cast<LPARAM>(&d));
  // A dialog that fails to open returns 0 or -1, outside the range 1 to 6, and becomes
  // kReplaceFailed.
  return (r >= kReplaceYes && r <= kReplaceNoAll) ? ReplaceChoice(r) : kReplaceFailed;
}

INT_PTR CALLBACK RenameProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  LocalizeHook(dlg, msg, "RENAMEDLG");
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lp);
    SetDlgItemTextA(dlg, IDC_RENAMEOLD, reinterpret_cast<char*>(lp));
    SetDlgItemTextA(dlg, IDC_RENAMENEW, reinterpret_cast<char*>(lp));
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (LOWORD(wp)) {
    case IDOK:
      // The whole name is taken (the buffer holds 1024 bytes), not only 80 characters.
      GetDlgItemTextA(dlg, IDC_RENAMENEW, name, kNameSize);
      EndDialog(dlg, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, 0);
      return TRUE;
  }
  return FALSE;
}

bool DialogAskRename(char* name) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), "RENAMEDLG", Owner(), RenameProc,
                         reinterpret_cast<LPARAM>(name)) == 1;
}

}  // namespace

// path is both input and output: it suggests a name and receives the chosen one, so it must hold
// kNameSize bytes.
bool OpenFileDialog(HWND owner, const char* title, char* path, const char* firstFilter) {
  char filters[512];
  int n = 0;
  auto add = [&](const char* s) {
    int len = lstrlenA(s);
    // Room for the two closing zeros is kept: n ends at 510 at most, and filters[n + 1] is then
    // the last byte, 511.
    if (n + len + 2 >= int(sizeof filters)) return;
    lstrcpyA(filters + n, s);
    n += len + 1;
  };
  // The filter list is made of pairs, a shown text and its pattern. The first filter serves as
  // both: "a.r01" takes bytes 0 to 5 and again 6 to 11, and n becomes 12.
  if (firstFilter != nullptr && firstFilter[0] != 0) {
    add(firstFilter);
    add(firstFilter);
  }
  add(LoadText(kTextAllFiles));
  add("*");
  filters[n] = 0;
  filters[n + 1] = 0;
  char folder[kNameSize];
  OPENFILENAMEA ofn;
  MemFill(&ofn, 0, sizeof ofn);
  ofn.lStructSize = 76;  // the size without the members of later Windows versions
  ofn.hwndOwner = owner;
  ofn.hInstance = GetModuleHandleA(nullptr);
  ofn.lpstrFilter = filters;
  ofn.lpstrFile = path;
  ofn.nMaxFile = kNameSize;
  ofn.lpstrTitle = title;
  ofn.Flags = 0x1080C;
  // A name without a folder part says nothing about where to start, so the dialog opens in the
  // current folder.
  if (NameStart(path) == path) {
    GetCurrentDirectoryA(sizeof folder, folder);
    ofn.lpstrInitialDir = folder;
  }
  if (GetOpenFileNameA(&ofn)) return true;
  // After this one error the dialog is tried once more with an empty name. A cancel reports error
  // 0 and returns false without a second dialog.
  if (CommDlgExtendedError() == 0x3002) {
    path[0] = 0;
    return GetOpenFileNameA(&ofn) != 0;
  }
  return false;
}

// Writes value with thousands grouped, such as 1234567 as "1,234,567" where the separator is a
// comma. out needs 21 bytes; the largest value takes 14 with single-byte separators and
// terminator.
void NumberToText(u32 value, char* out) {
  static char separator[8];
  static bool haveSeparator = false;
  // The separator is fetched once and kept, so a later change of the locale is not seen. If the
  // fetch fails it stays empty and the digits run together.
  if (!haveSeparator) {
    char buf[8] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, sizeof buf);
    separator[0] = buf[0];
    separator[1] = 0;
    haveSeparator = true;
  }
  char digits[16];
  wsprintfA(digits, "%u", value);
  NUMBERFMTA fmt = {};
  fmt.NumDigits = 0;
  fmt.LeadingZero = 0;
  fmt.Grouping = 3;
  fmt.lpDecimalSep = const_cast<char*>(".");
  fmt.lpThousandSep = separator;
  fmt.NegativeOrder = 0;
  // Without a formatted result the plain digits are used, so out is filled either way.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &fmt, out, 21) == 0) lstrcpyA(out, digits);
}

// Sets just the four prompts; the message pump and progress hooks keep their values.
void InstallDialogPrompts() {
  gUi.askPassword = DialogAskPassword;
  gUi.askNextVolume = DialogAskNextVolume;
  gUi.askReplace = DialogAskReplace;
  gUi.askRename = DialogAskRename;
}
