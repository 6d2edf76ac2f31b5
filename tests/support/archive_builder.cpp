/*
 * Queues writer calls as labelled steps and replays them against a single ArchiveWriter. The
 * adders return the builder so that calls chain, and they touch no file: each stores a lambda that
 * owns copies of its arguments. Write then opens the archive, runs the queue and finishes,
 * reporting failures through non-fatal gtest expectations. The free functions build entry
 * descriptions that start from NamedEntry and differ in one respect.
 */
#include "support/archive_builder.h"

#include <gtest/gtest.h>

#include "support/extract_fixtures.h"

namespace {

// Borrows the string's bytes, so the pointer is good only while s lives. The steps below call it
// on their own captured copy.
const u8* Data(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }

// For step labels only, as it loses text: a unit of 0x80 or above becomes '?', and a surrogate
// pair becomes two.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

}  // namespace

EntryInfo FlaggedEntry(const std::u16string& name, u16 extraFlags) {
  EntryInfo info = NamedEntry(name);
  info.extraFlags = extraFlags;
  return info;
}

EntryInfo EntryWithAttributes(const std::u16string& name, u32 attributes) {
  EntryInfo info = NamedEntry(name);
  info.attributes = attributes;
  return info;
}

EntryInfo EntryWithNameForm(const std::u16string& name, NameForm form) {
  EntryInfo info = NamedEntry(name);
  info.useOwnNameForm = true;
  info.nameForm = form;
  return info;
}

ArchiveBuilder::ArchiveBuilder(const std::string& nativePath, const WriterOptions& options)
    : path_(nativePath), options_(options) {}

ArchiveBuilder& ArchiveBuilder::Add(const std::string& what, std::function<bool(ArchiveWriter&)> run) {
  steps_.push_back({what, std::move(run)});
  return *this;
}

ArchiveBuilder& ArchiveBuilder::File(const std::u16string& name, const std::string& data) {
  return File(NamedEntry(name), data);
}

// Info and data are captured by value because the step runs in Write, when the caller's
// temporaries may be gone.
ArchiveBuilder& ArchiveBuilder::File(const EntryInfo& info, const std::string& data) {
  return Add("file " + Narrow(info.name), [info, data](ArchiveWriter& w) { return w.AddFile(info, Data(data), data.size()); });
}

// The iterator range keeps zero bytes, so binary data reaches the writer with its full length.
ArchiveBuilder& ArchiveBuilder::File(const EntryInfo& info, const std::vector<u8>& data) {
  return File(info, std::string(data.begin(), data.end()));
}

ArchiveBuilder& ArchiveBuilder::Folder(const std::u16string& name) { return Folder(NamedEntry(name)); }

ArchiveBuilder& ArchiveBuilder::Folder(const EntryInfo& info) {
  return Add("folder " + Narrow(info.name), [info](ArchiveWriter& w) { return w.AddFolder(info); });
}

ArchiveBuilder& ArchiveBuilder::Comment(const std::string& ansiText) {
  return Add("comment", [ansiText](ArchiveWriter& w) { return w.AddComment(ansiText); });
}

ArchiveBuilder& ArchiveBuilder::CommentUtf16(const std::u16string& text) {
  return Add("comment", [text](ArchiveWriter& w) { return w.AddCommentUtf16(text); });
}

ArchiveBuilder& ArchiveBuilder::SubBlock(const SubBlockInfo& info, const std::string& data) {
  return Add("sub block " + info.name,
             [info, data](ArchiveWriter& w) { return w.AddSubBlock(info, Data(data), data.size()); });
}

ArchiveBuilder& ArchiveBuilder::Stream(const std::u16string& streamName, const std::string& data) {
  return Add("stream " + Narrow(streamName),
             [streamName, data](ArchiveWriter& w) { return w.AddStream(streamName, Data(data), data.size()); });
}

ArchiveBuilder& ArchiveBuilder::Security(const std::vector<u8>& descriptor) {
  return Add("security", [descriptor](ArchiveWriter& w) { return w.AddSecurity(descriptor); });
}

ArchiveBuilder& ArchiveBuilder::Raw(const std::vector<u8>& bytes) {
  return Add("raw block", [bytes](ArchiveWriter& w) { return w.AddRawBlock(bytes); });
}

// The step has no result to report, so it counts as a success and the writing goes on after it.
ArchiveBuilder& ArchiveBuilder::Then(const std::function<void()>& step) {
  return Add("step", [step](ArchiveWriter&) {
    step();
    return true;
  });
}

// Once ok is false, the remaining steps and Finish are skipped. The steps stay queued, so a second
// call would replay them with a new writer.
bool ArchiveBuilder::Write() {
  ArchiveWriter w(options_);
  bool ok = w.Create(path_);
  EXPECT_TRUE(ok) << "create " << path_ << ": " << w.Error();
  for (size_t i = 0; ok && i < steps_.size(); i++) {
    ok = steps_[i].run(w);
    EXPECT_TRUE(ok) << steps_[i].what << ": " << w.Error();
  }
  if (ok) {
    ok = w.Finish();
    EXPECT_TRUE(ok) << "finish: " << w.Error();
  }
  // Taken after a failure too, so Volumes then tells what the writer had named up to that point.
  volumes_ = w.VolumeNames();
  return ok;
}
