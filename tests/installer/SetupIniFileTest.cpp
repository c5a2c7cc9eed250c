/*
 * Checks how settings text is split into sections and name=value lines, and when string and switch
 * reads give the caller's default instead of what is written.
 */
#include "installer/SetupIniFile.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

using Lines = std::vector<TSetupIniFile::TLine>;

TEST(SetupIniFile, ReadsSectionsAndValuesWhateverTheLineEndsAndCase) {
  // The text mixes CRLF, LF and a lone CR, starts with a UTF-8 byte order mark and has spaces
  // around a section name, a key and a value.
  const TSetupIniFile ini(
      "\xEF\xBB\xBF; a comment\r\n[Setup]\r\n  ProductName = Zarvex Orbita \r\nDefaultFolder=Zarvex Orbita %d\n"
      "no equals sign here\r[components]\rProgram=$ProgramFolder\r\n\r\n[ Setup ]\nProductName=Second\nSuffix=\n");
  EXPECT_EQ(ini.ReadString("setup", "PRODUCTNAME"), "Zarvex Orbita");  // the first line of that name
  EXPECT_EQ(ini.ReadString("Setup", "DefaultFolder"), "Zarvex Orbita %d");
  EXPECT_EQ(ini.ReadString("Setup", "Suffix", "default"), "");  // present but empty
  EXPECT_EQ(ini.ReadString("Setup", "Missing", "default"), "default");
  EXPECT_EQ(ini.ReadString("Missing", "ProductName", "default"), "default");
  EXPECT_EQ(ini.ReadSection("COMPONENTS"), (Lines{{"Program", "$ProgramFolder"}}));
  // A section written twice reads as one, in file order.
  EXPECT_EQ(ini.ReadSection("Setup"), (Lines{{"ProductName", "Zarvex Orbita"}, {"DefaultFolder", "Zarvex Orbita %d"},
                                             {"ProductName", "Second"}, {"Suffix", ""}}));
  // Three lines from the two Setup sections' names, one more for the empty Suffix and one for
  // Program; the comment and the line without an equals sign are dropped.
  EXPECT_EQ(ini.AllLines().size(), 5u);
}

TEST(SetupIniFile, ReadsSwitchesAsNumbersOrWords) {
  const TSetupIniFile ini("[Pages]\nA=1\nB=0\nC=yes\nD=No\nE=TRUE\nF=false\nG=7\nH=maybe\nI=\nJ=1x\n");
  const struct {
    const char* name;
    bool fallback;
    bool expected;
  } cases[] = {{"A", false, true}, {"B", true, false}, {"C", false, true},  {"D", true, false},
               {"E", false, true}, {"F", true, false}, {"G", false, true},  {"H", true, true},
               {"H", false, false}, {"I", true, true}, {"J", false, false}, {"Missing", true, true}};
  // Nonzero numbers count as true, while "maybe", an empty value and "1x" are not switches and
  // give the fallback; H is read with both fallbacks to show that.
  for (const auto& c : cases) EXPECT_EQ(ini.ReadBool("pages", c.name, c.fallback), c.expected) << c.name;
}

}  // namespace
}  // namespace zv
