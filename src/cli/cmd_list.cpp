// vaz l: lists the entries of an archive, an SFX file or a volume set.
#include <inttypes.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "archive/volume.h"
#include "cli/archive_check.h"
#include "cli/cli_args.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output.h"
#include "driver/error_state.h"
#include "extract/extract_options.h"
#include "platform/text.h"
#include "ui/text_table.h"

namespace {

struct Listed {
  std::string name;
  bool selected = true;
  bool folder = false;
  bool encrypted = false;
  bool unknownSize = false;
  u64 size = 0;
  u64 packed = 0;
  u32 crc = 0;
  u8 method = 0;
  u8 hostSystem = 0;
  u32 attributes = 0;
  CalendarTime modified;
};

// The wide name is preferred when the header has one. Otherwise the OEM name goes through ANSI to
// the console's UTF-8.
std::string DisplayName(const EntryHeader& e) {
  std::string name;
  if (e.nameW[0] != 0) {
    name = WideToConsole(e.nameW);
  } else {
    char ansi[kNameSize];
    OemToAnsi(e.name, ansi);
    name = AnsiToConsole(ansi);
  }
#ifndef _WIN32
  // Done after the conversion, because in UTF-8 a backslash byte is always a backslash, while in a
  // double-byte code page it can be the second half of a character.
  for (char& c : name)
    if (c == '\\') c = '/';
#endif
  return name;
}

// The meaning of the bits depends on the system that made the entry. A Windows value of 0x21 gives
// ".R..A", a Unix value of 0100644 gives "-rw-r--r--", and other hosts get plain hexadecimal.
std::string AttributeText(u8 host, u32 a, bool folder) {
  char buf[16];
  // The comparison relies on the numbering of the host constants: each value up to kHostWin32 is
  // read as DOS attribute bits.
  if (host <= kHostWin32) {
    snprintf(buf, sizeof buf, "%c%c%c%c%c", (a & 0x10) || folder ? 'D' : '.', a & 0x01 ? 'R' : '.',
             a & 0x02 ? 'H' : '.', a & 0x04 ? 'S' : '.', a & 0x20 ? 'A' : '.');
  } else if (host == kHostUnix) {
    u32 type = a & 0170000;
    char t = type == 0040000 ? 'd' : type == 0120000 ? 'l' : '-';
    const char* rwx = "rwxrwxrwx";
    buf[0] = t;
    // The mask starts at 0400 and moves one bit right per column, in step with the letters: 0755
    // gives "rwxr-xr-x".
    for (int i = 0; i < 9; i++) buf[1 + i] = (a & (0400u >> i)) ? rwx[i] : '-';
    buf[10] = 0;
  } else {
    snprintf(buf, sizeof buf, "%08x", unsigned(a));
  }
  return buf;
}

void PrintEntry(const Listed& e) {
  char size[24];
  if (e.unknownSize)
    snprintf(size, sizeof size, "%s", "?");
  else
    snprintf(size, sizeof size, "%" PRIu64, e.size);
  // The fraction is dropped: 500 packed bytes of 1500 show 33%. An empty entry shows 0%, which
  // avoids a division by zero.
  unsigned ratio = e.size == 0 ? 0 : unsigned(double(e.packed) * 100.0 / double(e.size));
  if (e.unknownSize) ratio = 0;
  const CalendarTime& t = e.modified;
  char method[8];
  // 0x33 is shown as "m3"; a value outside the range keeps its hexadecimal form, such as "?29".
  if (e.method >= 0x30 && e.method <= 0x35)
    snprintf(method, sizeof method, "m%d", e.method - 0x30);
  else
    snprintf(method, sizeof method, "?%02x", e.method);
  char crc[12] = "";
  if (!e.folder) snprintf(crc, sizeof crc, "%08X", unsigned(e.crc));
  // The column widths must match the heading that RunList prints. The date and time with seven
  // decimals take 27 columns there.
  printf("%-10s %12s %12" PRIu64 " %4u%%  %04d-%02d-%02d %02d:%02d:%02d.%07d  %-8s  %-6s  %s%s\n",
         AttributeText(e.hostSystem, e.attributes, e.folder).c_str(), size, e.packed, ratio, t.year, t.month,
         t.day, t.hour, t.minute, t.second, t.remainder, crc, method, e.encrypted ? "*" : "", e.name.c_str());
}

Listed FromHeader(ArchiveReader& archive, const ExtractOptions& options) {
  const EntryHeader& h = archive.entry;
  Listed e;
  e.name = DisplayName(h);
  char ansi[kNameSize];
  OemToAnsi(h.name, ansi);
  e.selected = EntrySelected(options, ansi, (h.flags & kFileUnicode) != 0 && h.nameW[0] != 0 ? h.nameW : nullptr);
  e.folder = archive.IsFolderEntry();
  e.encrypted = (h.flags & kFileEncrypted) != 0;
  e.unknownSize = (h.flags & kFileLarge) == 0 && h.unpackedSizeHigh == 0x7FFFFFFF;
  e.size = h.unpackedSize64;
  e.packed = h.packedSize64;
  e.crc = h.dataCrc;
  e.method = h.method;
  e.hostSystem = h.hostSystem;
  e.attributes = h.attributes;
  e.modified = h.modified;
  return e;
}

// A comment longer than this is not unpacked for the listing: only its size
// is shown, so a huge comment costs neither memory nor screen.
constexpr u64 kShownCommentLimit = 1u << 20;

// The unpacked size of the "CMT" sub block after the main header, or 0 when
// there is none; the file position does not change.
u64 CommentSize(ArchiveReader& archive) {
  if (!archive.commentPresent || (archive.main.flags & kMainOldComment)) return 0;
  ReaderPosSaver saver(archive);
  i64 savedCur = archive.curBlockPos;
  i64 savedNext = archive.nextBlockPos;
  archive.Seek(i64(archive.sfxOffset) + kMarkerSize + archive.main.headSize, kSeekBegin);
  u64 size = archive.FindSubBlock("CMT") != 0 ? archive.sub.unpackedSize64 : 0;
  archive.curBlockPos = savedCur;
  archive.nextBlockPos = savedNext;
  return size;
}

// The comment as UTF-8: a UTF-16 comment keeps every character (the ANSI
// form that the module shows would turn those outside the code page into '?').
bool LoadCommentText(ArchiveReader& archive, std::string* text) {
  if (!archive.commentPresent || (archive.main.flags & kMainOldComment)) return false;
  ReaderPosSaver saver(archive);
  i64 savedCur = archive.curBlockPos;
  i64 savedNext = archive.nextBlockPos;
  archive.Seek(i64(archive.sfxOffset) + kMarkerSize + archive.main.headSize, kSeekBegin);
  bool ok = false;
  if (archive.FindSubBlock("CMT") != 0) {
    bool utf16 = (archive.sub.attributes & kSubTextUtf16) != 0;
    ByteBuffer raw;
    if (archive.UnpackSubBlock(&raw, nullptr) && raw.size > 0) {
      if (utf16) {
        std::vector<WChar> wide;
        for (u32 i = 0; i + 1 < raw.size; i += 2) wide.push_back(WChar(raw[i] | raw[i + 1] << 8));
        wide.push_back(0);
        *text = WideToConsole(wide.data());
      } else {
        if (!raw.Push(0)) MemoryErrorExit();
        *text = AnsiToConsole(reinterpret_cast<const char*>(raw.data));
      }
      ok = !text->empty();
    }
  }
  archive.curBlockPos = savedCur;
  archive.nextBlockPos = savedNext;
  return ok;
}

}  // namespace

void PrintListHelp() {
  printf(
      "usage: vaz l [-pPASS] [-x<mask>] ARCHIVE [NAMES...]\n"
      "\n"
      "Lists the entries of ARCHIVE (an archive, an SFX file with an archive\n"
      "inside, or a volume of a set, whose later volumes are followed):\n"
      "attributes, size, packed size, ratio, modification time, CRC-32, method\n"
      "and name ('*' before the name: encrypted), then the totals. The archive\n"
      "comment is shown first (only its size when it is over 1 MiB). A damaged\n"
      "main header is reported and the entries are listed all the same. NAMES\n"
      "and -x<mask> select entries as for vaz x. -pPASS gives the password of\n"
      "encrypted headers (asked for on a terminal when it is needed and not\n"
      "given).\n"
      "\n"
      "exit codes: 0 success, 1 warning (a volume is missing, a header is damaged,\n"
      "a name matched nothing), 2 not an archive or a wrong password, 3 damaged\n"
      "headers, 6 the archive cannot be opened\n");
}

int RunList(const std::vector<std::string>& args) {
  CliArgs a;
  if (!a.Parse(args, {{"p", SwitchKind::kValue}, {"x", SwitchKind::kValue}})) return UsageError("l", a.error);
  if (a.help) {
    PrintListHelp();
    return kExitSuccess;
  }
  if (a.positional.empty()) return UsageError("l", "an archive name is needed");
  ApplyOutputSwitches(a);
  SystemName name;
  if (!ToSystemName(a.positional[0], &name)) return UsageError("l", "name too long");

  ExtractOptions options;
  std::string selectError;
  if (!SelectEntries(std::vector<std::string>(a.positional.begin() + 1, a.positional.end()), a.Values("x"),
                     &options, &selectError))
    return UsageError("l", selectError);
  if (a.Has("p")) {
    SystemName pw;
    if (!ToSystemName(a.Value("p"), &pw) || StrLen(pw.ansi) > 127) return UsageError("l", "password too long");
    StrCopy(options.password, pw.ansi);
    MemFill(&pw, 0, sizeof pw);
  }
  int refused = CheckArchiveStart(a.positional[0], options.password[0] != 0, true);
  if (refused != 0) return refused;
  ReaderSettings settings;
  StrCopy(settings.password, options.password);
  ConsoleHost host;
  ArchiveSession session(&host);
  session.code = GetErrorCode();
  ArchiveReader archive(&session, &settings);
  if (!archive.OpenOrReport(name.ansi, name.wide)) {
    session.SetCode(kExitOpen);
    return session.code;
  }
  int linesBefore = session.errorLines;
  bool identified = archive.Identify(true);
  // A cancelled password for encrypted headers ends the listing.
  if (session.Stopped()) return session.code;
  // A damaged main header has been reported; the entries are listed all the
  // same, as extraction does.
  if (session.errorLines > linesBefore) session.SetCode(kExitWarning);
  if (!identified) {
    Warn("%s: %s", a.positional[0].c_str(), AnsiToConsole(LoadText(kTextBadArchive)).c_str());
    session.SetCode(kExitFatal);
    return session.code;
  }
  // A wrong password for encrypted headers closes the archive.
  if (!archive.IsOpen()) return session.code;

  printf("Archive: %s\n", a.positional[0].c_str());
  if (archive.sfxOffset != 0) printf("SFX module: %u bytes before the archive\n", unsigned(archive.sfxOffset));
  std::string traits;
  if (archive.isSolid) traits += " solid";
  if (archive.main.flags & kMainVolume) traits += " volume";
  if (archive.headersEncrypted) traits += " encrypted-headers";
  if (!traits.empty()) printf("Flags:%s\n", traits.c_str());
  ByteBuffer comment;
  u64 commentSize = CommentSize(archive);
  if (commentSize > kShownCommentLimit) {
    printf("Comment: %" PRIu64 " bytes, not shown (longer than %" PRIu64 " bytes)\n", commentSize,
           kShownCommentLimit);
  } else {
    std::string text;
    if (LoadCommentText(archive, &text)) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      printf("Comment:\n%s\n", text.c_str());
    }
  }
  if (session.Stopped()) return session.code;
  printf("\n%-10s %12s %12s %5s  %-27s  %-8s  %-6s  %s\n", "Attributes", "Size", "Packed", "Ratio", "Modified",
         "CRC-32", "Method", "Name");

  u64 totalSize = 0;
  u64 totalPacked = 0;
  u32 files = 0;
  u32 folders = 0;
  u32 volumes = 1;
  bool havePending = false;
  Listed pending;
  auto emit = [&](const Listed& e) {
    if (!e.selected) return;
    PrintEntry(e);
    if (e.folder) {
      folders++;
    } else {
      files++;
      if (!e.unknownSize) {
        totalSize += e.size;
        totalPacked += e.packed;
      }
    }
  };
  while (archive.IsOpen() && archive.ReadHead() != 0) {
    if (archive.lastType == kBlockEnd) {
      if ((archive.endBlock.flags & kEndNextVolume) == 0) break;
      // The volume switch names the volume it goes on with; a listing keeps
      // only the error lines.
      host.errorsOnly = true;
      bool switched = SwitchToNextVolume(archive, nullptr, 'L');
      host.errorsOnly = false;
      if (!switched) {
        session.SetCode(kExitWarning);
        break;
      }
      volumes++;
      // The switch has read the new volume's first block: read it again.
      archive.Seek(archive.curBlockPos, kSeekBegin);
      continue;
    }
    if (archive.lastType == kBlockFile) {
      const EntryHeader& h = archive.entry;
      if ((h.flags & kFileSplitBefore) && havePending) {
        // A further part of the entry that began in an earlier volume.
        pending.packed += h.packedSize64;
        pending.crc = h.dataCrc;
        if ((h.flags & kFileSplitAfter) == 0) {
          emit(pending);
          havePending = false;
        }
      } else if (h.flags & kFileSplitAfter) {
        pending = FromHeader(archive, options);
        havePending = true;
      } else {
        emit(FromHeader(archive, options));
      }
    }
    archive.SkipToNextBlock();
  }
  // A read error ends the listing where it happened.
  if (session.Stopped()) return session.code;
  if (havePending) emit(pending);

  unsigned ratio = totalSize == 0 ? 0 : unsigned(double(totalPacked) * 100.0 / double(totalSize));
  printf("%-10s %12" PRIu64 " %12" PRIu64 " %4u%%  %u file%s, %u folder%s", "", totalSize, totalPacked, ratio,
         files, files == 1 ? "" : "s", folders, folders == 1 ? "" : "s");
  if (volumes > 1) printf(", %u volumes", volumes);
  printf("\n");
  int code = session.code;
  for (const std::string& m : UnmatchedMasks()) {
    Warn("No entry matches %s", m.c_str());
    if (code == kExitSuccess) code = kExitWarning;
  }
  return code;
}
