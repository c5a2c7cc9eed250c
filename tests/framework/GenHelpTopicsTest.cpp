/*
 * Checks how help is found: the index link at the end of a popup text, the position of the popup
 * on the screen, the page for a context number or keyword, and the help target of a formula. Popup
 * texts come from TPopupHelpTopics and are matched against patterns parsed by THelpKeywords. A
 * formula's help name is resolved by web address, absolute path or a search through folders, and
 * its extension decides how it is to be opened. The folder tests work on real files in a temporary
 * folder.
 */
#include "framework/GenHelpTopics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

TEST(THelpKeywords, SplitsEachPatternLineAtTheMarker) {
  THelpKeywords keywords;
  // The text before and after the marker go into two lists at the same index. A line without the
  // marker is skipped, and the carriage return does not end up in the suffix.
  keywords.Parse("See '$KEYWORD' in the help index.\r\nno marker here\nSee also '$KEYWORD' in the help index.\r\n");
  ASSERT_EQ(keywords.prefixes.size(), 2u);
  EXPECT_EQ(keywords.prefixes[0], "See '");
  EXPECT_EQ(keywords.suffixes[0], "' in the help index.");
  EXPECT_EQ(keywords.prefixes[1], "See also '");
  EXPECT_EQ(keywords.suffixes[1], "' in the help index.");
}

TEST(GetPopupText, CutsTheIndexLinkFromTheLastSentence) {
  TPopupHelpTopics topics;
  topics.LoadFromBytes(EncodePopupTopics(
      {1, 2, 3, 4, 5, 6, 7, 8},
      {"The Open button opens files. See 'browsers' in the help index.",
       "  Colours.\r\nSee also 'gradients' in the help index.\r\n",
       "See also 'gradients' in the help index. A further sentence.",
       "Only one sentence.",
       "Text. See ' in the help index.",
       "Text. Look up 'x' elsewhere.",
       "Two.\tSee 'a.b' in the help index.",
       "Text. see 'lower' in the help index."}));
  THelpKeywords keywords;
  // There is no topic 0, so Find adds an empty text here and only the two patterns written out
  // count.
  keywords.Parse(std::string(topics.Find(0)) + "See '$KEYWORD' in the help index.\nSee also '$KEYWORD' in the help index.");
  // The link is taken only from the last sentence, and only if both prefix and suffix fit. In
  // topic 1 "browsers" is left between "See '" and the rest of the pattern, and the sentence is
  // cut. In topic 3 the fitting sentence comes first, so the text stays whole.
  const struct {
    std::int32_t id;
    const char* text;
    const char* link;
  } cases[] = {
      {1, "The Open button opens files.", "browsers"},
      {2, "Colours.", "gradients"},
      {3, "See also 'gradients' in the help index. A further sentence.", "unchanged"},
      {4, "Only one sentence.", "unchanged"},
      {5, "Text. See ' in the help index.", "unchanged"},  // prefix and suffix would overlap
      {6, "Text. Look up 'x' elsewhere.", "unchanged"},
      {7, "Two.", "a.b"},
      {8, "Text. see 'lower' in the help index.", "unchanged"},  // patterns compare with case
      {99, "", "unchanged"},
  };
  for (const auto& c : cases) {
    // The start values show which results are written: the text is replaced even for the unknown
    // topic 99, while the link is left alone when none is found.
    std::string text = "stale", link = "unchanged";
    GetPopupText(topics, keywords, c.id, text, link);
    EXPECT_EQ(text, c.text) << "topic " << c.id;
    EXPECT_EQ(link, c.link) << "topic " << c.id;
  }
}

TEST(PlacePopup, KeepsAPopupInsideItsMonitorAndShiftsOneThatLeavesIt) {
  const std::vector<TScreenRect> monitors = {{0, 0, 1000, 800}, {1000, 0, 2000, 800}};
  // The cursor picks the monitor, then the popup is shifted without changing its size. Reaching
  // 1100 on a monitor that ends at 1000, it moves 100 to the left. If it is larger than the
  // monitor, the right and bottom edges win: -50 to 1150 becomes -200 to 1000.
  const struct {
    const char* what;
    TScreenRect popup;
    int cursorX;
    TScreenRect expected;
  } cases[] = {
      {"inside", {100, 100, 300, 200}, 150, {100, 100, 300, 200}},
      {"past the right edge", {900, 100, 1100, 200}, 950, {800, 100, 1000, 200}},
      {"left of the second monitor", {950, 700, 1150, 900}, 1010, {1000, 600, 1200, 800}},
      {"wider and taller than the monitor", {-50, -50, 1150, 900}, 10, {-200, -150, 1000, 800}},
      {"cursor on no monitor: the last", {100, 100, 300, 200}, 5000, {1000, 100, 1200, 200}},
  };
  for (const auto& c : cases) {
    const TScreenRect r = PlacePopup(c.popup, monitors, c.cursorX, 10);
    EXPECT_EQ(r.left, c.expected.left) << c.what;
    EXPECT_EQ(r.top, c.expected.top) << c.what;
    EXPECT_EQ(r.right, c.expected.right) << c.what;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
  }
}

TEST(THelpContextMap, MapsContextIdsAndKeywordsToPagesInsideTheHelpFolder) {
  THelpContextMap map;
  // A line is a key, a tab and a page; a number is a context, other keys are keywords. Pages must
  // lie inside the help folder, so parent paths, absolute paths and web addresses are dropped,
  // also when the path climbs out midway as in sub/../../x.html.
  map.Parse("# comment\r\n100\teditors.html\r\n-7\tpages/a.html#part\nGradients\tgradients.html\n"
            "200\t../outside.html\n201\t/etc/passwd\n202\thttp://example.org/\n203\tsub/../../x.html\nbroken line\n");
  EXPECT_EQ(map.FindContext(100), "editors.html");
  EXPECT_EQ(map.FindContext(-7), "pages/a.html#part");
  EXPECT_EQ(map.FindKeyword("gradients"), "gradients.html");
  // Keywords are compared without case and without the closing blank.
  EXPECT_EQ(map.FindKeyword("GRADIENTS "), "gradients.html");
  for (std::int32_t refused : {200, 201, 202, 203, 5}) EXPECT_EQ(map.FindContext(refused), "") << refused;
}

class ResolveFormulaHelpTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = folder.Path();
    for (const char* dir : {"program/docs", "formulas/docs", "helpfolder"}) fs::create_directories(root / dir);
    environment.programFolder = (root / "program").string();
    // The major version replaces the star in a help name, so docs\*.chm is looked up as
    // docs/5.chm.
    environment.majorVersion = 5;
    environment.formulaHelpFolder = [this] { return (root / "helpfolder").string(); };
  }
  void Touch(const fs::path& path) { std::ofstream(path) << "x"; }
  // The formula file itself is not created; its path serves to find the folder beside it.
  std::string Formula() const { return (root / "formulas" / "my.zfm").string(); }

  test::TempFolder folder;
  fs::path root;
  TFormulaHelpEnvironment environment;
};

TEST_F(ResolveFormulaHelpTest, LooksBesideTheProgramThenTheFormulaThenTakesTheHelpFolder) {
  // Nothing exists yet, and still the help folder gives a target: as the last resort it is
  // returned without the file being there. The files are then created from the lowest to the
  // highest rank, so each new one must displace the result before it.
  const TFormulaHelpTarget fromFolder = ResolveFormulaHelp(Formula(), "docs\\*.chm", "t", environment);
  EXPECT_EQ(fromFolder.kind, TFormulaHelpKind::CompiledHelp);
  EXPECT_EQ(fromFolder.location, (root / "helpfolder" / "docs/5.chm").string());
  Touch(root / "formulas/docs/5.chm");
  EXPECT_EQ(ResolveFormulaHelp(Formula(), "docs\\*.chm", "t", environment).location,
            (root / "formulas/docs/5.chm").string());
  Touch(root / "program/docs/5.chm");
  EXPECT_EQ(ResolveFormulaHelp(Formula(), "docs\\*.chm", "t", environment).location,
            (root / "program/docs/5.chm").string());
}

TEST_F(ResolveFormulaHelpTest, FindsAFileWhoseNameDiffersOnlyInCase) {
  Touch(root / "formulas/Notes.PDF");
  const TFormulaHelpTarget target = ResolveFormulaHelp(Formula(), "notes.pdf", "", environment);
  EXPECT_EQ(target.kind, TFormulaHelpKind::Document);
  // The location carries the spelling found on disk, not the one asked for, since a file system
  // that minds case would not open the other.
  EXPECT_EQ(target.location, (root / "formulas/Notes.PDF").string());
}

TEST_F(ResolveFormulaHelpTest, ChoosesByTheExtensionOfTheNameGiven) {
  // None of these files exist, so the kind depends on the name alone. The case of the extension is
  // ignored, and the dot in "dir.v2/readme" belongs to the folder and does not count.
  const struct {
    const char* name;
    TFormulaHelpKind kind;
  } cases[] = {
      {"", TFormulaHelpKind::None},           {"page.HTM", TFormulaHelpKind::LocalPage},
      {"page.html", TFormulaHelpKind::LocalPage}, {"old.hlp", TFormulaHelpKind::WinHelp},
      {"notes.PDF", TFormulaHelpKind::Document}, {"notes.txt", TFormulaHelpKind::Document},
      {"notes.doc", TFormulaHelpKind::Document}, {"notes.rtf", TFormulaHelpKind::None},
      {"noextension", TFormulaHelpKind::None},   {"dir.v2/readme", TFormulaHelpKind::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(ResolveFormulaHelp(Formula(), c.name, "", environment).kind), static_cast<int>(c.kind))
        << c.name;
}

TEST_F(ResolveFormulaHelpTest, WebAddressesAreTakenUnchangedWithoutAFolderSearch) {
  // The scheme is recognised in any case, and the star stays in the address instead of becoming
  // the version.
  for (const char* name : {"HTTP://host/a*.chm", "https://host/a", "HTTPS://host/a", "hTtP://x"}) {
    const TFormulaHelpTarget target = ResolveFormulaHelp(Formula(), name, "top", environment);
    EXPECT_EQ(target.kind, TFormulaHelpKind::WebPage) << name;
    EXPECT_EQ(target.location, name);
    EXPECT_EQ(target.topic, "top");
  }
  // A scheme that only begins with http is no web address, so the name is judged by its extension
  // .html.
  EXPECT_EQ(ResolveFormulaHelp(Formula(), "httpx://host/a.html", "", environment).kind, TFormulaHelpKind::LocalPage);
}

TEST_F(ResolveFormulaHelpTest, AnAbsoluteNameIsUsedUnchanged) {
  const TFormulaHelpTarget target = ResolveFormulaHelp(Formula(), "/opt/help/a*b.html", "x", environment);
  // The star is kept here too; the version is not put into an absolute name.
  EXPECT_EQ(target.location, "/opt/help/a*b.html");
  EXPECT_EQ(target.kind, TFormulaHelpKind::LocalPage);
}

}  // namespace
}  // namespace zv
