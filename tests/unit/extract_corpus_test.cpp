// The seed corpus of the whole-extraction fuzz target: small archives made by
// our writer. The writing test is disabled; it is run by hand when the corpus
// should change:
//   vaz_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteExtractSeedCorpus*'
// The enabled test checks that the committed seeds are still archives that
// the extraction walks without a fatal error.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <filesystem>
#include <string>

#include "archive/entry_header.h"
#include "driver/sfx_state.h"
#include "pack/archive_writer.h"
#include "support/extract_fixtures.h"
#include "support/given_encoder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(VAZ_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "extract";

const u8* Text(const char* s) { return reinterpret_cast<const u8*>(s); }

void WriteSeeds(const fs::path& to) {
  fs::create_directories(to);
  auto path = [&](const char* name) { return (to / name).string(); };
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(path("stored.vaz")));
    ASSERT_TRUE(w.AddFolder(NamedEntry(u"docs")));
    ASSERT_TRUE(w.AddFile(NamedEntry(u"docs\\readme.txt"), Text("read me\n"), 8));
    EntryInfo compact = NamedEntry(u"caf\u00e9\\\u0416.txt");
    compact.useOwnNameForm = true;
    compact.nameForm = NameForm::kCompact;
    ASSERT_TRUE(w.AddFile(compact, Text("wide"), 4));
    EntryInfo utf8 = NamedEntry(u"\u65e5\u672c.txt");
    utf8.useOwnNameForm = true;
    utf8.nameForm = NameForm::kUtf8;
    utf8.attributes = 0x21;
    ASSERT_TRUE(w.AddFile(utf8, Text("utf8"), 4));
    ASSERT_TRUE(w.Finish());
  }
  {
    WriterOptions o;
    o.solid = true;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(path("solid.vaz")));
    ASSERT_TRUE(w.AddFile(NamedEntry(u"one.txt"), Text("one one one"), 11));
    ASSERT_TRUE(w.AddFile(NamedEntry(u"__vaz_hidden"), Text("hidden"), 6));
    EntryInfo versioned = NamedEntry(u"v.txt;3");
    versioned.extraFlags = kFileVersion;
    ASSERT_TRUE(w.AddFile(versioned, Text("v3"), 2));
    ASSERT_TRUE(w.AddFile(NamedEntry(u"two.txt"), Text("two"), 3));
    ASSERT_TRUE(w.Finish());
  }
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(path("hostile.vaz")));
    for (const char16_t* name : {u"..\\..\\evil.txt", u"C:\\x\\y.txt", u"\\\\server\\share\\f", u"/abs/x",
                                 u"lt<gt:x.txt", u"x:stream", u"....\\x", u"a\\..", u"con"}) {
      EntryInfo info = NamedEntry(name);
      info.useOwnNameForm = true;
      info.nameForm = NameForm::kUtf8;
      ASSERT_TRUE(w.AddFile(info, Text("hostile"), 7));
    }
    ASSERT_TRUE(w.AddFolder(NamedEntry(u"..")));
    ASSERT_TRUE(w.Finish());
  }
  {
    ArchiveWriter w{WriterOptions()};
    ASSERT_TRUE(w.Create(path("subblocks.vaz")));
    ASSERT_TRUE(w.AddComment(";The comment\nSilent=1\n"));
    ASSERT_TRUE(w.AddFile(NamedEntry(u"f.txt"), Text("file"), 4));
    ASSERT_TRUE(w.AddStream(u":s:$DATA", Text("stream"), 6));
    ASSERT_TRUE(w.AddSecurity(std::vector<u8>(20, 1)));
    SubBlockInfo av;
    av.name = "AV";
    ASSERT_TRUE(w.AddSubBlock(av, Text("signature"), 9));
    ASSERT_TRUE(w.AddFile(NamedEntry(u"g.txt"), Text("g"), 1));
    ASSERT_TRUE(w.Finish());
  }
  {
    AesTestCipher cipher("fuzz");
    WriterOptions o;
    o.encryptor = &cipher;
    o.saltSeed = 7;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(path("encrypted.vaz")));
    ASSERT_TRUE(w.AddFile(NamedEntry(u"secret.txt"), Text("secret text"), 11));
    ASSERT_TRUE(w.Finish());
    o.encryptHeaders = true;
    o.encryptVersion = 29;
    ArchiveWriter h(o);
    ASSERT_TRUE(h.Create(path("headers.vaz")));
    ASSERT_TRUE(h.AddFile(NamedEntry(u"hidden.txt"), Text("hidden name"), 11));
    ASSERT_TRUE(h.Finish());
  }
  {
    // The first volume of a set whose entry goes on in the next one.
    TempFolder tmp;
    WriterOptions o;
    o.volumeSize = 600;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(FirstVolumeName(NativeName(tmp.Sub("split.vaz")), true)));
    std::string data(1500, 'v');
    ASSERT_TRUE(w.AddFile(NamedEntry(u"split.bin"), Text(data.c_str()), data.size()));
    ASSERT_TRUE(w.Finish());
    fs::copy_file(w.VolumeNames()[0], to / "volume1.vaz", fs::copy_options::overwrite_existing);
  }
  {
    GivenEncoder encoder;  // the entry's bytes as method 0x33 of version 20
    encoder.method = 0x33;
    encoder.version = 20;
    WriterOptions o;
    o.encoder = &encoder;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(path("method.vaz")));
    ASSERT_TRUE(w.AddFile(NamedEntry(u"old.bin"), Text("older method"), 12));
    ASSERT_TRUE(w.Finish());
  }
}

TEST(ExtractSeedCorpus, DISABLED_WriteExtractSeedCorpus) { WriteSeeds(kCorpus); }

TEST(ExtractSeedCorpus, SeedsAreSmallArchivesThatExtract) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus";
  int seeds = 0;
  for (auto& e : fs::directory_iterator(kCorpus)) {
    SCOPED_TRACE(e.path().string());
    EXPECT_LT(fs::file_size(e.path()), 4096u);
    TempFolder out;
    ScriptedRun run;
    AesTestCipher cipher("fuzz");
    ScriptedRun::passwordAnswers = {"fuzz"};
    std::string core = e.path().string();
    for (char& c : core)
      if (c == '/') c = '\\';
    RunResult r = RunExtractor(core, out.Path());
    // Warnings, damaged or refused entries are what some seeds are for; a
    // fatal error or an open failure is not.
    EXPECT_NE(r.code, 2);
    EXPECT_NE(r.code, 6);
    EXPECT_GT(r.CountPrefix("I:Extracting"), 0);
    seeds++;
  }
  EXPECT_GE(seeds, 5);
}

}  // namespace
#endif
