// Test helper: one archive written by our writer from a list of parts, in one
// expression:
//
//   ASSERT_TRUE(ArchiveBuilder(path).File(u"a.txt", "first").Folder(u"sub")
//                   .File(u"sub\\b.txt", "second").Write());
//
// Parts are written in the order given, after Create and before Finish; the
// first step that fails ends the writing with a test failure that names the
// step and the writer's error. Hand-assembled blocks go in with Raw (see
// archive_fixtures.h for the blocks themselves).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

// An entry named name (NamedEntry) with extra header flags or attributes.
EntryInfo FlaggedEntry(const std::u16string& name, u16 extraFlags);
EntryInfo EntryWithAttributes(const std::u16string& name, u32 attributes);
// An entry whose name is written in form instead of the writer's choice.
EntryInfo EntryWithNameForm(const std::u16string& name, NameForm form);

class ArchiveBuilder {
 public:
  // nativePath: the archive's (first volume's) name in the system's own form.
  explicit ArchiveBuilder(const std::string& nativePath, const WriterOptions& options = WriterOptions());

  // A file with a fixed modification time (NamedEntry), or as info says.
  ArchiveBuilder& File(const std::u16string& name, const std::string& data);
  ArchiveBuilder& File(const EntryInfo& info, const std::string& data);
  ArchiveBuilder& File(const EntryInfo& info, const std::vector<u8>& data);
  ArchiveBuilder& Folder(const std::u16string& name);
  ArchiveBuilder& Folder(const EntryInfo& info);
  // The archive comment (ANSI or UTF-16): the first part.
  ArchiveBuilder& Comment(const std::string& ansiText);
  ArchiveBuilder& CommentUtf16(const std::u16string& text);
  ArchiveBuilder& SubBlock(const SubBlockInfo& info, const std::string& data);
  // An alternate data stream or a security descriptor of the entry before.
  ArchiveBuilder& Stream(const std::u16string& streamName, const std::string& data);
  ArchiveBuilder& Security(const std::vector<u8>& descriptor);
  // Bytes as they are (a hand-made block).
  ArchiveBuilder& Raw(const std::vector<u8>& bytes);
  // Runs step at this point of the sequence (an encoder's settings changed
  // between two entries, for example).
  ArchiveBuilder& Then(const std::function<void()>& step);

  // Writes the archive; false (with a test failure) when a step fails.
  bool Write();
  // The names of the volumes written (native), the first one first.
  const std::vector<std::string>& Volumes() const { return volumes_; }

 private:
  struct Step {
    std::string what;
    std::function<bool(ArchiveWriter&)> run;
  };
  ArchiveBuilder& Add(const std::string& what, std::function<bool(ArchiveWriter&)> run);

  std::string path_;
  WriterOptions options_;
  std::vector<Step> steps_;
  std::vector<std::string> volumes_;
};
