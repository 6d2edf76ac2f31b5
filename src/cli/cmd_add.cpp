// vaz a: creates an archive from files and folders.
#include <stdio.h>

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "cli/arg_lists.h"
#include "cli/archive_update.h"
#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/file_scan.h"
#include "cli/file_source.h"
#include "cli/output.h"
#include "cli/parallel_pack.h"
#include "cli/progress_meter.h"
#include "cli/script_check.h"
#include "crypto/wipe.h"
#include "driver/error_state.h"
#include "pack/archive_writer.h"
#include "pack/auto_entry_encoder.h"
#include "pack/entry_encoder.h"
#include "pack/name_encoding.h"
#include "pack/password_encryptor.h"
#include "platform/text.h"
#include "ui/text_table.h"

namespace {

// Several names begin with the same letters, and the longest that fits wins: "-mt4" is "mt" with
// "4", not "m" with "t4". A new name that extends an old one therefore takes some words away from
// it.
const std::vector<SwitchSpec> kAddSwitches = {
    {"m", SwitchKind::kValue},   {"mc", SwitchKind::kValue}, {"mo", SwitchKind::kValue},
    {"mm", SwitchKind::kValue},  {"r", SwitchKind::kFlag},
    {"ep1", SwitchKind::kFlag},  {"v", SwitchKind::kValue},  {"z", SwitchKind::kValue},
    {"s", SwitchKind::kFlag},    {"un", SwitchKind::kFlag},   {"p", SwitchKind::kOptionalValue},
    {"hp", SwitchKind::kOptionalValue}, {"mf-", SwitchKind::kFlag},
    {"x", SwitchKind::kValue},   {"l", SwitchKind::kFlag},   {"si", SwitchKind::kOptionalValue},
    {"strict", SwitchKind::kFlag}, {"mt", SwitchKind::kValue},
};

// Checks the shape of the sequences: a lead byte followed by the number of continuation bytes it
// announces. AddCommentFile uses the answer to choose between a UTF-16 and an ANSI comment.
bool IsValidUtf8(const std::vector<u8>& b) {
  size_t i = 0;
  while (i < b.size()) {
    u8 c = b[i];
    // The lead byte gives the count of bytes after it: 0xC3 gives 1, 0xE2 gives 2. A continuation
    // byte with no lead, such as 0xA9, gives -1 and fails.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut off by the end of the data fails here, before the loop below could read past
    // the vector.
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
    // Joins pairs with the low byte first, so 41 00 becomes U+0041. An odd byte at the end is
    // dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += char16_t(bytes[i] | (bytes[i + 1] << 8));
    return writer.AddCommentUtf16(text);
  }
  std::vector<u8> body = bytes;
  // The mark is taken off before the test for ASCII, as its own three bytes would otherwise make a
  // plain text look like more than ASCII.
  if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) body.erase(body.begin(), body.begin() + 3);
  bool ascii = std::all_of(body.begin(), body.end(), [](u8 c) { return c < 0x80; });
  std::string text(body.begin(), body.end());
  if (!ascii && IsValidUtf8(body)) return writer.AddCommentUtf16(Utf8ToWideString(text));
  return writer.AddComment(text);
}

// A decimal number of at most three digits.
bool ParseSmallNumber(const std::string& text, int* value) {
  // The limit of three digits keeps the sum within an int, and still lets the callers read their
  // largest value, 256. They check the range themselves.
  if (text.empty() || text.size() > 3) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// The compressor of a solid group at -m4 and -m5: a trial of a sample of the
// group's stream, read from the files.
MethodChoice ChooseForSolidGroup(const std::vector<ScannedFile>& files, int level, const PpmParams& ppm,
                                 bool filters, bool parallel) {
  // Runs in step with `sizes`, folders left out of both, so that the file index of a sample range
  // fits either.
  std::vector<const ScannedFile*> dataFiles;
  std::vector<u64> sizes;
  for (const ScannedFile& f : files) {
    if (f.folder) continue;
    dataFiles.push_back(&f);
    sizes.push_back(f.size);
  }
  std::vector<u8> sample, part;
  for (const AutoEntryEncoder::FileRange& r : AutoEntryEncoder::GroupSampleRanges(sizes)) {
    // A part that cannot be read only makes the sample shorter. No warning is given here, since
    // packing opens the file again and reports it then.
    if (ReadFilePart(dataFiles[r.file]->diskPath, r.offset, r.length, &part))
      sample.insert(sample.end(), part.begin(), part.end());
  }
  MethodTrial trial = AutoEntryEncoder::TryMethods(sample.data(), sample.size(), level, ppm, filters, parallel);
  return trial.winner == EntryMethod::kPpm ? MethodChoice::kPpm : MethodChoice::kLz;
}

// The weak form also resolves a path whose last parts do not exist, as is usual for an archive
// about to be created. On an error the path is compared as typed.
std::string CanonicalOrSelf(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::u8path(path), ec);
  return ec ? path : p.u8string();
}

// The links and files the scan could not take: each one when there are few
// (or with -bb), else a count of the links and each other problem.
void ReportScanProblems(const std::vector<ScanProblem>& problems) {
  if (problems.empty()) return;
  size_t links = 0;
  for (const ScanProblem& p : problems) links += p.link ? 1 : 0;
  // With 11 skipped links and 2 other problems, and without -bb, three lines appear: one for each
  // of the 2 and one with the count.
  bool each = gOutput.verbose || links <= 10;
  for (const ScanProblem& p : problems)
    if (!p.link || each) Warn("Skipped %s: %s", p.path.c_str(), p.reason.c_str());
  if (!each)
    Warn("Skipped %u links that the archive cannot hold (folder links and links to nothing; -bb lists them, "
         "-l follows folder links)",
         unsigned(links));
  SetErrorCode(kExitWarning);
}

// The present time in 100 ns units since 1601: microseconds since 1970 times 10, plus the
// 11644473600 seconds between the two epochs. The start of 1970 gives 116444736000000000.
FileTime CurrentFileTime() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return u64(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10 +
         11644473600ULL * 10000000ULL;
}

}  // namespace

void PrintAddHelp() {
  printf(
      "usage: vaz a [switches] ARCHIVE FILES...\n"
      "\n"
      "Creates ARCHIVE (\".vaz\" is added when the name has no extension) from\n"
      "the FILES: files, folders (with everything in them) and masks with '*'\n"
      "and '?' (also in folder parts: src/*/doc). An existing archive of that\n"
      "name is replaced. A relative argument keeps its path\n"
      "in the archived names; an absolute one, or one with \"..\", keeps only its\n"
      "last part. @LIST stands for the names in the file LIST, one a line.\n"
      "\n"
      "The archive holds no links: a link to a file is stored as a copy of the\n"
      "file it leads to; links to folders and links to nothing are skipped with\n"
      "a warning (exit code 1).\n"
      "\n"
      "switches (before or after the archive name):\n"
      "  -m0 .. -m5    method: 0 stores, 1 (fastest) to 5 (smallest) compress;\n"
      "                the default is 3\n"
      "  -mc:lz|ppm    compressor: lz (fast to unpack) or ppm (context modelling,\n"
      "                often smaller for text); without -mc, -m4 and -m5 try both\n"
      "                on a sample of each file (of the whole stream with -s) and\n"
      "                take ppm only when it is clearly smaller; -m1 to -m3 use lz\n"
      "  -mo<order>    ppm model order: 2 to 16, or 19, 22, ..., 64 (default 6)\n"
      "  -mm<MiB>      ppm model memory in MiB, 1 to 256 (default 16); the same\n"
      "                amount is needed to unpack\n"
      "  -mf-          no filters; by default -m3 to -m5 transform machine code,\n"
      "                tables, images and audio where that compresses better\n"
      "  -mt<N>        pack on N threads (1 to 64; default: one per processor);\n"
      "                the archive is the same for every N. Files are packed in\n"
      "                parallel unless the archive is solid\n"
      "  -s            solid archive\n"
      "  -r            masks also match in subfolders\n"
      "  -ep1          names start at the last part of each argument\n"
      "  -l            follow links to folders too (a link back into a folder\n"
      "                being added is still skipped)\n"
      "  -x<mask>      leave out files and folders matching mask: a name such as\n"
      "                -x*.o or -xbuild at any depth, a path such as -xdocs/old;\n"
      "                -x@LIST takes the masks from a file; may be repeated\n"
      "  -si[NAME]     add standard input as one file NAME (default \"stdin\")\n"
      "  -v<size>      volumes of at most size bytes (suffix k, m or g for\n"
      "                KiB, MiB, GiB); names ARCHIVE.part1.vaz, .part2.vaz, ...\n"
      "  -z<file>      archive comment (the SFX script) from file; UTF-8 or\n"
      "                UTF-16 text is stored as a UTF-16 comment\n"
      "  -un           names the OEM code page cannot hold are stored in UTF-8\n"
      "                (the default is the compact wide form)\n"
      "  -p[PASS]      encrypt the files' data (AES-128); asks without PASS\n"
      "  -hp[PASS]     encrypt the headers and the comment too\n"
      "  -q, -bb, -bd  quiet, verbose, no progress line\n"
      "  -strict       findings of the script check (see vaz check-script) are\n"
      "                errors: nothing is written, exit code 2\n"
      "\n"
      "A file that is not there or cannot be read is skipped with a warning\n"
      "that says why, and the rest is packed (exit code 1).\n"
      "\n"
      "exit codes: 0 success, 1 something was skipped, 2 error, 5 write error,\n"
      "6 nothing to add: no file can be opened (vaz --help lists every code)\n");
}

const std::vector<SwitchSpec>& AddSwitches() { return kAddSwitches; }

int RunAdd(const std::vector<std::string>& args) {
  CliArgs a;
  if (!a.Parse(args, kAddSwitches)) return UsageError("a", a.error);
  if (a.help) {
    PrintAddHelp();
    return kExitSuccess;
  }
  ApplyOutputSwitches(a);
  AddRequest request;
  int code = ReadAddRequest("a", a, &request);
  // A negative code means that the request is complete; 0 and above are exit codes to return at
  // once.
  if (code >= 0) return code;
  return CreateArchive("a", a, request);
}

// Fills the request from the positional arguments: the archive name first, then the files. Returns
// -1 to go on, or the exit code after the error has been reported. Reading the comment here means
// that a bad -z file stops the command before any scan.
int ReadAddRequest(const char* commandName, const CliArgs& a, AddRequest* request) {
  // With -si the archive name is enough, since standard input is the file to add.
  if (a.positional.empty() || (a.positional.size() < 2 && !a.Has("si")))
    return UsageError(commandName, "an archive name and at least one file are needed");
  request->archive = a.positional[0];
  request->files.assign(a.positional.begin() + 1, a.positional.end());
  std::string listError;
  // Only the file arguments are expanded; an archive name that begins with '@' is taken literally.
  if (!ExpandListFiles(&request->files, &listError)) return UsageError(commandName, listError);
  if (a.Has("z")) {
    // Kept apart from the bytes, so that an empty comment file still counts as a comment given.
    request->hasComment = true;
    request->commentFile = a.Value("z");
    if (!ReadWholeFile(a.Value("z"), &request->comment)) {
      ReportFileError(kTextCannotOpen, a.Value("z"), errno);
      return kExitOpen;
    }
  }
  return -1;
}

// Does the work of making or updating an archive in a fixed order: check the switches, scan, merge
// with the old entries, check the script, take the password, choose the encoder, then write. The
// steps that can refuse the command come before writer.Create, so a usage error or a refused
// script leaves no new archive behind. Returns the exit code, which carries warnings noted on the
// way.
int CreateArchive(const char* commandName, const CliArgs& a, const AddRequest& request) {
  ApplyOutputSwitches(a);
  int level = 3;
  if (a.Has("m")) {
    std::string m = a.Value("m");
    if (m.size() != 1 || m[0] < '0' || m[0] > '5') return UsageError(commandName, "-m takes 0 to 5");
    level = m[0] - '0';
  }
  MethodChoice choice = MethodChoice::kAuto;
  if (a.Has("mc")) {
    // The colon belongs to the value, because the switch is named "mc".
    if (a.Value("mc") == ":lz") {
      choice = MethodChoice::kLz;
    } else if (a.Value("mc") == ":ppm") {
      choice = MethodChoice::kPpm;
    } else {
      return UsageError(commandName, "-mc takes :lz or :ppm");
    }
  }
  PpmParams ppm;
  if (a.Has("mo")) {
    int order = 0;
    // ParseSmallNumber accepts 17, for example; OrderCode is what refuses the orders that the
    // format cannot express.
    if (!ParseSmallNumber(a.Value("mo"), &order) || PpmEncoder::OrderCode(order) < 0)
      return UsageError(commandName, "-mo takes 2 to 16, or 19, 22, ..., 64");
    ppm.order = order;
  }
  if (a.Has("mm")) {
    int mib = 0;
    if (!ParseSmallNumber(a.Value("mm"), &mib) || mib < 1 || mib > 256)
      return UsageError(commandName, "-mm takes 1 to 256 (MiB)");
    ppm.memoryMiB = mib;
  }
  int threads = DefaultThreads();
  if (a.Has("mt")) {
    if (!ParseSmallNumber(a.Value("mt"), &threads) || threads < 1 || threads > 64)
      return UsageError(commandName, "-mt takes 1 to 64 (threads)");
  }
  unsigned long long volumeSize = 0;
  // ParseSize refuses 0, so a volumeSize of 0 can stand for "no volumes" from here on.
  if (a.Has("v") && !ParseSize(a.Value("v"), &volumeSize))
    return UsageError(commandName, "bad volume size " + a.Value("v"));

  std::string archive = request.archive;
  // Only the last part of the path is searched for a dot: "v1.0/backup" becomes "v1.0/backup.vaz",
  // while "backup.old" stays. With a prefix in the request the name is used as given.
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
  scan.followFolderLinks = a.Has("l");
  std::string maskError;
  if (!CollectExclusions(a.Values("x"), &scan.exclusions, &maskError)) return UsageError(commandName, maskError);
  std::vector<ScannedFile> files;
  std::vector<ScanProblem> problems;
  // A name that is not there is skipped with a warning, as a file that
  // cannot be read is; with nothing else to add it is an open error.
  bool missing = false;
  // The scan goes on after an argument that is not there, so one warning does not hide the others
  // and the rest can still be packed.
  for (const std::string& arg : request.files) {
    if (!ScanArgument(arg, scan, &files, &problems)) {
      Warn("Cannot open %s: %s", arg.c_str(), SystemReason(ENOENT).c_str());
      SetErrorCode(kExitWarning);
      missing = true;
    }
  }
  ReportScanProblems(problems);
  // -si: one file from standard input.
  std::vector<u8> stdinData;
  if (a.Has("si")) {
    ScannedFile f;
    // "-" marks standard input; addStreamed tests diskPath for it to choose its source.
    f.diskPath = "-";
    f.archivedName = a.Value("si").empty() ? "stdin" : a.Value("si");
    f.attributes = 0x20;
    f.modified = CurrentFileTime();
    files.push_back(f);
  }
  // The archive never archives itself.
  std::string firstVolume = volumeSize != 0 ? FirstVolumeName(archive, true) : archive;
  // Only entries with the archive's own name part can be the archive.
  std::string self = CanonicalOrSelf(firstVolume);
  std::string selfName = std::filesystem::u8path(firstVolume).filename().u8string();
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const ScannedFile& f) {
                               // The name is compared first because it needs no disk access; the
                               // path is resolved only for the few files that share the archive's
                               // name.
                               return std::filesystem::u8path(f.diskPath).filename().u8string() == selfName &&
                                      CanonicalOrSelf(f.diskPath) == self;
                             }),
              files.end());
  // An update goes on with an empty list, since a new comment alone is reason enough to write the
  // archive.
  if (files.empty() && request.update == nullptr) {
    Warn("vaz %s: nothing to add", commandName);
    // A missing name outranks the general code. Otherwise an earlier warning is kept, and a plain
    // lack of files gives kExitWarning.
    return missing ? kExitOpen : GetErrorCode() != 0 ? GetErrorCode() : kExitWarning;
  }
  // vaz u: the old entries in their places, then the new files; the archive
  // is written beside the old one and takes its place when complete.
  std::string finalName;
  if (request.update != nullptr) {
    size_t added = 0, replaced = 0;
    // From here on `files` mixes kept entries and new files in their final order. Kept ones have a
    // keptIndex of 0 or more and no data on disk to read.
    files = PlanUpdate(*request.update, files, &added, &replaced);
    if (added == 0 && replaced == 0 && !hasComment) {
      Say("%s is up to date", archive.c_str());
      return GetErrorCode();
    }
    Say("Updating %s: %u new, %u newer", archive.c_str(), unsigned(added), unsigned(replaced));
    finalName = firstVolume;
    // Set only after the archive has been taken out of `files`, which needed its real name.
    firstVolume += ".tmp";
  }
  // The comment is the installer's script: checked as the module will read it.
  if (hasComment && !CheckArchiveScript(commandName, comment, request.commentFile, files, a.Has("strict")))
    return kExitFatal;

  // The password as the reader will hold it: in the system's ANSI code page.
  std::unique_ptr<PasswordEncryptor> encryptor;
  bool encryptHeaders = a.Has("hp");
  if (a.Has("p") || encryptHeaders) {
    // When both switches are given, the value of -hp counts and that of -p is not used. An empty
    // value leads to the prompt.
    std::string typed = a.Value(encryptHeaders ? "hp" : "p");
    if (typed.empty() && !AskPasswordLine("Password", true, &typed))
      return UsageError(commandName, "no password (or the two entries differ)");
    SystemName pw;
    if (!ToSystemName(typed, &pw) || StrLen(pw.ansi) > 127) return UsageError(commandName, "password too long");
    encryptor = std::make_unique<PasswordEncryptor>(pw.ansi);
    // Must follow the construction of the encryptor, which reads pw.ansi.
    WipeMemory(&pw, sizeof pw);
    if (!typed.empty()) WipeMemory(&typed[0], typed.size());
  }

  // A solid archive is one group: one compressor for all of it.
  // With more than one thread the LZ-against-PPM trials of -m4 and -m5 pack
  // both ways at once.
  if (choice == MethodChoice::kAuto && level >= 4 && a.Has("s"))
    choice = ChooseForSolidGroup(files, level, ppm, !a.Has("mf-"), threads > 1);
  // Files of an archive that is not solid are independent: several threads
  // pack them, each with an encoder of its own, and they are written in order
  // as they come; the writer then packs only the files too large to be held
  // in memory (PackedFile::streamed), as it reads them.
  size_t dataFiles = 0, streamedFiles = 0;
  for (const ScannedFile& f : files) {
    // Kept entries are copied as raw blocks and folders have no data, so neither counts as work
    // for the threads.
    const bool data = !f.folder && f.keptIndex < 0;
    dataFiles += data ? 1 : 0;
    streamedFiles += data && f.size > kStreamedFileSize && f.diskPath != "-" ? 1 : 0;
  }
  // Threads are used only where files can be packed apart from each other: not in a solid archive,
  // not at -m0, and not for a single file. With one data file and ten folders the loop further
  // down does it all.
  const bool threaded = threads > 1 && !a.Has("s") && level > 0 && dataFiles > 1;
  // When the threads deliver each file already packed, the writer gets a StoreEncoder in place of
  // a method encoder it would have no use for. One large streamed file is enough to need the real
  // one. It has to outlive the writer, which holds only a pointer to it.
  std::unique_ptr<EntryEncoder> encoder =
      threaded && streamedFiles == 0
          ? std::make_unique<StoreEncoder>()
          : MakeMethodEncoder(level, a.Has("s"), choice, ppm, !a.Has("mf-"), threads > 1);
  WriterOptions options;
  options.prefix = request.prefix;
  // Carries an SFX module over to the new archive unless the request brings its own prefix.
  if (request.update != nullptr && options.prefix.empty()) options.prefix = request.update->prefix;
  options.solid = a.Has("s");
  options.volumeSize = volumeSize;
  options.newNumbering = true;
  options.nameForm = a.Has("un") ? NameForm::kAutoUtf8 : NameForm::kAuto;
  options.encoder = encoder.get();
  options.encryptor = encryptor.get();
  options.encryptHeaders = encryptHeaders;
  options.encryptSubBlocks = encryptHeaders;
  ArchiveWriter writer(options);
  u64 totalBytes = 0;
  for (const ScannedFile& f : files) totalBytes += f.size;
  u64 doneBytes = 0;
  std::error_code ignored, renameError;
  encoder->SetProgress([](u64 n) { gProgress.Add(n); });
  gProgress.Start(totalBytes);
  if (request.update == nullptr) Say("Creating %s", firstVolume.c_str());
  // `ok` guards each later step: after the first failure nothing more is written, and
  // writer.Error() is reported at the end.
  bool ok = writer.Create(firstVolume);
  if (ok && hasComment) ok = AddCommentFile(writer, comment);
  // The old comment is copied only when no new one was given, so -z replaces it. The comment goes
  // in before the first entry.
  if (ok && !hasComment && request.update != nullptr && !request.update->commentBlocks.empty())
    ok = writer.AddRawBlock(request.update->commentBlocks);
  // A file read as it is packed and written, in bounded memory.
  auto addStreamed = [&](const ScannedFile& f, const EntryInfo& info) {
    // Both sources are made, but only the one that `source` points to is opened and read.
    FileSource file;
    StdinSource input;
    EntrySource* source = &file;
    errno = 0;
    bool opened = f.diskPath == "-" ? input.Open() : file.Open(f.diskPath, f.size);
    if (f.diskPath == "-") source = &input;
    if (!opened) {
      Warn("Cannot read %s: %s", f.diskPath.c_str(), SystemReason(errno != 0 ? errno : EIO).c_str());
      SetErrorCode(kExitWarning);
      // True means "go on with the next file": one that cannot be opened costs a warning, not the
      // archive. False would stop the whole run.
      return true;
    }
    Say("Adding %s", f.archivedName.c_str());
    bool readFailed = false;
    bool added = writer.AddFileFrom(info, *source, &readFailed);
    // A read error is reported whether or not the writer could complete the entry. The result of
    // AddFileFrom then decides if the run goes on, so a write error is not mistaken for a skipped
    // file.
    if (readFailed || (!added && source->Failed())) {
      const int error = f.diskPath == "-" ? input.Error() : file.Error();
      Warn("Cannot read %s: %s", f.diskPath.c_str(), SystemReason(error != 0 ? error : EIO).c_str());
      SetErrorCode(kExitWarning);
    }
    return added;
  };
  const bool parallel = ok && threaded;
  if (parallel) {
    // One encoder for each call, as an encoder cannot be shared between threads at work. The solid
    // argument is false because `threaded` rules out -s.
    auto makeEncoder = [&]() { return MakeMethodEncoder(level, false, choice, ppm, !a.Has("mf-")); };
    // Writes the result for files[i]. Its index is that of the planned list, kept entries and
    // folders included, so the order of that list is the order in the archive.
    auto write = [&](size_t i, PackedFile& r) {
      const ScannedFile& f = files[i];
      if (f.keptIndex >= 0) return writer.AddRawBlock(request.update->entries[size_t(f.keptIndex)].blocks);
      EntryInfo info;
      std::string name = f.archivedName;
      // Names are stored with '\' between folders, while the scan and the messages use '/'.
      std::replace(name.begin(), name.end(), '/', '\\');
      info.name = Utf8ToWideString(name);
      info.attributes = f.attributes;
      FromFileTime(info.modified, f.modified);
      if (f.folder) {
        Say("Adding %s/", f.archivedName.c_str());
        return writer.AddFolder(info);
      }
      // Such a file was not packed beforehand; the writer's own encoder packs it now while it is
      // read.
      if (r.streamed) return addStreamed(f, info);
      if (!r.read) {
        Warn("Cannot read %s: %s", f.diskPath.c_str(), SystemReason(r.error).c_str());
        SetErrorCode(kExitWarning);
        return true;
      }
      Say("Adding %s", f.archivedName.c_str());
      // The packed bytes are moved, so `r.encoded` must not be used after this call.
      return writer.AddPackedFile(info, std::move(r.encoded), r.size, r.crc);
    };
    ok = PackInParallel(files, threads, makeEncoder, write, [](u64 done) { gProgress.Set(done); });
  }
  // The path without threads, for solid archives, -m0, one thread or one file; `parallel` keeps it
  // from writing everything a second time.
  for (size_t i = 0; ok && !parallel && i < files.size(); i++) {
    const ScannedFile& f = files[i];
    if (f.keptIndex >= 0) {
      ok = writer.AddRawBlock(request.update->entries[size_t(f.keptIndex)].blocks);
      continue;
    }
    EntryInfo info;
    std::string name = f.archivedName;
    std::replace(name.begin(), name.end(), '/', '\\');
    info.name = Utf8ToWideString(name);
    info.attributes = f.attributes;
    FromFileTime(info.modified, f.modified);
    if (f.folder) {
      Say("Adding %s/", f.archivedName.c_str());
      ok = writer.AddFolder(info);
      continue;
    }
    ok = addStreamed(f, info);
    doneBytes += f.size;
    // Sets the absolute position after each file, whatever the encoder added on the way. With
    // files of 10, 20 and 30 bytes the marks are 10, 30 and 60, and a skipped file counts as done
    // too.
    gProgress.Set(doneBytes);
  }
  if (ok) ok = writer.Finish();
  gProgress.Finish();
  if (!ok) {
    Warn("vaz %s: %s", commandName, writer.Error().c_str());
    // Only an update has a finalName. Its unfinished temporary file is removed, and the old
    // archive has not been touched yet.
    if (!finalName.empty()) std::filesystem::remove(std::filesystem::u8path(firstVolume), ignored);
    // An archive that could not even be created is a file that cannot be
    // created; a failure later on is a write error.
    SetErrorCode(writer.VolumeNames().empty() ? kExitCreate : kExitWrite);
    return GetErrorCode();
  }
  if (!finalName.empty()) {
    // The new archive takes the old one's name in one step, and only after Finish succeeded. The
    // form with an error code is used so that a failure becomes a message and not an exception.
    std::filesystem::rename(std::filesystem::u8path(firstVolume), std::filesystem::u8path(finalName), renameError);
    if (renameError) {
      Warn("vaz %s: cannot replace %s: %s", commandName, finalName.c_str(), renameError.message().c_str());
      std::filesystem::remove(std::filesystem::u8path(firstVolume), ignored);
      SetErrorCode(kExitCreate);
      return GetErrorCode();
    }
  }
  if (writer.VolumeNames().size() > 1)
    for (const std::string& v : writer.VolumeNames()) Say("Volume %s", v.c_str());
  Say("Done");
  // Still 1 when something was skipped, even though the archive is complete.
  return GetErrorCode();
}
