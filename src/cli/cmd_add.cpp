// vaz a: creates an archive from files and folders.
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/file_scan.h"
#include "driver/error_state.h"
#include "pack/archive_writer.h"
#include "pack/entry_encoder.h"
#include "pack/name_encoding.h"
#include "pack/password_encryptor.h"
#include "platform/text.h"
#include "ui/text_table.h"

namespace {

// For "m", "mc", "v" and "z" the value must be in the same word; "p" and "hp" may come without
// one, and CreateArchive then asks for the password.
const std::vector<SwitchSpec> kAddSwitches = {
    {"m", SwitchKind::kValue},   {"mc", SwitchKind::kValue}, {"r", SwitchKind::kFlag},
    {"ep1", SwitchKind::kFlag},  {"v", SwitchKind::kValue},  {"z", SwitchKind::kValue},
    {"s", SwitchKind::kFlag},    {"un", SwitchKind::kFlag},   {"p", SwitchKind::kOptionalValue},
    {"hp", SwitchKind::kOptionalValue},
};

// Checks that each lead byte is followed by as many continuation bytes (10xxxxxx) as it announces.
// An empty vector passes.
bool IsValidUtf8(const std::vector<u8>& b) {
  size_t i = 0;
  while (i < b.size()) {
    u8 c = b[i];
    // 0xE2 masked with 0xF0 is 0xE0, so two more bytes must follow; a continuation byte in lead
    // position, such as 0x80, gives -1.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= b.size()) return false;
    for (int k = 1; k <= extra; k++)
      if ((b[i + k] & 0xC0) != 0x80) return false;
    i += size_t(extra) + 1;
  }
  return true;
}

// The comment file: UTF-16 with a byte-order mark, UTF-8 with characters
// beyond ASCII (both stored as a UTF-16 comment, which reads well under any
// ANSI code page), or plain bytes stored as an ANSI comment.
bool AddCommentFile(ArchiveWriter& writer, const std::vector<u8>& bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string text;
    // Starts behind the mark and drops an odd last byte: a file of 7 bytes gives 2 units.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += char16_t(bytes[i] | (bytes[i + 1] << 8));
    return writer.AddCommentUtf16(text);
  }
  std::vector<u8> body = bytes;
  // The UTF-8 mark is removed before the ASCII test; its bytes are above 0x7F and would make a
  // plain ASCII comment look like wide text.
  if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) body.erase(body.begin(), body.begin() + 3);
  bool ascii = std::all_of(body.begin(), body.end(), [](u8 c) { return c < 0x80; });
  std::string text(body.begin(), body.end());
  // Bytes beyond ASCII that do not form UTF-8 are taken to be ANSI text already and are stored
  // unchanged.
  if (!ascii && IsValidUtf8(body)) return writer.AddCommentUtf16(Utf8ToWideString(text));
  return writer.AddComment(text);
}

// weakly_canonical accepts a path whose last parts do not exist, which is needed for an archive
// not yet created. On an error the path is compared as it was given.
std::string CanonicalOrSelf(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::u8path(path), ec);
  return ec ? path : p.u8string();
}

}  // namespace

void PrintAddHelp() {
  printf(
      "usage: vaz a [switches] ARCHIVE FILES...\n"
      "\n"
      "Creates ARCHIVE (\".vaz\" is added when the name has no extension) from\n"
      "the FILES: files, folders (with everything in them) and masks with '*'\n"
      "and '?' in their last part. An existing archive of that name is replaced.\n"
      "\n"
      "switches (before or after the archive name):\n"
      "  -m0 .. -m5    method: 0 stores, 1 (fastest) to 5 (smallest) compress;\n"
      "                the default is 3\n"
      "  -mc:lz|ppm    compressor choice (accepted; the LZ compressor is used)\n"
      "  -s            solid archive\n"
      "  -r            masks also match in subfolders\n"
      "  -ep1          names start at the last part of each argument\n"
      "  -v<size>      volumes of at most size bytes (suffix k, m or g for\n"
      "                KiB, MiB, GiB); names ARCHIVE.part1.vaz, .part2.vaz, ...\n"
      "  -z<file>      archive comment (the SFX script) from file; UTF-8 or\n"
      "                UTF-16 text is stored as a UTF-16 comment\n"
      "  -un           names the OEM code page cannot hold are stored in UTF-8\n"
      "                (the default is the compact wide form)\n"
      "  -p[PASS]      encrypt the files' data (AES-128); asks without PASS\n"
      "  -hp[PASS]     encrypt the headers and the comment too\n"
      "\n"
      "exit codes: 0 success, 2 error, 5 write error, 6 a file cannot be opened\n");
}

const std::vector<SwitchSpec>& AddSwitches() { return kAddSwitches; }

// Checks the arguments and loads the comment, then leaves the rest to CreateArchive. An unreadable
// comment file ends the command before any archive is created.
int RunAdd(const std::vector<std::string>& args) {
  CliArgs a;
  if (!a.Parse(args, kAddSwitches)) return UsageError("a", a.error);
  if (a.help) {
    PrintAddHelp();
    return kExitSuccess;
  }
  if (a.positional.size() < 2) return UsageError("a", "an archive name and at least one file are needed");
  AddRequest request;
  request.archive = a.positional[0];
  request.files.assign(a.positional.begin() + 1, a.positional.end());
  if (a.Has("z")) {
    request.hasComment = true;
    if (!ReadWholeFile(a.Value("z"), &request.comment)) {
      ReportText(kTextCannotOpen, a.Value("z"));
      return kExitOpen;
    }
  }
  return CreateArchive("a", a, request);
}

// Checks the switches, scans the files, drops the archive itself from the list and gets the
// password, all before writer.Create, so that a mistake in the arguments does not cost an existing
// archive. From there on, ok carries the first writer failure past the remaining steps to the
// error report.
int CreateArchive(const char* commandName, const CliArgs& a, const AddRequest& request) {

  int level = 3;
  if (a.Has("m")) {
    std::string m = a.Value("m");
    if (m.size() != 1 || m[0] < '0' || m[0] > '5') return UsageError(commandName, "-m takes 0 to 5");
    level = m[0] - '0';
  }
  // The value is everything behind the name "mc", so the colon is part of it.
  if (a.Has("mc") && a.Value("mc") != ":lz" && a.Value("mc") != ":ppm")
    return UsageError(commandName, "-mc takes :lz or :ppm");
  unsigned long long volumeSize = 0;
  // Zero stands for an archive without volumes. ParseSize refuses 0, so "-v0" is an error and does
  // not quietly turn splitting off.
  if (a.Has("v") && !ParseSize(a.Value("v"), &volumeSize))
    return UsageError(commandName, "bad volume size " + a.Value("v"));

  std::string archive = request.archive;
  // With a prefix the name is used exactly as given. Otherwise only the part behind the last slash
  // or backslash is searched for a dot: "dir.d/set" becomes "dir.d/set.vaz", while "set.bin"
  // stays.
  if (request.prefix.empty()) {
    size_t slash = archive.find_last_of("/\\");
    std::string namePart = archive.substr(slash == std::string::npos ? 0 : slash + 1);
    if (namePart.find('.') == std::string::npos) archive += ".vaz";
  }

  const std::vector<u8>& comment = request.comment;
  bool hasComment = request.hasComment;

  ScanOptions scan;
  scan.recurse = a.Has("r");
  scan.excludeBaseFolder = a.Has("ep1");
  std::vector<ScannedFile> files;
  for (const std::string& arg : request.files) {
    // An argument that cannot be scanned is reported and recorded in the error code, and the other
    // arguments are still added.
    if (!ScanArgument(arg, scan, &files)) {
      ReportText(kTextCannotOpen, arg);
      SetErrorCode(kExitOpen);
    }
  }
  // The archive never archives itself.
  std::string firstVolume = volumeSize != 0 ? FirstVolumeName(archive, true) : archive;
  // Only entries with the archive's own name part can be the archive.
  std::string self = CanonicalOrSelf(firstVolume);
  std::string selfName = std::filesystem::u8path(firstVolume).filename().u8string();
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const ScannedFile& f) {
                               // The cheap comparison of name parts comes first, so the path
                               // lookup on disk runs only for entries that could be the archive.
                               return std::filesystem::u8path(f.diskPath).filename().u8string() == selfName &&
                                      CanonicalOrSelf(f.diskPath) == self;
                             }),
              files.end());
  if (files.empty()) {
    fprintf(stderr, "vaz %s: nothing to add\n", commandName);
    // An error recorded during the scan takes precedence over the plain warning for an empty list.
    return GetErrorCode() != 0 ? GetErrorCode() : kExitWarning;
  }

  // The password as the reader will hold it: in the system's ANSI code page.
  std::unique_ptr<PasswordEncryptor> encryptor;
  bool encryptHeaders = a.Has("hp");
  if (a.Has("p") || encryptHeaders) {
    // When both switches are given, the value of -hp is used: "-pA -hpB" encrypts with B.
    std::string typed = a.Value(encryptHeaders ? "hp" : "p");
    if (typed.empty() && !AskPasswordLine("Password", true, &typed))
      return UsageError(commandName, "no password (or the two entries differ)");
    SystemName pw;
    // The limit counts bytes in the ANSI code page, not characters as typed.
    if (!ToSystemName(typed, &pw) || StrLen(pw.ansi) > 127) return UsageError(commandName, "password too long");
    encryptor = std::make_unique<PasswordEncryptor>(pw.ansi);
    MemFill(pw.ansi, 0, sizeof pw.ansi);
    MemFill(pw.wide, 0, sizeof pw.wide);
  }

  // The options hold plain pointers to the encoder and the encryptor. Both owners are declared
  // before the writer and so outlive it; keep that order.
  std::unique_ptr<EntryEncoder> encoder = MakeEntryEncoder(level, a.Has("s"));
  WriterOptions options;
  options.prefix = request.prefix;
  options.solid = a.Has("s");
  options.volumeSize = volumeSize;
  options.newNumbering = true;
  options.nameForm = a.Has("un") ? NameForm::kAutoUtf8 : NameForm::kAuto;
  options.encoder = encoder.get();
  options.encryptor = encryptor.get();
  options.encryptHeaders = encryptHeaders;
  // The comment is a sub block, so it is encrypted with -hp; -p alone covers the files' data.
  options.encryptSubBlocks = encryptHeaders;
  ArchiveWriter writer(options);
  printf("Creating %s\n", firstVolume.c_str());
  bool ok = writer.Create(firstVolume);
  // The comment goes in before any entry, because a reader looks for it behind the main header.
  if (ok && hasComment) ok = AddCommentFile(writer, comment);
  for (size_t i = 0; ok && i < files.size(); i++) {
    const ScannedFile& f = files[i];
    EntryInfo info;
    std::string name = f.archivedName;
    // Archived names are stored with backslashes. The change is made on a copy, so the messages
    // below still show forward slashes.
    std::replace(name.begin(), name.end(), '/', '\\');
    info.name = Utf8ToWideString(name);
    info.attributes = f.attributes;
    FromFileTime(info.modified, f.modified);
    if (f.folder) {
      printf("Adding %s/\n", f.archivedName.c_str());
      ok = writer.AddFolder(info);
      continue;
    }
    std::vector<u8> data;
    // Each file is held in memory whole while it is added, so the largest file sets the memory
    // needed. One that cannot be read is skipped with ok still true, and the loop goes on.
    if (!ReadWholeFile(f.diskPath, &data)) {
      ReportText(kTextReadError, f.diskPath);
      SetErrorCode(kExitOpen);
      continue;
    }
    printf("Adding %s\n", f.archivedName.c_str());
    ok = writer.AddFile(info, data.data(), data.size());
  }
  // Finish runs only when every writer call succeeded; after a failure the archive is not
  // completed.
  if (ok) ok = writer.Finish();
  if (!ok) {
    fprintf(stderr, "vaz %s: %s\n", commandName, writer.Error().c_str());
    SetErrorCode(kExitWrite);
    return GetErrorCode();
  }
  // Volumes are listed only when there are at least two; with -v and little data there may be just
  // one.
  if (writer.VolumeNames().size() > 1)
    for (const std::string& v : writer.VolumeNames()) printf("Volume %s\n", v.c_str());
  printf("Done\n");
  // This can be nonzero even after "Done", when arguments or files were skipped on the way.
  return GetErrorCode();
}
