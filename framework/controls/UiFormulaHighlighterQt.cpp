/*
 * Colours formula text in a Qt document and expands template words at the caret. A scanner splits
 * each line, as UTF-8, into tokens, and an offset table maps their byte positions back to Qt's
 * UTF-16 positions. The formats come from a table indexed by token kind, built from the scanner's
 * attributes and the palette, so a change to either rebuilds the table before the text is
 * highlighted again. The block state carries the scanner's range from one line to the next.
 */
#include "framework/controls/UiFormulaHighlighterQt.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/controls/AdvGraphics.h"

namespace zv {
namespace {

// Relative luminance, from 0 for black to 1 for white. The channels are made linear first, since
// sRGB values are gamma encoded, and green weighs most because the eye is most sensitive to it.
double Luminance(const QColor& colour) {
  auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// What text needs against its background to be read with ease.
constexpr double ReadableContrast = 4.5;

// Ranges from 1 for equal colours to 21 for black and white (1.05 / 0.05); the order of the
// arguments does not matter.
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The UTF-8 bytes of a line and, for each byte offset (and the end), its offset in the line's UTF-16
// text. A lone surrogate becomes the replacement character.
void LineToUtf8(const QString& text, std::string& bytes, std::vector<int>& offsets) {
  // For "aé" the bytes are 61 C3 A9 and the offsets 0, 1, 1, 2: both bytes of "é" point at its one
  // UTF-16 unit, and the last entry is the end.
  bytes.clear();
  offsets.clear();
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size;) {
    char32_t code = text[i].unicode();
    qsizetype units = 1;
    if (QChar::isHighSurrogate(code) && i + 1 < size && text[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text[i], text[i + 1]);
      units = 2;
    } else if (QChar::isSurrogate(code)) {
      // The replacement takes three bytes but still stands for one unit, so later offsets stay
      // right.
      code = 0xFFFD;
    }
    char encoded[4];
    int length = 0;
    if (code < 0x80) {
      encoded[length++] = static_cast<char>(code);
    } else if (code < 0x800) {
      encoded[length++] = static_cast<char>(0xC0 | (code >> 6));
      encoded[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      encoded[length++] = static_cast<char>(0xE0 | (code >> 12));
      encoded[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      encoded[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      encoded[length++] = static_cast<char>(0xF0 | (code >> 18));
      encoded[length++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      encoded[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      encoded[length++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    for (int b = 0; b < length; ++b) {
      bytes += encoded[b];
      offsets.push_back(static_cast<int>(i));
    }
    i += units;
  }
  // A token that reaches the end of the line looks up its end here; an empty line has this entry
  // alone.
  offsets.push_back(static_cast<int>(size));
}

}  // namespace

// Keeps a colour that is readable already; otherwise only its lightness moves, in steps of 0.01,
// until the contrast suffices. A hundred steps span the whole range, and the better of white and
// black reaches about 4.58 on even the least favourable opaque background, so 4.5 can be met.
QColor ReadableColor(const QColor& foreground, const QColor& background) {
  if (Contrast(foreground, background) >= ReadableContrast) return foreground;
  // Towards white or black, whichever stands out more from this background (white text on red
  // would never get there).
  const bool lighten = Contrast(Qt::white, background) >= Contrast(Qt::black, background);
  float hue = 0, saturation = 0, lightness = 0, alpha = 0;
  foreground.getHslF(&hue, &saturation, &lightness, &alpha);
  QColor result = foreground;
  for (int step = 0; step < 100 && Contrast(result, background) < ReadableContrast; ++step) {
    lightness = std::clamp(lightness + (lighten ? 0.01f : -0.01f), 0.0f, 1.0f);
    // Measured as it is drawn, eight bits a channel.
    result = QColor::fromRgba(QColor::fromHslF(hue, saturation, lightness, alpha).rgba());
  }
  return result;
}

// No editor is watched here, so later palette changes arrive only through SetPalette.
TFormulaSyntaxHighlighter::TFormulaSyntaxHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), FPalette(QApplication::palette()) {
  FScanner.OnChange = [this](TObject* sender) { ScannerChanged(sender); };
  MakeFormats();
}

TFormulaSyntaxHighlighter::TFormulaSyntaxHighlighter(QPlainTextEdit* editor)
    : QSyntaxHighlighter(editor->document()), FPalette(editor->palette()), FEditor(editor) {
  FScanner.OnChange = [this](TObject* sender) { ScannerChanged(sender); };
  editor->installEventFilter(this);
  MakeFormats();
}

// The handler captures this object, so it is removed before the members are torn down.
TFormulaSyntaxHighlighter::~TFormulaSyntaxHighlighter() { FScanner.OnChange = {}; }

void TFormulaSyntaxHighlighter::ScannerChanged(TObject*) {
  // highlightBlock only reads the table, so it must be rebuilt before the text is highlighted
  // again.
  MakeFormats();
  rehighlight();
}

void TFormulaSyntaxHighlighter::SetPalette(const QPalette& palette) {
  FPalette = palette;
  MakeFormats();
  rehighlight();
}

bool TFormulaSyntaxHighlighter::eventFilter(QObject* watched, QEvent* event) {
  // Enabling counts as well as the palette, because MakeFormats picks other colours for a disabled
  // editor. The event is still passed on.
  if (watched == FEditor && (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange))
    SetPalette(FEditor->palette());
  return QSyntaxHighlighter::eventFilter(watched, event);
}

QTextCharFormat TFormulaSyntaxHighlighter::TokenFormat(int kind) const {
  if (kind < 0 || kind >= HighlighterAttributeCount) return QTextCharFormat();
  return FFormats[static_cast<size_t>(kind)];
}

void TFormulaSyntaxHighlighter::MakeFormats() {
  const QColor base = FPalette.color(QPalette::Base);
  // A disabled editor shows its text in the disabled colour, with the styles only.
  const bool disabled = FEditor && !FEditor->isEnabled();
  for (int kind = 0; kind < HighlighterAttributeCount; ++kind) {
    const TSynHighlighterAttributes* attribute = FScanner.Attributes().GetAttribute(kind);
    QTextCharFormat format;
    format.setFontWeight(attribute->Style & fsBold ? QFont::Bold : QFont::Normal);
    format.setFontItalic((attribute->Style & fsItalic) != 0);
    format.setFontUnderline((attribute->Style & fsUnderline) != 0);
    format.setFontStrikeOut((attribute->Style & fsStrikeOut) != 0);
    // The window colour stays unset, so selection and the current line show through.
    if (disabled) {
      format.setForeground(FPalette.color(QPalette::Disabled, QPalette::Text));
      FFormats[static_cast<size_t>(kind)] = format;
      continue;
    }
    QColor background = base;
    if (attribute->Background != clWindow) {
      // From here the contrast is measured against the attribute's own background instead of the
      // editor's base colour.
      background = ColorValueToQColor(attribute->Background, FPalette);
      format.setBackground(background);
    }
    // The palette's own colours, too, may meet a background of the attribute's.
    format.setForeground(ReadableColor(ColorValueToQColor(attribute->Foreground, FPalette), background));
    FFormats[static_cast<size_t>(kind)] = format;
  }
}

void TFormulaSyntaxHighlighter::highlightBlock(const QString& text) {
  std::string bytes;
  std::vector<int> offsets;
  LineToUtf8(text, bytes, offsets);
  // The first line has no predecessor and gets -1 from Qt, which becomes range 0. The range is set
  // before the line so that scanning starts from it.
  FScanner.SetRange(std::max(0, previousBlockState()));
  for (FScanner.SetLine(bytes, currentBlock().blockNumber()); !FScanner.GetEol(); FScanner.Next()) {
    const int start = offsets[static_cast<size_t>(FScanner.GetTokenPos())];
    // One past the token's last byte; with "aé", a token at byte 1 of length 2 runs from offset 1
    // to 2, so one character is formatted.
    const int end = offsets[static_cast<size_t>(FScanner.GetTokenPos() + FScanner.GetTokenLength())];
    setFormat(start, end - start, FFormats[static_cast<size_t>(FScanner.GetTokenKind())]);
  }
  // When this differs from the block's earlier state, Qt highlights the next block too, so a
  // change of range spreads down the text.
  setCurrentBlockState(FScanner.GetRange());
}

// Replaces the word that ends at the caret with its template, indented like the line. Returns
// false, with the text and caret untouched, when there is no word or no template for it.
bool CompleteEditorTemplate(QPlainTextEdit& editor, const TEditorTemplateList& templates) {
  QTextCursor cursor = editor.textCursor();
  const QTextBlock block = cursor.block();
  const QString line = block.text();
  const int column = cursor.positionInBlock();
  // The word is ASCII, so its bytes and characters count the same.
  const std::string before = line.left(column).toStdString();
  const std::string word = before.substr(TemplateWordStart(before, before.size()));
  if (word.empty()) return false;
  const std::string text = templates.FindTemplate(word);
  if (text.empty()) return false;
  const TExpandedTemplate expanded = ExpandEditorTemplate(text, LineIndentation(line.toStdString()));
  // A two-letter word ending at column 6 starts at column 4 of its block.
  const int wordStart = block.position() + column - static_cast<int>(word.size());
  // Removing the word and inserting the template form a single undo step.
  cursor.beginEditBlock();
  cursor.setPosition(wordStart);
  cursor.setPosition(block.position() + column, QTextCursor::KeepAnchor);
  cursor.insertText(QString::fromStdString(expanded.Text));
  cursor.endEditBlock();
  // Caret counts UTF-8 bytes while the cursor counts UTF-16 units, so the text before it is
  // converted and measured: "é(" is three bytes but two positions.
  cursor.setPosition(wordStart + static_cast<int>(QString::fromStdString(expanded.Text.substr(0, expanded.Caret)).size()));
  editor.setTextCursor(cursor);
  return true;
}

}  // namespace zv
