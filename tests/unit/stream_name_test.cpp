// The check of stored stream names: only a plain ":name" or ":name:type" may
// be appended to an extracted file's name.
#include <gtest/gtest.h>

#include <string>

#include "extract/metadata.h"

namespace {

struct StreamNameCase {
  std::u16string name;
  bool plain;
};

class StreamNames : public ::testing::TestWithParam<StreamNameCase> {};

TEST_P(StreamNames, OnlyPlainNamesPass) {
  const StreamNameCase& c = GetParam();
  EXPECT_EQ(IsPlainStreamName(c.name.c_str(), int(c.name.size())), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamNames,
    ::testing::Values(StreamNameCase{u":name", true}, StreamNameCase{u":name:$DATA", true},
                      StreamNameCase{u":Zone.Identifier:$DATA", true}, StreamNameCase{u":a", true},
                      StreamNameCase{u":caf\u00e9 \u0416", true},
                      // Empty, or not a stream at all.
                      StreamNameCase{u"", false}, StreamNameCase{u":", false}, StreamNameCase{u"name", false},
                      StreamNameCase{u"\\name", false},
                      // Path syntax after the file name.
                      StreamNameCase{u":..\\..\\evil.txt", false}, StreamNameCase{u":a/b", false},
                      StreamNameCase{u"\\..\\x", false}, StreamNameCase{u":a\\", false},
                      // ':' where none belongs.
                      StreamNameCase{u"::$DATA", false}, StreamNameCase{u":name:", false},
                      StreamNameCase{u":a:b:c", false}, StreamNameCase{u"::", false},
                      // Characters a name may not hold.
                      StreamNameCase{u":a\u0001", false}, StreamNameCase{u":tab\there", false},
                      StreamNameCase{u":a<b", false}, StreamNameCase{u":a>b", false}, StreamNameCase{u":a|b", false},
                      StreamNameCase{u":a\"b", false}, StreamNameCase{u":a?", false}, StreamNameCase{u":*", false}));

TEST(StreamNames, UnitCountAndEmbeddedZeroEndTheName) {
  const char16_t stored[] = u":name\\evil";
  // Only the first five units count: ":name".
  EXPECT_TRUE(IsPlainStreamName(stored, 5));
  EXPECT_FALSE(IsPlainStreamName(stored, 10));
  const char16_t withZero[] = {':', 'a', 0, '\\', 'x'};
  EXPECT_TRUE(IsPlainStreamName(withZero, 5));
  EXPECT_FALSE(IsPlainStreamName(withZero, 1));
  EXPECT_FALSE(IsPlainStreamName(stored, 0));
}

}  // namespace
