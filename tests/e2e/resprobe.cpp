// Reads the icon, bitmap and version resources of a program the way Windows
// and its shell do, for the end-to-end scenarios:
//   resprobe FILE
// prints
//   icons N                      ExtractIconEx: the number of icon groups
//   icon SIZE found|missing      LoadImage of icon group 100 at 16, 32, 48 pixels
//   iconsize SIZE WxH            the size of the image the system chose
//   iconpixel SIZE RRGGBB        the colour of the pixel at (5, 1) drawn at that size
//   bitmap WxH BITS              LoadImage of bitmap 101
//   fixed FILEVERSION PRODUCTVERSION   VS_FIXEDFILEINFO
//   version KEY=VALUE            VerQueryValue of each string of 040904b0 (UTF-8)
//   checksum HEADER COMPUTED     MapFileAndCheckSum: the header's and the computed checksum
//   error TEXT
#include <windows.h>
#include <imagehlp.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? size_t(n - 1) : 0, 0);
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    printf("error usage: resprobe FILE\n");
    return 2;
  }
  const wchar_t* file = argv[1];
  DWORD headerSum = 0, computedSum = 0;
  if (MapFileAndCheckSumW(file, &headerSum, &computedSum) == CHECKSUM_SUCCESS)
    printf("checksum %08lx %08lx\n", headerSum, computedSum);
  else
    printf("error MapFileAndCheckSum\n");
  UINT groups = ExtractIconExW(file, -1, nullptr, nullptr, 0);
  printf("icons %u\n", groups);
  HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    printf("error LoadLibraryEx %lu\n", GetLastError());
  } else {
    for (int size : {16, 32, 48}) {
      HICON icon = (HICON)LoadImageW(module, MAKEINTRESOURCEW(100), IMAGE_ICON, size, size, 0);
      printf("icon %d %s\n", size, icon != nullptr ? "found" : "missing");
      if (icon == nullptr) continue;
      ICONINFO info;
      if (GetIconInfo(icon, &info)) {
        BITMAP bm;
        if (GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bm, &bm))
          printf("iconsize %d %ldx%ld\n", size, bm.bmWidth, bm.bmHeight);
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
      }
      // Drawn into a top-down 32-bit bitmap, as the shell draws it.
      BITMAPINFO bi = {};
      bi.bmiHeader.biSize = sizeof bi.bmiHeader;
      bi.bmiHeader.biWidth = size;
      bi.bmiHeader.biHeight = -size;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      void* bits = nullptr;
      HDC dc = CreateCompatibleDC(nullptr);
      HBITMAP target = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      if (target != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(dc, target);
        DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
        GdiFlush();
        DWORD pixel = static_cast<DWORD*>(bits)[1 * size + 5];
        printf("iconpixel %d %06lx\n", size, pixel & 0xFFFFFF);
        SelectObject(dc, old);
      }
      if (target != nullptr) DeleteObject(target);
      DeleteDC(dc);
      DestroyIcon(icon);
    }
    HBITMAP bitmap = (HBITMAP)LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (bitmap == nullptr) {
      printf("bitmap missing\n");
    } else {
      BITMAP bm;
      GetObjectW(bitmap, sizeof bm, &bm);
      printf("bitmap %ldx%ld %d\n", bm.bmWidth, bm.bmHeight, bm.bmBitsPixel);
      DeleteObject(bitmap);
    }
    FreeLibrary(module);
  }
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &handle);
  if (size == 0) {
    printf("error no version information (%lu)\n", GetLastError());
    return 0;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(file, 0, size, data.data())) {
    printf("error GetFileVersionInfo %lu\n", GetLastError());
    return 0;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", (void**)&fixed, &length) && fixed != nullptr)
    printf("fixed %lu.%lu.%lu.%lu %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
           fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF, fixed->dwProductVersionMS >> 16,
           fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
  for (const wchar_t* key : {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription", L"CompanyName",
                             L"LegalCopyright", L"OriginalFilename", L"InternalName"}) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    wchar_t* value = nullptr;
    if (VerQueryValueW(data.data(), path.c_str(), (void**)&value, &length) && value != nullptr)
      printf("version %s=%s\n", Utf8(key).c_str(), Utf8(value).c_str());
  }
  return 0;
}
