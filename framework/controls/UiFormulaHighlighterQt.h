#pragma once
// The formula highlighter on Qt's text documents: each block is one line, scanned by the program's
// scanner with the range of the line before it, so Qt highlights following lines again while their
// range changes. Colours of the attributes resolve against the editor's palette; colours that
// would be hard to read on its background are made lighter or darker, and a disabled editor shows
// its text in the disabled colour.
#include <QPalette>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>

#include "framework/GenEditorTemplates.h"
#include "framework/UiFormulaHighlighter.h"

class QPlainTextEdit;

namespace zv {

class TFormulaSyntaxHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
public:
  // Highlights a document with the application's palette.
  explicit TFormulaSyntaxHighlighter(QTextDocument* document);
  // Highlights an editor's document with the editor's palette, and follows that palette.
  explicit TFormulaSyntaxHighlighter(QPlainTextEdit* editor);
  ~TFormulaSyntaxHighlighter() override;

  TSynZarvexOrbitaSyn& Scanner() { return FScanner; }
  void SetParameterMode(bool on) { FScanner.SetParameterMode(on); }
  void AssignAttributes(const TSynZarvexOrbitaAttributes& attributes) { FScanner.AssignAttributes(attributes); }
  void SetPalette(const QPalette& palette);
  // The format a token kind gets (for tests and previews).
  QTextCharFormat TokenFormat(int kind) const;

protected:
  void highlightBlock(const QString& text) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ScannerChanged(TObject*);
  void MakeFormats();

  TSynZarvexOrbitaSyn FScanner;
  QPalette FPalette;
  QPlainTextEdit* FEditor = nullptr;
  std::array<QTextCharFormat, HighlighterAttributeCount> FFormats;
};

// A foreground colour with readable contrast against the background (4.5:1, as WCAG asks of text): the colour itself when it has
// it, else the same hue made lighter or darker, towards whichever of white and black stands out more.
QColor ReadableColor(const QColor& foreground, const QColor& background);

// The editor's complete-template command: replaces the word before the caret by the template whose
// pattern it is, following the line's indentation, and puts the caret at the template's mark; one
// undo step. False (nothing changed) when no template matches.
bool CompleteEditorTemplate(QPlainTextEdit& editor, const TEditorTemplateList& templates);

}  // namespace zv
