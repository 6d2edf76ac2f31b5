// vaz sfx: makes an installer: the self-extracting module, an optional
// translation block, and an archive (given, or made on the fly from files with
// the switches of `vaz a` and the script as its comment), checked afterwards.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/file_scan.h"
#include "cli/pe_resources.h"
#include "cli/png_image.h"
#include "cli/script_check.h"
#include "driver/error_state.h"
#include "pack/archive_writer.h"
#include "platform/text.h"
#include "ui/text_table.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

namespace fs = std::filesystem;

const u8 kMarkerBytes[7] = {'V', 'a', 'z', '!', 0x1A, 0x07, 0x00};
// The last offset at which the module finds the marker.
constexpr size_t kMarkerSearchEnd = 524288 - 16;

std::string ProgramFolder() {
#ifdef _WIN32
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return fs::path(std::string(path, n)).parent_path().u8string();
#else
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().u8string();
#endif
}

// The module that goes in front of the archive.
std::string DefaultModule(bool admin) {
  const char* name = admin ? "vazsfx_admin.sfx" : "vazsfx.sfx";
  fs::path folder = fs::u8path(ProgramFolder());
  // Beside the program, beside the host build, and where `cmake --install` and
  // the Debian package put it.
  for (const fs::path& candidate : {folder / name, folder.parent_path() / "win32" / name,
                                    folder.parent_path() / "share" / "vazsfx" / name,
                                    folder.parent_path() / "lib" / "vazsfx" / name}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.u8string();
  }
  return (folder / name).u8string();
}

// Offset of the archive marker in bytes (the start of an archive or of the
// archive inside an installer), or -1.
// The bytes in which a marker is looked for.
constexpr size_t kMarkerHead = 524288 + 7;
long FindMarker(const std::vector<u8>& bytes) {
  size_t limit = bytes.size() < kMarkerHead ? bytes.size() : kMarkerHead;
  for (size_t i = 0; i + 7 <= limit; i++)
    if (memcmp(bytes.data() + i, kMarkerBytes, 7) == 0 && (i == 0 || i >= 7)) return long(i);
  return -1;
}

// UTF-8 text in the given Windows code page; characters it cannot hold
// become '?'. False when the code page is unknown.
bool Utf8ToCodePage(const std::string& text, int codePage, std::string* out) {
#ifdef _WIN32
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::vector<wchar_t> wide(size_t(n) + 1);
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
  int m = WideCharToMultiByte(UINT(codePage), 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0 && n > 0) return false;
  out->assign(size_t(m), 0);
  WideCharToMultiByte(UINT(codePage), 0, wide.data(), n, &(*out)[0], m, nullptr, nullptr);
  return true;
#else
  std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == iconv_t(-1)) return false;
  out->clear();
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char buf[4096];
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out->append(buf, size_t(o - buf));
    if (r == size_t(-1) && errno != E2BIG) {
      // A character the code page cannot hold: one '?' for the whole sequence.
      out->push_back('?');
      size_t skip = 1;
      while (skip < inLeft && (u8(in[skip]) & 0xC0) == 0x80) skip++;
      in += skip;
      inLeft -= skip;
    }
  }
  iconv_close(cd);
  return true;
#endif
}

// The translation block: UTF-8 text is converted to the ANSI code page the
// module reads its texts in.
bool LoadTranslationBlock(const std::string& path, int codePage, std::vector<u8>* block) {
  std::vector<u8> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes.erase(bytes.begin(), bytes.begin() + 3);
  std::string text(bytes.begin(), bytes.end());
  std::string converted;
  if (!Utf8ToCodePage(text, codePage, &converted)) return false;
  text = converted;
  if (text.find("***messages***") == std::string::npos) text = "***messages***\r\n" + text;
  block->assign(text.begin(), text.end());
  // The block ends with a NUL, so that the module's scan does not run on into
  // the archive.
  block->push_back(0);
  return true;
}

const std::vector<SwitchSpec> SfxSwitches() {
  std::vector<SwitchSpec> known = AddSwitches();
  known.push_back({"module", SwitchKind::kValueOrNext});
  known.push_back({"admin", SwitchKind::kFlag});
  known.push_back({"lang", SwitchKind::kValueOrNext});
  known.push_back({"script", SwitchKind::kValueOrNext});
  known.push_back({"cp", SwitchKind::kValue});
  known.push_back({"icon", SwitchKind::kValueOrNext});
  known.push_back({"bitmap", SwitchKind::kValueOrNext});
  known.push_back({"version", SwitchKind::kValueOrNext});
  return known;
}

// The module with the icon, side bitmap and version information of the
// installer. False with the message printed; *code is the exit code then.
bool ApplyResources(const CliArgs& a, const std::string& out, std::vector<u8>* module, int* code) {
  *code = kExitFatal;
  std::map<std::string, std::string> version;
  for (const std::string& kv : a.Values("version")) {
    size_t eq = kv.find('=');
    std::string key = kv.substr(0, eq);
    if (eq == std::string::npos || !IsVersionKey(key)) {
      std::string keys;
      for (int i = 0; kVersionKeys[i] != nullptr; i++) keys += std::string(i ? ", " : "") + kVersionKeys[i];
      UsageError("sfx", "-version takes KEY=VALUE with KEY one of " + keys + ": " + kv);
      return false;
    }
    version[key] = kv.substr(eq + 1);
  }
  PeImage image;
  std::string error;
  if (!image.Load(*module, &error)) {
    fprintf(stderr, "vaz sfx: the module: %s\n", error.c_str());
    return false;
  }
  if (a.Has("icon")) {
    std::vector<u8> ico;
    if (!ReadWholeFile(a.Value("icon"), &ico)) {
      ReportFileError(kTextCannotOpen, a.Value("icon"), errno);
      *code = kExitOpen;
      return false;
    }
    if (!ReplaceIconGroup(&image.Resources(), 100, ico, &error)) {
      fprintf(stderr, "vaz sfx: %s: %s\n", a.Value("icon").c_str(), error.c_str());
      return false;
    }
  }
  if (a.Has("bitmap")) {
    std::vector<u8> bmp;
    if (!ReadWholeFile(a.Value("bitmap"), &bmp)) {
      ReportFileError(kTextCannotOpen, a.Value("bitmap"), errno);
      *code = kExitOpen;
      return false;
    }
    // A PNG picture becomes a bitmap, its transparent parts in the colour of
    // the dialog behind it.
    if (IsPngFile(bmp)) {
      std::vector<u8> converted;
      if (!PngToBmp(bmp, 0xF0F0F0, &converted, &error)) {
        fprintf(stderr, "vaz sfx: %s: %s\n", a.Value("bitmap").c_str(), error.c_str());
        return false;
      }
      bmp.swap(converted);
    }
    if (!ReplaceBitmap(&image.Resources(), 101, bmp, &error)) {
      fprintf(stderr, "vaz sfx: %s: %s\n", a.Value("bitmap").c_str(), error.c_str());
      return false;
    }
  }
  if (!version.empty()) {
    // The module's own strings describe the module, not the installer: only
    // what is given, the installer's file name, and the product name as the
    // description unless one is given.
    if (version.count("OriginalFilename") == 0) version["OriginalFilename"] = fs::u8path(out).filename().u8string();
    if (version.count("FileDescription") == 0 && version.count("ProductName") != 0)
      version["FileDescription"] = version["ProductName"];
    if (!ReplaceVersion(&image.Resources(), version, &error)) {
      fprintf(stderr, "vaz sfx: -version: %s\n", error.c_str());
      return false;
    }
  }
  if (!image.Write(module, &error)) {
    fprintf(stderr, "vaz sfx: the module: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

void PrintSfxHelp() {
  printf(
      "usage: vaz sfx [-module FILE] [-admin] [-lang FILE] [-script FILE] [switches of vaz a]\n"
      "               OUT.exe ARCHIVE | FILES...\n"
      "\n"
      "Makes an installer OUT.exe: the self-extracting module followed by an\n"
      "archive. With one existing archive (or installer) the archive is copied;\n"
      "otherwise one is made from FILES with the switches of 'vaz a' and the\n"
      "script as its comment. The installer is tested afterwards.\n"
      "\n"
      "  -module FILE  the module (default: vazsfx.sfx beside vaz, or installed\n"
      "                with it in ../share/vazsfx)\n"
      "  -admin        the module that asks for administrator rights\n"
      "  -lang FILE    a translation block (UTF-8 text, see vaz lang-template)\n"
      "  -cp N         the ANSI code page the installer's users have (default 1252);\n"
      "                the translation block is converted to it\n"
      "  -icon FILE    the installer's icon: every image of the .ico file\n"
      "  -bitmap FILE  the picture at the side of its dialogs: a .bmp file, or a\n"
      "                .png one (converted; transparent parts take the dialog's\n"
      "                colour)\n"
      "  -version KEY=VALUE\n"
      "                the version information Windows shows, in place of the\n"
      "                module's (repeat for each key): ProductName, ProductVersion,\n"
      "                FileVersion, FileDescription (default: ProductName),\n"
      "                CompanyName, LegalCopyright, OriginalFilename (default: the\n"
      "                name of OUT.exe), InternalName, LegalTrademarks, Comments;\n"
      "                FileVersion and ProductVersion (\"2.1.0.5\") also set the\n"
      "                numeric versions, each the other's when only one is given\n"
      "  -script FILE  the SFX script (the archive comment); checked as the\n"
      "                module will read it (see vaz check-script)\n"
      "  -strict       findings of the script check are errors: nothing is\n"
      "                written, exit code 2\n");
}

int RunSfx(const std::vector<std::string>& args) {
  CliArgs a;
  if (!a.Parse(args, SfxSwitches())) return UsageError("sfx", a.error);
  if (a.help) {
    PrintSfxHelp();
    return kExitSuccess;
  }
  if (a.positional.size() < 2) return UsageError("sfx", "an output name and an archive or files are needed");
  std::string modulePath = a.Has("module") ? a.Value("module") : DefaultModule(a.Has("admin"));
  std::vector<u8> prefix;
  if (!ReadWholeFile(modulePath, &prefix)) {
    ReportFileError(kTextCannotOpen, modulePath, errno);
    return kExitOpen;
  }
  std::string out = a.positional[0];
  bool resources = a.Has("icon") || a.Has("bitmap") || a.Has("version");
  if (resources) {
    int code = 0;
    if (!ApplyResources(a, out, &prefix, &code)) return code;
  }
  if (a.Has("lang")) {
    int codePage = a.Has("cp") ? atoi(a.Value("cp").c_str()) : 1252;
    std::vector<u8> block;
    if (!LoadTranslationBlock(a.Value("lang"), codePage, &block)) {
      ReportText(kTextCannotOpen, a.Value("lang"));
      return kExitOpen;
    }
    prefix.insert(prefix.end(), block.begin(), block.end());
  }
  // The module looks for its archive in the first 512 KiB, and takes the first
  // marker it finds there.
  if (FindMarker(prefix) >= 0) {
    fprintf(stderr, "vaz sfx: the module (with its resources or translation block) holds an archive marker\n");
    return kExitFatal;
  }
  if (prefix.size() > kMarkerSearchEnd) {
    fprintf(stderr, "vaz sfx: the module with its resources and translation block takes %zu bytes; the archive "
                    "must begin within the first %zu\n", prefix.size(), kMarkerSearchEnd);
    return kExitFatal;
  }

  // One existing archive (or installer): copied behind the module from its
  // marker on, a piece at a time.
  long marker = -1;
  std::vector<u8> head;
  if (a.positional.size() == 2 && ReadFilePart(a.positional[1], 0, kMarkerHead, &head)) {
    marker = FindMarker(head);
  }
  int code;
  if (marker >= 0) {
    if (a.Has("script")) return UsageError("sfx", "-script needs FILES (an existing archive keeps its comment)");
    // The archive's comment is the installer's script.
    std::string script;
    ScriptPayload payload;
    if (ReadArchiveScript(a.positional[1], &script, &payload)) {
      size_t found = PrintScriptIssues(a.positional[1], CheckScript(script, payload), a.Has("strict"));
      if (found != 0 && a.Has("strict")) {
        fprintf(stderr, "vaz sfx: the script has %zu finding%s (-strict): nothing written\n", found,
                found == 1 ? "" : "s");
        return kExitFatal;
      }
    }
    errno = 0;
    FILE* f = fopen(out.c_str(), "wb");
    bool readFailed = false;
    bool ok = f != nullptr && fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size() &&
              CopyFileTail(a.positional[1], u64(marker), f, &readFailed);
    const int error = errno;
    if (f != nullptr && fclose(f) != 0) ok = false;
    if (!ok) {
      // No half installer is left behind.
      if (f != nullptr) remove(out.c_str());
      if (readFailed) {
        ReportFileError(kTextReadError, a.positional[1], error);
        return kExitFatal;
      }
      ReportFileError(kTextWriteError, out, error);
      return kExitWrite;
    }
    printf("Creating %s\n", out.c_str());
    code = kExitSuccess;
  } else {
    AddRequest request;
    request.archive = out;
    request.files.assign(a.positional.begin() + 1, a.positional.end());
    request.prefix = prefix;
    if (a.Has("script")) {
      request.hasComment = true;
      request.commentFile = a.Value("script");
      if (!ReadWholeFile(a.Value("script"), &request.comment)) {
        ReportFileError(kTextCannotOpen, a.Value("script"), errno);
        return kExitOpen;
      }
    }
    code = CreateArchive("sfx", a, request);
    if (code != kExitSuccess) return code;
  }
  // A volume set is tested from its first volume, which carries the module.
  if (a.Has("v")) out = FirstVolumeName(out, true);
  // The header checksum covers the whole file, archive included.
  std::string error;
  if (resources && !SetFileChecksum(out, &error)) {
    fprintf(stderr, "vaz sfx: %s\n", error.c_str());
    return kExitWrite;
  }
  printf("Testing %s\n", out.c_str());
  std::vector<std::string> testArgs = {out};
  if (a.Has("p") || a.Has("hp")) testArgs.push_back("-p" + a.Value(a.Has("hp") ? "hp" : "p"));
  return RunTest(testArgs);
}
