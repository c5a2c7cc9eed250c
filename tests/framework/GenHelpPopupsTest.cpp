/*
 * Checks the table of popup help texts: lookup by number, the byte layout, the refusal of damaged
 * data, loading from a file and the table built into the program. A table is a mark of four
 * letters, a version, a count, then the numbers of all topics and after them the texts, each led
 * by its length. A load either takes over the whole table or raises an error and leaves the
 * previous one in place.
 */
#include "framework/GenHelpPopups.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Gives the four bytes of a number, lowest first: 1 becomes 01 00 00 00 and -3 becomes FD FF FF
// FF.
std::string Int32(std::int32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
  return s;
}

TEST(TPopupHelpTopics, GivesTextsByIdAndTheFirstOfDuplicatesWins) {
  TPopupHelpTopics topics;
  topics.LoadFromBytes(EncodePopupTopics({-2, 4621, 7, 4621}, {"patterns", "first", "seven\r\nlines", "second"}));
  // Count includes both entries numbered 4621, although Find reaches only the first.
  EXPECT_EQ(topics.Count(), 4u);
  EXPECT_EQ(topics.Find(4621), "first");
  EXPECT_EQ(topics.Find(7), "seven\r\nlines");
  EXPECT_EQ(topics.Find(-2), "patterns");
  EXPECT_EQ(topics.Find(8), "");
}

TEST(TPopupHelpTopics, ReadsTheLayoutByteForByte) {
  // Written by hand so that the reader is not only checked against its own writer.
  const std::string bytes = std::string("ZVPH") + Int32(1) + Int32(2) + Int32(10) + Int32(-3) + Int32(2) + "ab" +
                            Int32(0);
  std::istringstream stream(bytes);
  TPopupHelpTopics topics;
  topics.LoadFromStream(stream);
  EXPECT_EQ(topics.Find(10), "ab");
  EXPECT_EQ(topics.Find(-3), "");
  EXPECT_EQ(topics.Count(), 2u);
  EXPECT_EQ(EncodePopupTopics({10, -3}, {"ab", ""}), bytes);
}

TEST(TPopupHelpTopics, RefusesDamagedAndTruncatedTablesWithoutLargeAllocations) {
  const std::string good = EncodePopupTopics({1, 2}, {"one", "two"});
  // Holds only mark and version, so a case can add a count and records of its own choice. The
  // count 2^30 promises 4 GiB of topic numbers but brings just one, so it must be compared with
  // the remaining bytes before memory is reserved.
  const std::string header = std::string("ZVPH") + Int32(1);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", "ZVPH"},
      {"wrong magic case", "zvph" + good.substr(4)},
      {"version 2", std::string("ZVPH") + Int32(2) + good.substr(8)},
      {"version 0", std::string("ZVPH") + Int32(0) + good.substr(8)},
      {"count -1", header + Int32(-1)},
      {"count 2^30", header + Int32(1 << 30) + Int32(1)},
      {"ids past the end", header + Int32(3) + Int32(1) + Int32(2)},
      {"length -5", header + Int32(1) + Int32(1) + Int32(-5) + "abc"},
      {"length past the end", header + Int32(1) + Int32(1) + Int32(4) + "abc"},
      {"record length cut", header + Int32(1) + Int32(1) + "\x01\x00"},
      {"record missing", header + Int32(1) + Int32(1)},
      {"truncated by one byte", good.substr(0, good.size() - 1)},
  };
  for (const auto& c : cases) {
    TPopupHelpTopics topics;
    // A valid table is loaded first, so the last check can show that the failed load did not touch
    // it.
    topics.LoadFromBytes(EncodePopupTopics({5}, {"kept"}));
    try {
      topics.LoadFromBytes(c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EPopupHelpError& error) {
      EXPECT_STREQ(error.what(), "Invalid popup help file") << c.what;
    }
    EXPECT_EQ(topics.Find(5), "kept") << c.what << ": a refused table must leave the old one";
  }
}

TEST(TPopupHelpTopics, EveryPrefixOfAGoodTableIsRefused) {
  const std::string good = EncodePopupTopics({1, 2, 3}, {"one", "", "three"});
  // Starts with no bytes at all and stops one byte short of the full table, which would be
  // accepted.
  for (std::size_t n = 0; n < good.size(); ++n) {
    TPopupHelpTopics topics;
    EXPECT_THROW(topics.LoadFromBytes(good.substr(0, n)), EPopupHelpError) << n << " bytes";
  }
}

TEST(TPopupHelpTopics, LoadsFromAFileAndReportsAMissingOne) {
  const test::TempFolder folder;
  const std::string name = folder / "popup-topics-test.pht";
  {
    // Binary mode keeps the bytes unchanged, and the block closes the file so that everything is
    // written before it is loaded.
    std::ofstream out(name, std::ios::binary);
    out << EncodePopupTopics({42}, {"from a file"});
  }
  TPopupHelpTopics topics;
  topics.LoadFromFile(name);
  EXPECT_EQ(topics.Find(42), "from a file");
  std::remove(name.c_str());
  EXPECT_THROW(topics.LoadFromFile(name), Exception);
}

TEST(TPopupHelpTopics, TheBuiltInTableCarriesTheCrossReferencePatterns) {
  TPopupHelpTopics topics;
  // The built-in text holds the two pattern lines from which the links to the help index are
  // recognised.
  topics.LoadFromBytes(HelpPopupTopicsResource());
  EXPECT_EQ(topics.Find(PopupKeywordPatternsTopic),
            "See '$KEYWORD' in the help index.\r\nSee also '$KEYWORD' in the help index.");
}

}  // namespace
}  // namespace zv
