#pragma once
// The text control of the formula editor: a plain text edit with a gutter (line numbers on request),
// overwrite mode on the Insert key, auto indent, the smart Home and Tab keys and block indent with a
// selection. The editor's commands run on its text through TEditorText and come back as one undo step.
#include <QPlainTextEdit>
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
  void SetLineNumbers(bool on);
  bool LineNumbers() const { return FLineNumbers; }
  void SetTabSize(int size);
  int GutterWidth() const;

  // The text, lines as UTF-8, with the selection and the caret (byte columns).
  TEditorText State() const;
  // Runs a command on the text; whatever it changed is one undo step, and its selection is taken over.
  void RunTextCommand(const std::function<void(TEditorText&)>& command);
  // Converts between document positions and (line, byte column).
  int DocumentPosition(TTextPos pos) const;
  TTextPos TextPosition(int position) const;
  // The lines of the document as UTF-8; block.text() keeps non-breaking spaces, which toPlainText does not.
  std::string Utf8Text() const;
  // Selects from anchor to caret and shows the caret.
  void Select(TTextPos anchor, TTextPos caret);

  void PaintGutter(QPaintEvent* event);
  // A file dropped on the text (from a file manager or a browser), instead of inserting its name.
  std::function<void(const std::string& fileName)> OnFileDropped;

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

  QWidget* FGutter;
  bool FLineNumbers = false;
};

}  // namespace zv
