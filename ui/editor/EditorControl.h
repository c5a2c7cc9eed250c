#pragma once
// The text control of the formula editor: a plain text edit with a gutter (line numbers on request),
// overwrite mode on the Insert key, auto indent, the smart Home and Tab keys and block indent with a
// selection. The editor's commands run on its text through TEditorText and come back as one undo step.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>

#include "ui/editor/core/EditorText.h"

namespace zv {

class TEditorControl : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TEditorControl(QWidget* parent = nullptr);

  bool AutoIndent = true;
  bool SmartHome = false;
  bool SmartTab = true;
  bool TabCharacters = false;
  int TabSize = 2;
  // Blanks typed at the end of a line go when the caret leaves that line, with the edit's undo step.
  bool TrimTrailingSpaces = true;
  void SetLineNumbers(bool on);
  bool LineNumbers() const { return FLineNumbers; }
  void SetTabSize(int size);
  int GutterWidth() const;

  // The text, lines as UTF-8, with the selection and the caret (byte columns).
  TEditorText State() const;
  // Runs a command on the text; whatever it changed is one undo step, and its selection is taken over.
  void RunTextCommand(const std::function<void(TEditorText&)>& command);
  // Forgets which line was edited (after the text was replaced as a whole, by loading a file).
  void ResetEditedLine();
  // Converts between document positions and (line, byte column).
  int DocumentPosition(TTextPos pos) const;
  TTextPos TextPosition(int position) const;
  // The lines of the document as UTF-8; block.text() keeps non-breaking spaces, which toPlainText does not.
  std::string Utf8Text() const;
  // Selects from anchor to caret and shows the caret.
  void Select(TTextPos anchor, TTextPos caret);

  void PaintGutter(QPaintEvent* event);
  // A file dropped on the text (from a file manager, or a file or an entry from the browser), instead of
  // inserting its name; entry is empty for a file.
  std::function<void(const std::string& fileName, const std::string& entry)> OnFileDropped;

signals:
  void OverwriteChanged();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

private:
  void UpdateGutterWidth();
  void UpdateGutter(const QRect& rect, int dy);
  QString Indentation(int columns) const;
  void ApplyChanges(const TEditorText& text, bool joinPrevious);
  void CaretMoved();
  void TrimLine(const QTextBlock& block);
  void TypeKey(QKeyEvent* event);

  QWidget* FGutter;
  bool FLineNumbers = false;
  // The start of the line the user typed on (moves with the text), and whether a typed edit is pending.
  QTextCursor FEditedLine;
  bool FLineEdited = false;
  int FEditRevision = 0;
  bool FKeyChangedText = false;  // set by any change but a trim
  bool FTrimming = false;
};

}  // namespace zv
