/*
 * Tests syntax colouring of formula text in a QTextDocument, and the editor command that expands a
 * word into a template. The fixture gives each token kind its own colour, so a test can edit the
 * text and then work back from the format in a line's layout to the kind. Other tests replace
 * those colours with the defaults and check how they adapt to light, dark and disabled palettes,
 * partly by a contrast formula computed here. The last two work on a real editor instead of a bare
 * document.
 */
#include "framework/controls/UiFormulaHighlighterQt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "tests/support/TestApplication.h"

namespace zv {
namespace {

class FormulaHighlighterTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::EnsureBareApplication();
    // A document reports its changes once it has a layout, as every document an editor shows does.
    (void)document.documentLayout();
    highlighter = std::make_unique<TFormulaSyntaxHighlighter>(&document);
    // One dark colour per kind, so a format tells its kind on a white background.
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    highlighter->SetPalette(light);
    TSynZarvexOrbitaAttributes distinct;
    for (int kind = 0; kind < HighlighterAttributeCount; ++kind) {
      // Kind 3 gets 24, kind 4 gets 32; the lookup by format in KindAt depends on these values
      // being distinct.
      distinct.GetAttribute(kind)->Foreground = static_cast<std::uint32_t>(8 * kind);
      distinct.GetAttribute(kind)->Background = clWindow;
    }
    highlighter->AssignAttributes(distinct);
    // The highlighter starts with a queued first pass; edits before it are left to that pass.
    QCoreApplication::processEvents();
  }
  // The token kind at a line and column (UTF-16), -1 when the place has no format.
  int KindAt(int line, int column) {
    const QTextBlock block = document.findBlockByNumber(line);
    // Reads the ranges the highlighter put into the layout; the document's own character formats
    // do not hold them. A range is half open: start 2 and length 3 cover columns 2 to 4.
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
      if (column >= range.start && column < range.start + range.length) {
        for (int kind = 0; kind < HighlighterAttributeCount; ++kind)
          if (highlighter->TokenFormat(kind) == range.format) return kind;
        // A format that matches no kind is kept apart from no format at all, so a failed check
        // shows which of the two happened.
        return -2;
      }
    return -1;
  }
  // Replaces a whole line as typing would.
  void Retype(int line, const QString& text) {
    // The cursor starts at the beginning of the line, so moving with the anchor kept selects its
    // text but not the line break. The insertion replaces that selection, and the numbers of the
    // other lines stay valid.
    QTextCursor cursor(document.findBlockByNumber(line));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
  }

  // Members are destroyed in reverse order, so the highlighter goes before the document it works
  // on.
  QTextDocument document;
  std::unique_ptr<TFormulaSyntaxHighlighter> highlighter;
};

TEST_F(FormulaHighlighterTest, RetypingALineHighlightsTheFollowingLinesAgain) {
  document.setPlainText("Spiral {\ninit:\n  s = \"a\"\n  z = 0\n  w = 1\n}\nafter");
  EXPECT_EQ(KindAt(0, 0), htkEntry);
  EXPECT_EQ(KindAt(1, 0), htkLabel);
  EXPECT_EQ(KindAt(3, 2), htkIdentifier);
  EXPECT_EQ(KindAt(6, 0), htkComment);
  // A string continued past its line end makes the next line string.
  Retype(2, "  s = \"a \\");
  EXPECT_EQ(KindAt(3, 2), htkString);
  EXPECT_EQ(KindAt(4, 2), htkIdentifier) << "the string ended at the quote-less line's end";
  // Compressed data after "::" colours every line up to the closing brace.
  Retype(2, "::eJzLSM3JyVcozy");
  EXPECT_EQ(KindAt(2, 0), htkSymbol);
  EXPECT_EQ(KindAt(3, 2), htkIdentifier);
  // Column 4 of this line is the equals sign. As data it has the same kind as the letters around
  // it, and it becomes a symbol again once the data is gone.
  EXPECT_EQ(KindAt(4, 4), htkIdentifier);
  EXPECT_EQ(KindAt(5, 0), htkSymbol);
  EXPECT_EQ(KindAt(6, 0), htkComment);
  Retype(2, "  s = 2");
  EXPECT_EQ(KindAt(2, 6), htkNumber);
  EXPECT_EQ(KindAt(4, 4), htkSymbol) << "plain code again after the data is gone";
  // Breaking the header turns the whole entry into text outside entries.
  Retype(0, "Spiral");
  // Without the brace no entry opens, so even the label line is now outside text.
  EXPECT_EQ(KindAt(1, 0), htkComment);
  EXPECT_EQ(KindAt(6, 0), htkComment);
}

TEST_F(FormulaHighlighterTest, CharactersOutsideAsciiAreOneInvalidTokenAndSpoilNothing) {
  // Columns count UTF-16 units, not bytes: the two-byte sequence takes column 0 and the four-byte
  // one columns 4 and 5, which puts the x at column 7.
  document.setPlainText(QString::fromUtf8("A {\n\xC3\xA9 = \xF0\x9F\x98\x80 x\ny = 1\n}"));
  EXPECT_EQ(KindAt(1, 0), htkInvalid);
  EXPECT_EQ(KindAt(1, 2), htkSymbol);
  EXPECT_EQ(KindAt(1, 4), htkInvalid) << "both halves of a surrogate pair";
  EXPECT_EQ(KindAt(1, 5), htkInvalid);
  EXPECT_EQ(KindAt(1, 7), htkIdentifier);
  EXPECT_EQ(KindAt(2, 0), htkIdentifier);
  EXPECT_EQ(KindAt(2, 4), htkNumber);
}

TEST_F(FormulaHighlighterTest, ParameterModeAndAttributesHighlightAgain) {
  document.setPlainText("A {\nif #pixel\n}");
  EXPECT_EQ(KindAt(1, 0), htkKey);
  highlighter->SetParameterMode(true);
  // No events are processed in between, so the lines must have been highlighted again before
  // SetParameterMode returned.
  EXPECT_EQ(KindAt(1, 0), htkIdentifier);
  EXPECT_EQ(KindAt(1, 3), htkIdentifier);
  TSynZarvexOrbitaAttributes attributes;
  attributes.GetAttribute(htkIdentifier)->Style = fsUnderline;
  highlighter->AssignAttributes(attributes);
  EXPECT_TRUE(highlighter->TokenFormat(htkIdentifier).fontUnderline());
  // KindAt compares with the current formats, so a match means the layout holds the underlined
  // format too, not just the highlighter's table.
  EXPECT_EQ(KindAt(1, 0), htkIdentifier);
}

TEST_F(FormulaHighlighterTest, ColoursResolveAgainstThePaletteAndStayReadable) {
  // The fixture's test colours have to go first, as this test is about the default ones.
  highlighter->AssignAttributes(TSynZarvexOrbitaAttributes());
  QPalette light;
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, Qt::black);
  highlighter->SetPalette(light);
  EXPECT_EQ(highlighter->TokenFormat(htkParameter).foreground().color(), QColor(128, 0, 0));
  EXPECT_EQ(highlighter->TokenFormat(htkKey).foreground().color(), QColor(Qt::black));
  EXPECT_TRUE(highlighter->TokenFormat(htkKey).fontWeight() == QFont::Bold);
  EXPECT_TRUE(highlighter->TokenFormat(htkComment).fontItalic());
  EXPECT_FALSE(highlighter->TokenFormat(htkKey).hasProperty(QTextFormat::BackgroundBrush));
  EXPECT_EQ(highlighter->TokenFormat(htkInvalid).background().color(), QColor(255, 0, 0));

  QPalette dark;
  dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
  highlighter->SetPalette(dark);
  // Keywords have no colour of their own here: they follow the palette's text colour, black before
  // and light grey now.
  EXPECT_EQ(highlighter->TokenFormat(htkKey).foreground().color(), QColor(0xE0, 0xE0, 0xE0));
  const QColor parameter = highlighter->TokenFormat(htkParameter).foreground().color();
  EXPECT_GT(parameter.lightness(), QColor(128, 0, 0).lightness()) << "maroon made lighter on a dark background";
  // Hue 0 is red, so only the lightness was adjusted.
  EXPECT_EQ(parameter.hue(), 0);
  // Yellow on navy has a contrast of about 14.9 to 1, so the colour comes back unchanged.
  EXPECT_EQ(ReadableColor(QColor(255, 255, 0), QColor(0, 0, 128)), QColor(255, 255, 0)) << "enough contrast";
}

// WCAG's contrast ratio from the sRGB relative luminance, computed here on its own.
double WcagContrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](int value) {
      const double v = value / 255.0;
      // The sRGB curve is linear near black and a power function above that.
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. Black and white
  // give 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(FormulaHighlighterTest, EveryDefaultColourReadsAtFourAndAHalfToOneInTheLightAndTheDarkPalette) {
  highlighter->AssignAttributes(TSynZarvexOrbitaAttributes());
  QPalette light;
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, Qt::black);
  QPalette dark;  // the dark palette of the desktops: text on #242424
  dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
  dark.setColor(QPalette::Text, QColor(0xE6, 0xE6, 0xE6));
  for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
    highlighter->SetPalette(palette);
    for (int kind = 0; kind < HighlighterAttributeCount; ++kind) {
      const QTextCharFormat format = highlighter->TokenFormat(kind);
      // A kind with a background of its own is read against that one, the others against the
      // editor's base colour.
      const QColor background = format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color()
                                                                                   : palette.color(QPalette::Base);
      EXPECT_GE(WcagContrast(format.foreground().color(), background), 4.5)
          << name << " palette, kind " << kind << ": " << format.foreground().color().name().toStdString() << " on "
          << background.name().toStdString();
    }
  }
  // The checks below need the dark palette, whichever one the loop used last.
  highlighter->SetPalette(dark);
  const QColor pixel = highlighter->TokenFormat(htkPredefined).foreground().color();
  EXPECT_EQ(pixel.hue(), QColor(0, 128, 0).hue()) << "#pixel stays green";
  // The yellow of invalid text goes dark on its red rather than nowhere.
  const QColor invalid = highlighter->TokenFormat(htkInvalid).foreground().color();
  // On pure red, full yellow reaches only about 3.7 to 1 and even white only 4, so 4.5 can be met
  // by a dark shade alone.
  EXPECT_LT(invalid.lightness(), 128);
  EXPECT_EQ(invalid.hue(), 60);
}

TEST(FormulaHighlighterOnAnEditor, FollowsTheEditorsPaletteAndEnabledState) {
  test::EnsureBareApplication();
  QPlainTextEdit editor;
  QPalette palette = editor.palette();
  palette.setColor(QPalette::Base, Qt::white);
  // Only the disabled group's text colour is set, so the enabled editor is not affected by it.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x99, 0x99, 0x99));
  editor.setPalette(palette);
  TFormulaSyntaxHighlighter highlighter(&editor);
  EXPECT_EQ(highlighter.TokenFormat(htkNumber).foreground().color(), QColor(0, 0, 255));
  editor.setEnabled(false);
  // The highlighter is not called here: it has to notice the editor's change of state itself. A
  // disabled editor shows its tokens in the disabled text colour and drops the red behind invalid
  // text.
  EXPECT_EQ(highlighter.TokenFormat(htkNumber).foreground().color(), QColor(0x99, 0x99, 0x99));
  EXPECT_FALSE(highlighter.TokenFormat(htkInvalid).hasProperty(QTextFormat::BackgroundBrush));
  EXPECT_TRUE(highlighter.TokenFormat(htkComment).fontItalic()) << "styles stay";
  editor.setEnabled(true);
  palette.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
  editor.setPalette(palette);
  // Pure blue on this near-black base has a contrast of only about 2.2 to 1.
  EXPECT_NE(highlighter.TokenFormat(htkNumber).foreground().color(), QColor(0, 0, 255)) << "blue made readable";
}

TEST(EditorTemplateInsertion, TheWordBeforeTheCaretBecomesTheTemplate) {
  test::EnsureBareApplication();
  TEditorTemplateList templates;
  templates.SetDefaults();
  QPlainTextEdit editor;
  editor.setPlainText("\tz = 0\n\tife");
  editor.moveCursor(QTextCursor::End);
  ASSERT_TRUE(CompleteEditorTemplate(editor, templates));
  // Each added line repeats the tab that indents the line with the word.
  EXPECT_EQ(editor.toPlainText(), "\tz = 0\n\tif \n\t  \n\telse\n\t  \n\tendif");
  EXPECT_EQ(editor.textCursor().blockNumber(), 1);
  // The tab, the two letters and the space take positions 0 to 3, so the caret stands at 4, where
  // the condition is typed.
  EXPECT_EQ(editor.textCursor().positionInBlock(), 4) << "after \"if \"";
  editor.undo();
  EXPECT_EQ(editor.toPlainText(), "\tz = 0\n\tife") << "one undo step";

  editor.setPlainText("x = 1 + nothing");
  editor.moveCursor(QTextCursor::End);
  // The word before the caret names no template, so the call reports false and the text stays as
  // it was.
  EXPECT_FALSE(CompleteEditorTemplate(editor, templates));
  EXPECT_EQ(editor.toPlainText(), "x = 1 + nothing");
  editor.setPlainText("y = ");
  editor.moveCursor(QTextCursor::End);
  EXPECT_FALSE(CompleteEditorTemplate(editor, templates)) << "no word before the caret";
}

}  // namespace
}  // namespace zv
