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
#include "support/archive_builder.h"
#include "support/extract_fixtures.h"
#include "support/given_encoder.h"

namespace fs = std::filesystem;

namespace {

// Points into the source tree, so the writing test changes the committed seeds themselves.
const fs::path kCorpus = fs::path(VAZ_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "extract";

void WriteSeeds(const fs::path& to) {
  fs::create_directories(to);
  auto path = [&](const char* name) { return (to / name).string(); };
  EntryInfo utf8 = EntryWithNameForm(u"\u65e5\u672c.txt", NameForm::kUtf8);
  utf8.attributes = 0x21;
  ASSERT_TRUE(ArchiveBuilder(path("stored.vaz"))
                  .Folder(u"docs")
                  .File(u"docs\\readme.txt", "read me\n")
                  .File(EntryWithNameForm(u"caf\u00e9\\\u0416.txt", NameForm::kCompact), "wide")
                  .File(utf8, "utf8")
                  .Write());
  {
    WriterOptions o;
    o.solid = true;
    ASSERT_TRUE(ArchiveBuilder(path("solid.vaz"), o)
                    .File(u"one.txt", "one one one")
                    .File(u"__vaz_hidden", "hidden")
                    .File(FlaggedEntry(u"v.txt;3", kFileVersion), "v3")
                    .File(u"two.txt", "two")
                    .Write());
  }
  {
    ArchiveBuilder hostile(path("hostile.vaz"));
    for (const char16_t* name : {u"..\\..\\evil.txt", u"C:\\x\\y.txt", u"\\\\server\\share\\f", u"/abs/x",
                                 u"lt<gt:x.txt", u"x:stream", u"....\\x", u"a\\..", u"con"})
      hostile.File(EntryWithNameForm(name, NameForm::kUtf8), "hostile");
    ASSERT_TRUE(hostile.Folder(u"..").Write());
  }
  {
    SubBlockInfo av;
    av.name = "AV";
    ASSERT_TRUE(ArchiveBuilder(path("subblocks.vaz"))
                    .Comment(";The comment\nSilent=1\n")
                    .File(u"f.txt", "file")
                    .Stream(u":s:$DATA", "stream")
                    .Security(std::vector<u8>(20, 1))
                    .SubBlock(av, "signature")
                    .File(u"g.txt", "g")
                    .Write());
  }
  {
    AesTestCipher cipher("fuzz");
    WriterOptions o;
    o.encryptor = &cipher;
    o.saltSeed = 7;
    ASSERT_TRUE(ArchiveBuilder(path("encrypted.vaz"), o).File(u"secret.txt", "secret text").Write());
    o.encryptHeaders = true;
    o.encryptVersion = 29;
    ASSERT_TRUE(ArchiveBuilder(path("headers.vaz"), o).File(u"hidden.txt", "hidden name").Write());
  }
  {
    // The first volume of a set whose entry goes on in the next one.
    TempFolder tmp;
    WriterOptions o;
    o.volumeSize = 600;
    ArchiveBuilder split(FirstVolumeName(NativeName(tmp.Sub("split.vaz")), true), o);
    ASSERT_TRUE(split.File(u"split.bin", std::string(1500, 'v')).Write());
    fs::copy_file(split.Volumes()[0], to / "volume1.vaz", fs::copy_options::overwrite_existing);
  }
  {
    GivenEncoder encoder;  // the entry's bytes as method 0x33 of version 20
    encoder.method = 0x33;
    encoder.version = 20;
    WriterOptions o;
    o.encoder = &encoder;
    ASSERT_TRUE(ArchiveBuilder(path("method.vaz"), o).File(u"old.bin", "older method").Write());
  }
}

TEST(ExtractSeedCorpus, DISABLED_WriteExtractSeedCorpus) { WriteSeeds(kCorpus); }

TEST(ExtractSeedCorpus, SeedsAreSmallArchivesThatExtract) {
  // A source tree without the corpus skips the test instead of failing it.
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus";
  int seeds = 0;
  for (auto& e : fs::directory_iterator(kCorpus)) {
    SCOPED_TRACE(e.path().string());
    EXPECT_LT(fs::file_size(e.path()), 4096u);
    // A new folder for each seed, so files from one archive cannot meet those of the next.
    TempFolder out;
    ScriptedRun run;
    AesTestCipher cipher("fuzz");
    ScriptedRun::passwordAnswers = {"fuzz"};
    std::string core = e.path().string();
    // The extractor is given the path with backslashes, as in the other tests' names, so the
    // host's separators are replaced.
    for (char& c : core)
      if (c == '/') c = '\\';
    RunResult r = RunExtractor(core, out.Path());
    // Warnings, damaged or refused entries are what some seeds are for; a
    // fatal error or an open failure is not.
    EXPECT_NE(r.code, 2);
    EXPECT_NE(r.code, 6);
    // Shows that the walk got as far as an entry; an archive given up at its start could pass the
    // two code checks.
    EXPECT_GT(r.CountPrefix("I:Extracting"), 0);
    seeds++;
  }
  // Guards against a corpus that is nearly empty, where the loop would pass without checking much.
  // The writer makes eight, so a few may be dropped.
  EXPECT_GE(seeds, 5);
}

}  // namespace
#endif
