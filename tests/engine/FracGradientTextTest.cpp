/*
 * Checks the text form of a gradient in both directions, the import of 256-line MAP palettes, and
 * the default gradient named in the configuration. Texts go in through ReadText or
 * GradientFromText, or through a TParReader built by hand where its state afterwards matters;
 * results come out as node positions, table entries or rewritten text. Failure cases take a
 * snapshot with TextOf before the bad input and compare it afterwards, because a rejected text or
 * palette must leave the gradient unchanged. Palette tests write their input into a temporary
 * folder first. The last test changes the shared configuration and has to restore it itself.
 */
#include "engine/FracGradientText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/FracGradient.h"
#include "tests/engine/GradientTestSupport.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

using test::EntryAt;
using test::GradientFromText;
using test::NewGradient;
using test::Positions;
using test::ReadText;
using test::TableOf;
using test::TextOf;

// ---- reading

TEST(GradientText, OnlyColoursWithFlag8GiveTheDefaultOpacityNode) {
  auto gradient = NewGradient();
  // Two opacity nodes at 10 and 20 go in first, so the single node at 0 seen below can only come
  // from the flag: the second text has no opacity section.
  ReadText(*gradient, "opacity:\r\n  index=10 opacity=3 index=20 opacity=4");
  ReadText(*gradient, "gradient:\r\n  index=10 color=4278190080", grResetOpacity);
  ASSERT_EQ(gradient->OpacityNodes().Count(), 1);
  EXPECT_EQ(Positions(gradient->OpacityNodes()), std::vector<int32_t>{0});
  EXPECT_EQ(gradient->OpacityNodes().OpacityNodes(0)->GetOpacity(), 255);
  // A node at 10 tells the two outcomes apart: kept opacity stays at 10, whereas the default node
  // would stand at 0.
  ReadText(*gradient, "opacity:\r\n  index=10 opacity=3");
  ReadText(*gradient, "gradient:\r\n  index=10 color=4278190080");
  EXPECT_EQ(Positions(gradient->OpacityNodes()), std::vector<int32_t>{10}) << "without flag 8 the opacity stays";
}

TEST(GradientText, FewerNodesReuseTheFirstOnesAndDropTheRest) {
  auto gradient = GradientFromText(
      "gradient:\r\n  index=0 color=1 index=80 color=2 index=160 color=3 index=240 color=4 index=320 color=5");
  std::vector<TGradientNode*> before;
  // Remembers the addresses of the first three of five nodes. Later reads must refill these
  // objects, so pointers to them stay valid; the last two nodes are dropped, and no pointer to
  // them is kept here.
  for (int i = 0; i < 3; ++i) before.push_back(gradient->ColorNodes().Nodes(i));
  ReadText(*gradient, "gradient:\r\n  index=5 color=4278190080 index=6 color=4278190080 index=7 color=4278190080");
  ASSERT_EQ(gradient->ColorNodes().Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gradient->ColorNodes().Nodes(i), before[static_cast<size_t>(i)]);
  EXPECT_EQ(Positions(gradient->ColorNodes()), (std::vector<int32_t>{5, 6, 7}));
}

TEST(GradientText, OldNamesAndKeysOutsideASectionRead) {
  auto current = GradientFromText(
      "gradient:\r\n  rotation=15 index=10 color=4294901760\r\nopacity:\r\n  rotation=-3 index=30 opacity=7");
  // The older form starts without a section label, so its first keys count as the gradient
  // section. There, position stands for rotation, and alpha for opacity both as label and as key.
  auto old = GradientFromText(
      "  position=15 index=10 color=4294901760\r\nalpha:\r\n  position=-3 index=30 alpha=7");
  EXPECT_EQ(TextOf(*old), TextOf(*current));
  EXPECT_EQ(old->ColorNodes().Rotation(), 15);
  EXPECT_EQ(Positions(old->ColorNodes()), std::vector<int32_t>{10}) << "a rotation read moves no node";
}

TEST(GradientText, AnotherLabelEndsTheGradientAndStaysForTheCaller) {
  auto gradient = NewGradient();
  // Built by hand instead of through ReadText because the reader's place after the call is under
  // test. Reading stops once the foreign label is taken in, with its keys still unread, so a
  // caller can carry on with the next section.
  auto reader = TParReader::CreateFromText(
      "Test {\r\ngradient:\r\n  index=9 color=4278190080\r\nlayer:\r\n  caption=\"x\"\r\n}\r\n");
  gradient->ReadFromPar(*reader, 0);
  EXPECT_EQ(Positions(gradient->ColorNodes()), std::vector<int32_t>{9});
  EXPECT_EQ(reader->GetLabel(), "layer");
  EXPECT_EQ(reader->ReadToken(), "caption");
}

TEST(GradientText, NodesOfOnePositionKeepTheOrderOfTheText) {
  auto gradient =
      GradientFromText("gradient:\r\n  index=50 color=3 index=10 color=1 index=50 color=2 index=-350 color=4");
  ASSERT_EQ(gradient->ColorNodes().Count(), 4);
  // The order is by place, not by raw number: -350 is 50 less 400, so it ranks as equal to 50
  // while keeping its value. Equal places keep text order, which gives the colours 1, 3, 2, 4.
  EXPECT_EQ(Positions(gradient->ColorNodes()), (std::vector<int32_t>{10, 50, 50, -350}));
  EXPECT_EQ(gradient->ColorNodes().ColorNodes(1)->GetColor(), 3u);
  EXPECT_EQ(gradient->ColorNodes().ColorNodes(2)->GetColor(), 2u);
  EXPECT_EQ(gradient->ColorNodes().ColorNodes(3)->GetColor(), 4u);
}

TEST(GradientText, LinkedOpacityTakesTheColourPositions) {
  const std::string text =
      "gradient:\r\n  linked=yes smooth=no index=300 color=4294901760 index=100 color=4278190335\r\n"
      "opacity:\r\n  index=100 opacity=255 index=300 opacity=0";
  auto gradient = GradientFromText(text);
  EXPECT_TRUE(gradient->IsLinked());
  EXPECT_EQ(Positions(gradient->OpacityNodes()), (std::vector<int32_t>{100, 300}));
  // Opacity 0 has to end up at 300. Pairing the lists in text order would put 255 there, since the
  // colours come as 300, 100 and the opacities as 100, 300; both are sorted before they are
  // matched.
  EXPECT_EQ(EntryAt(*gradient, 300) >> 24, 0u);
  const std::string written = TextOf(*gradient);
  EXPECT_NE(written.find("linked=yes"), std::string::npos);
  // Writing, reading and writing again must give the same text, so nothing is lost or altered on
  // the way.
  EXPECT_EQ(TextOf(*GradientFromText(written)), written);
}

TEST(GradientText, ListsWithoutNodesKeepTheirLinksAndRotation) {
  // Linked lists need equal node counts, and zero against zero meets that, so this text is
  // accepted.
  auto gradient = GradientFromText("gradient:\r\n  linked=yes rotation=5\r\nopacity:\r\n  rotation=5");
  EXPECT_TRUE(gradient->IsLinked());
  EXPECT_EQ(gradient->ColorNodes().Count(), 0);
  EXPECT_EQ(gradient->ColorNodes().Rotation(), 5);
  const std::string written = TextOf(*gradient);
  EXPECT_EQ(TextOf(*GradientFromText(written)), written);
}

TEST(GradientText, CommentsComeFromTheKeyOrFromTheEntrysCommentLines) {
  auto gradient = NewGradient();
  // The slash and the line break are the two things the key form has to escape, so the comment
  // contains both.
  gradient->SetComments("First line, 50/50\r\nsecond");
  gradient->SetTitle("Sunset");
  TParWriter lines;
  gradient->WriteToPar(lines, gwColor | gwOpacity | gwTitle | gwCommentLines);
  lines.Finish();
  // 34 characters are 21 for the first comment line with its CR LF, 10 for the second, and 3 of
  // the label that follows: the comments stand before the section.
  EXPECT_EQ(lines.ToString().substr(0, 34), "; First line, 50/50\r\n; second\r\ngra");
  auto fromLines = NewGradient();
  auto reader = TParReader::CreateFromText(lines.GetEntryText("Sunset", false));
  fromLines->ReadFromPar(*reader, grEntryComments);
  EXPECT_EQ(fromLines->GetComments(), "First line, 50/50\r\nsecond");
  EXPECT_EQ(fromLines->GetTitle(), "Sunset");
  auto fromKey = GradientFromText(TextOf(*gradient));
  // In the key form a slash is doubled and a line break becomes /n. Without the doubling, a slash
  // followed by an n in the comment would read back as a line break.
  EXPECT_NE(TextOf(*gradient).find("comments=\"First line, 50//50/nsecond\""), std::string::npos);
  EXPECT_EQ(fromKey->GetComments(), "First line, 50/50\r\nsecond");
}

TEST(GradientText, FlagsClearTheHistoryAndTheModifiedMark) {
  auto gradient = NewGradient();
  // Two changes beforehand give the flags something to clear. One history state remains
  // afterwards, the one just read, not an empty list.
  gradient->ColorNodes().Invert();
  gradient->ColorNodes().Reverse();
  ReadText(*gradient, "gradient:\r\n  index=1 color=4278190080", grClearHistory | grMarkUnmodified);
  EXPECT_EQ(gradient->History().Count(), 1);
  EXPECT_FALSE(gradient->IsModified());
  gradient->ColorNodes().Invert();
  EXPECT_TRUE(gradient->IsModified());
  TParWriter writer;
  gradient->WriteToPar(writer, gwColor | gwMarkUnmodified);
  EXPECT_TRUE(gradient->IsModified()) << "only a text with both sections saves the gradient";
  gradient->WriteToPar(writer, gwColor | gwOpacity | gwMarkUnmodified);
  EXPECT_FALSE(gradient->IsModified());
}

// Broken texts: the reader's error, and the gradient as it was.
struct BrokenText {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits, as
  // GoogleTest requires.
  const char* Name;
  const char* Body;
};

class BrokenGradientText : public ::testing::TestWithParam<BrokenText> {};

TEST_P(BrokenGradientText, RaisesTheReadersErrorAndChangesNothing) {
  auto gradient = NewGradient();
  // Link, selection and comments are moved away from their defaults before the snapshots, so that
  // a failed read which resets any part of them shows up.
  gradient->SetLinked(true);
  gradient->ColorNodes().Nodes(2)->SetSelected(true);
  gradient->SetComments("kept");
  const std::string text = TextOf(*gradient);
  const auto table = TableOf(*gradient);
  const int steps = gradient->History().Count();
  // Cleared last, since the changes above may set the mark; a read that sets it before failing is
  // then caught.
  gradient->SetModified(false);
  EXPECT_THROW(ReadText(*gradient, GetParam().Body), EInvalidParFile);
  EXPECT_EQ(TextOf(*gradient), text);
  EXPECT_EQ(TableOf(*gradient), table);
  EXPECT_EQ(gradient->History().Count(), steps);
  EXPECT_FALSE(gradient->IsModified());
  EXPECT_TRUE(gradient->IsLinked());
}

// Several texts fail only after a good part: ColourInTheOpacitySection has a complete colour
// section first, which must not have been applied when the error comes. The two linked cases cover
// unequal counts in both directions, 2 against 1 and 1 against 2.
INSTANTIATE_TEST_SUITE_P(
    GradientText, BrokenGradientText,
    ::testing::Values(
        BrokenText{"ColourBeforeAnyIndex", "gradient:\r\n  smooth=no color=4278190080 index=3"},
        BrokenText{"OpacityInTheColourSection", "gradient:\r\n  index=3 opacity=4"},
        BrokenText{"ColourInTheOpacitySection", "gradient:\r\n  index=3 color=1\r\nopacity:\r\n  index=3 color=4"},
        BrokenText{"LinkedWithFewerOpacityNodes",
                   "gradient:\r\n  linked=yes index=3 color=1 index=9 color=2\r\nopacity:\r\n  index=3 opacity=4"},
        BrokenText{"LinkedWithMoreOpacityNodes",
                   "gradient:\r\n  linked=yes index=3 color=1\r\nopacity:\r\n  index=3 opacity=4 index=5 opacity=1"},
        BrokenText{"NotAPosition", "gradient:\r\n  index=3 color=1 index=left color=2"},
        BrokenText{"NotAColour", "gradient:\r\n  index=3 color=red"},
        BrokenText{"NotABoolean", "gradient:\r\n  smooth=maybe index=3 color=1"},
        BrokenText{"NotARotation", "gradient:\r\n  rotation=half index=3 color=1"},
        BrokenText{"NoGradientSection", "layer:\r\n  caption=\"x\""},
        BrokenText{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- MAP palettes

class MapPalette : public ::testing::Test {
protected:
  test::TempFolder Folder;

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Folder / name;
    test::WriteFile(path, bytes);
    return path;
  }

public:
  static std::string Lines(int count, const std::string& end, const std::string& line = "10 20 30") {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + end;
    return text;
  }
};

TEST_F(MapPalette, AnyLineEndAndTheSeparatorsOfTheFormatRead) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    TPackedColor colors[256];
    std::string text = "\t 1,2\t3 trailing words" + end + end + "   " + end;
    // One line above, 254 here and the unterminated last one make exactly 256 colours. If either
    // blank line counted, the last colour would fall outside the palette and entry 255 would
    // differ.
    text += Lines(254, end) + "255 0 255";  // the last line without a line end
    ReadMapPalette(Write("any.map", text), colors);
    EXPECT_EQ(colors[0], 0xFF010203u);
    EXPECT_EQ(colors[1], 0xFF0A141Eu) << "blank lines do not count";
    EXPECT_EQ(colors[255], 0xFFFF00FFu);
  }
}

TEST_F(MapPalette, LinesAfterTheFirst256AreNotRead) {
  TPackedColor colors[256];
  ReadMapPalette(Write("long.map", Lines(256, "\n") + "this is no colour\n"), colors);
  EXPECT_EQ(colors[255], 0xFF0A141Eu);
}

TEST_F(MapPalette, ImportMakesLinearNodesThatFollowThePalette) {
  std::string text;
  // Blue falls evenly from 255 to 0 while red jumps between entries 127 and 128. Spread over 0 to
  // 399 these two lie at about 198.7 and 200.3, hence the nodes at 198 and 200; the straight runs
  // on either side need only their end nodes.
  for (int i = 0; i < 256; ++i) text += (i < 128 ? "0 0 " : "255 0 ") + std::to_string(255 - i) + "\n";
  auto gradient = NewGradient();
  // Inverting and linking first shows that the import replaces the link and the modified mark
  // instead of inheriting them.
  gradient->ColorNodes().Invert();
  gradient->SetLinked(true);
  gradient->LoadMapPalette(Write("Hard Step.map", text));
  EXPECT_EQ(Positions(gradient->ColorNodes()), (std::vector<int32_t>{0, 198, 200, 399}))
      << "a node on each side of the step";
  EXPECT_FALSE(gradient->ColorNodes().IsSmooth());
  EXPECT_FALSE(gradient->IsLinked());
  EXPECT_EQ(gradient->OpacityNodes().Count(), 1);
  EXPECT_EQ(gradient->GetTitle(), "Hard Step");
  EXPECT_FALSE(gradient->IsModified());
  EXPECT_TRUE(gradient->ColorNodes().IsActive());

  gradient->LoadMapPalette(Write("flat.map", Lines(256, "\n")));
  EXPECT_EQ(Positions(gradient->ColorNodes()), (std::vector<int32_t>{0, 399})) << "equal colours need two nodes";
}

struct BrokenMap {
  const char* Name;
  std::string Text;
};

// Uses WithParamInterface because MapPalette already derives from Test; TestWithParam would bring
// in a second Test base.
class BrokenMapPalette : public MapPalette, public ::testing::WithParamInterface<BrokenMap> {};

TEST_P(BrokenMapPalette, IsAReadErrorAndChangesNothing) {
  auto gradient = NewGradient();
  const std::string text = TextOf(*gradient);
  try {
    gradient->LoadMapPalette(Write("broken.map", GetParam().Text));
    ADD_FAILURE() << "no error";
  } catch (const EPaletteError& error) {
    EXPECT_EQ(error.Message(), "Error reading MAP palette file");
  }
  EXPECT_EQ(TextOf(*gradient), text);
}

// Nearly every faulty line comes with 255 good ones, so the count is right and only the line
// itself can fail. TenDigits has the value 1 but too long a run of digits. EndsAfterASeparator
// must not take its blue value from the next line.
INSTANTIATE_TEST_SUITE_P(
    GradientText, BrokenMapPalette,
    ::testing::Values(BrokenMap{"Only255Lines", MapPalette::Lines(255, "\n")},
                      BrokenMap{"AValueAbove255", "300 0 0\n" + MapPalette::Lines(255, "\n")},
                      BrokenMap{"ARunOf40Digits", std::string(40, '1') + " 0 0\n" + MapPalette::Lines(255, "\n")},
                      BrokenMap{"TenDigits", "0000000001 0 0\n" + MapPalette::Lines(255, "\n")},
                      BrokenMap{"EndsAfterGreen",
                                MapPalette::Lines(100, "\n") + "1 2\n" + MapPalette::Lines(155, "\n")},
                      BrokenMap{"EndsAfterASeparator", "1 2 \n" + MapPalette::Lines(255, "\n")},
                      BrokenMap{"NoDigitsForGreen", "1 x 3\n" + MapPalette::Lines(255, "\n")},
                      BrokenMap{"Text", "red green blue\n" + MapPalette::Lines(255, "\n")},
                      BrokenMap{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MapPalette, AFileThatCannotBeOpenedIsNamed) {
  auto gradient = NewGradient();
  const std::string missing = Folder / "missing.map";
  const std::string fifo = Folder / "pipe.map";
  // Opening a FIFO for reading normally blocks until a writer appears, so the loader has to refuse
  // it without waiting. The folder is tried because POSIX lets a directory be opened for reading,
  // with only the read failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {missing, Folder.Path(), fifo}) {
    try {
      gradient->LoadMapPalette(name);
      ADD_FAILURE() << name;
    } catch (const EPaletteError& error) {
      EXPECT_EQ(error.Message(), "Could not open MAP palette file '" + name + "'");
    }
  }
}

TEST_F(MapPalette, AnEntryShowsThePaletteAsGradientText) {
  const auto entries = CreatePaletteEntry(Write("My Palette.map", Lines(256, "\r\n")));
  ASSERT_EQ(entries->Count(), 1);
  EXPECT_EQ(entries->GetEntry(0)->GetName(), TitleToIdentifier("My Palette"));
  auto gradient = NewGradient();
  auto reader = TParReader::CreateFromText(entries->GetText());
  gradient->ReadFromPar(*reader, 0);
  EXPECT_EQ(Positions(gradient->ColorNodes()), (std::vector<int32_t>{0, 399}));
  EXPECT_EQ(EntryAt(*gradient, 200), 0xFF0A141Eu);
}

// ---- the configured default gradient

TEST_F(MapPalette, TheConfiguredDefaultGradientIsReadWithItsComments) {
  const std::string file =
      Write("defaults.zgr", "Mine {\r\n; my own\r\ngradient:\r\n  index=77 color=4278190080\r\n}\r\n");
  // Created before the configuration is set, so it can stand for the built-in gradient in the last
  // comparison.
  auto gradient = NewGradient();
  ConfigManager().Gradient->DefaultFile = file;
  ConfigManager().Gradient->DefaultEntry = "Mine";
  TGradient configured;
  EXPECT_EQ(Positions(configured.ColorNodes()), std::vector<int32_t>{77});
  EXPECT_EQ(EntryAt(configured, 300), 0xFF000000u) << "its one node fills the table, not the built-in nodes";
  EXPECT_EQ(configured.GetComments(), "my own");
  EXPECT_EQ(configured.History().Count(), 1);
  EXPECT_FALSE(configured.IsModified());
  // The file still exists and only the entry name is wrong, so the lookup inside the file fails.
  ConfigManager().Gradient->DefaultEntry = "Missing";
  TGradient fallback;
  EXPECT_EQ(TextOf(fallback), TextOf(*gradient)) << "a broken default leaves the built-in one";
  // The configuration outlives this test, and gradients constructed later would read it. The
  // checks above are EXPECT, not ASSERT, so a failed one still reaches this cleanup.
  ConfigManager().Gradient->DefaultFile.clear();
  ConfigManager().Gradient->DefaultEntry.clear();
}

}  // namespace
}  // namespace zv
