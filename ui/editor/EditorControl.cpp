/*
 * Extends Qt's plain text edit with a line number gutter, indenting keys, dropped files and the
 * trimming of trailing blanks. Text commands work on a TEditorText copy, whose columns count UTF-8
 * bytes, while Qt counts UTF-16 units; positions are converted at that border, and the recorded
 * changes are then replayed on the document. For trimming, a key press marks the line it typed on
 * together with the document's revision, and the line is trimmed once the caret leaves it,
 * provided nothing else has edited the text since. FTrimming keeps the trim's own signals from
 * being taken for typing.
 */
#include "ui/editor/EditorControl.h"

#include <QKeyEvent>
#include <filesystem>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>

#include "framework/GenEditorTemplates.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/AdvDrag.h"

namespace zv {
namespace {

// A child of the editor that hands its painting back to it, since the block geometry needed is
// protected in QPlainTextEdit.
class TGutter : public QWidget {
public:
  explicit TGutter(TEditorControl* editor) : QWidget(editor), FEditor(editor) {}
  QSize sizeHint() const override { return {FEditor->GutterWidth(), 0}; }

protected:
  void paintEvent(QPaintEvent* event) override { FEditor->PaintGutter(event); }

private:
  TEditorControl* FEditor;
};

// Converts by re-decoding the bytes before the column: in "é=1" byte column 2 becomes 1. The
// column should fall between characters, and one past the end gives the line's length.
int Utf16Column(const QString& line, int byteColumn) {
  return static_cast<int>(QString::fromUtf8(line.toUtf8().left(byteColumn)).size());
}

}  // namespace

TEditorControl::TEditorControl(QWidget* parent) : QPlainTextEdit(parent), FGutter(new TGutter(this)) {
  setObjectName(QStringLiteral("Edit"));
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setWordWrapMode(QTextOption::NoWrap);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
  connect(this, &QPlainTextEdit::updateRequest, this, &TEditorControl::UpdateGutter);
  UpdateGutterWidth();
  SetTabSize(TabSize);
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { CaretMoved(); });
  // Trimming is left out because a mere arrow key can set it off: the key would otherwise seem to
  // have typed on the line it arrived at.
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (!FTrimming && (removed || added)) FKeyChangedText = true;
  });
}

// Forgets the tracked line, so the next caret move trims nothing and starts tracking from the line
// it reaches.
void TEditorControl::ResetEditedLine() {
  FEditedLine = QTextCursor();
  FLineEdited = false;
}

void TEditorControl::TrimLine(const QTextBlock& block) {
  if (!TrimTrailingSpaces || !block.isValid()) return;
  const int line = block.blockNumber();
  // Covers both the edit and the restoring of the caret, as each can emit signals that lead back
  // into CaretMoved.
  FTrimming = true;
  TEditorText text = State();
  if (TrimTrailingBlanks(text, line)) {
    // Only the anchor and caret on the trimmed line can move; the view stays where it is.
    const QTextCursor caret = textCursor();
    // Joined to the previous edit block, so one undo takes back the trim along with the typing.
    ApplyChanges(text, true);
    QTextCursor cursor = caret;
    // Resolved only now, because the anchor and caret describe the text after the trim.
    cursor.setPosition(DocumentPosition(text.Anchor));
    cursor.setPosition(DocumentPosition(text.Caret), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
  }
  FTrimming = false;
}

// The caret left the line typed on: trim that line.
void TEditorControl::CaretMoved() {
  if (FTrimming) return;
  const QTextBlock current = textCursor().block();
  // Only right after typing: an undo, a redo or a command in between leaves the line alone.
  if (FLineEdited && document()->revision() != FEditRevision) FLineEdited = false;
  if (FLineEdited && !FEditedLine.isNull() && FEditedLine.block() != current) {
    // Taken before FEditedLine is moved to the caret's new line below.
    const QTextBlock left = FEditedLine.block();
    FLineEdited = false;
    TrimLine(left);
  }
  if (FEditedLine.isNull() || FEditedLine.block() != current) {
    FEditedLine = QTextCursor(current);
    FEditedLine.setKeepPositionOnInsert(true);
    FLineEdited = false;
  }
}

void TEditorControl::SetLineNumbers(bool on) {
  FLineNumbers = on;
  UpdateGutterWidth();
  FGutter->update();
}

void TEditorControl::SetTabSize(int size) {
  // Indentation and the Tab key divide by this value, so it must not be zero.
  TabSize = std::max(size, 1);
  // Measured in pixels of the current font, so a change of font needs another call.
  setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * TabSize);
}

int TEditorControl::GutterWidth() const {
  // Room for five digits, as wide as the numbers need beyond that.
  const int digits = std::max(5, static_cast<int>(QString::number(blockCount()).size()));
  return FLineNumbers ? fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits + 8 : 24;
}

void TEditorControl::UpdateGutterWidth() { setViewportMargins(GutterWidth(), 0, 0, 0); }

// A nonzero dy means the text scrolled, and the gutter's pixels move with it; otherwise just the
// matching band is repainted. An update of the whole viewport may follow a change of font, so the
// width is worked out again.
void TEditorControl::UpdateGutter(const QRect& rect, int dy) {
  if (dy)
    FGutter->scroll(0, dy);
  else
    FGutter->update(0, rect.y(), FGutter->width(), rect.height());
  if (rect.contains(viewport()->rect())) UpdateGutterWidth();
}

void TEditorControl::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect r = contentsRect();
  FGutter->setGeometry(QRect(r.left(), r.top(), GutterWidth(), r.height()));
}

void TEditorControl::PaintGutter(QPaintEvent* event) {
  QPainter painter(FGutter);
  painter.fillRect(event->rect(), palette().color(QPalette::Button));
  if (!FLineNumbers) return;
  painter.setPen(palette().color(QPalette::ButtonText));
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  // Each block's top is the previous one's bottom, so the walk begins at the first visible block
  // even when only a lower band needs painting, and stops below that band.
  while (block.isValid() && top <= event->rect().bottom()) {
    const int bottom = top + qRound(blockBoundingRect(block).height());
    if (block.isVisible() && bottom >= event->rect().top())
      painter.drawText(0, top, FGutter->width() - 4, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
    block = block.next();
    top = bottom;
  }
}

namespace {

// The file a drop brings, and the entry when one was dragged: the first local file of a file manager's
// drop, or the first item the browser drags (an entry of its file, or a file of its folder). Only the
// files the editor holds: parameter, gradient, transformation, formula and colouring files.
bool DroppedItem(const QMimeData* source, std::string& file, std::string& entry) {
  // Both are meaningful only when the result is true; the entry then stays empty unless a single
  // entry was dragged.
  file.clear();
  entry.clear();
  if (const TAdvDragObject* object = AdvDragObjectOf(source)) {
    const QString path = object->property("browseSource").toString();
    const QStringList names = object->property("browseNames").toStringList();
    if (path.isEmpty() || names.isEmpty()) return false;
    // Here the path is the file itself and the names are its entries; otherwise the path is the
    // folder and the names are files in it.
    if (object->property("browseEntries").toBool()) {
      file = path.toStdString();
      entry = names.front().toStdString();
    } else {
      file = (std::filesystem::path(path.toStdString()) / names.front().toStdString()).string();
    }
  } else if (source->hasUrls()) {
    for (const QUrl& url : source->urls())
      if (url.isLocalFile()) {
        file = url.toLocalFile().toStdString();
        break;
      }
  }
  if (file.empty()) return false;
  const TFileType* type = FileTypeList().FindByExtension(file);
  return type && type->EditorTakesDrop();
}

}  // namespace

// Makes the same choice as insertFromMimeData, so that what is accepted while dragging is also
// carried out on the drop.
bool TEditorControl::canInsertFromMimeData(const QMimeData* source) const {
  std::string file, entry;
  if (OnFileDropped && DroppedItem(source, file, entry)) return true;
  // Another program's or the browser's drag that the editor does not open is no text either.
  return !AdvDragObjectOf(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

// Qt sends a paste through here too, so pasting a file copied in a file manager hands it to
// OnFileDropped instead of inserting its path.
void TEditorControl::insertFromMimeData(const QMimeData* source) {
  std::string file, entry;
  if (OnFileDropped && DroppedItem(source, file, entry))
    OnFileDropped(file, entry);
  else if (!AdvDragObjectOf(source))
    QPlainTextEdit::insertFromMimeData(source);
}

// Line breaks stand between blocks, not after the last: blocks "a", "" and "b" give "a\n\nb". A
// line's number in this text is therefore its block number.
std::string TEditorControl::Utf8Text() const {
  std::string text;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    if (block != document()->begin()) text += '\n';
    text += block.text().toStdString();
  }
  return text;
}

int TEditorControl::DocumentPosition(TTextPos pos) const {
  const QTextBlock block = document()->findBlockByNumber(std::clamp(pos.Line, 0, blockCount() - 1));
  return block.position() + std::min(Utf16Column(block.text(), pos.Column), static_cast<int>(block.text().size()));
}

// The reverse of DocumentPosition: the position just after a leading "é" gives column 2, its
// length in bytes.
TTextPos TEditorControl::TextPosition(int position) const {
  const QTextBlock block = document()->findBlock(position);
  return {block.blockNumber(), static_cast<int>(block.text().left(position - block.position()).toUtf8().size())};
}

TEditorText TEditorControl::State() const {
  TEditorText text(Utf8Text());
  const QTextCursor cursor = textCursor();
  text.Anchor = TextPosition(cursor.anchor());
  text.Caret = TextPosition(cursor.position());
  return text;
}

// The first move sets both ends and the second only the caret, so a selection made backwards stays
// backwards.
void TEditorControl::Select(TTextPos anchor, TTextPos caret) {
  QTextCursor cursor = textCursor();
  cursor.setPosition(DocumentPosition(anchor));
  cursor.setPosition(DocumentPosition(caret), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
  ensureCursorVisible();
}

// The command alters a copy, and only its recorded changes reach the document. The selection comes
// last because its positions belong to the changed text.
void TEditorControl::RunTextCommand(const std::function<void(TEditorText&)>& command) {
  TEditorText text = State();
  command(text);
  ApplyChanges(text, false);
  Select(text.Anchor, text.Caret);
}

void TEditorControl::ApplyChanges(const TEditorText& text, bool joinPrevious) {
  if (text.Changes.empty()) return;
  // The edit block starts at the caret: undoing it puts the caret back there, not at the text's start.
  QTextCursor cursor = textCursor();
  if (joinPrevious)
    cursor.joinPreviousEditBlock();
  else
    cursor.beginEditBlock();
  // Each range is resolved against a document that already holds the earlier changes, so they must
  // be replayed in the order recorded. An empty text deletes the range.
  for (const TTextChange& change : text.Changes) {
    cursor.setPosition(DocumentPosition(change.From));
    cursor.setPosition(DocumentPosition(change.To), QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdString(change.Text));
  }
  cursor.endEditBlock();
}

// With tabs on and a tab size of 4, ten columns become two tabs and two spaces.
QString TEditorControl::Indentation(int columns) const {
  if (!TabCharacters) return QString(columns, QLatin1Char(' '));
  return QString(columns / TabSize, QLatin1Char('\t')) + QString(columns % TabSize, QLatin1Char(' '));
}

void TEditorControl::keyPressEvent(QKeyEvent* event) {
  // A key that changed the text marks its line (and the line it left, as Return does) as typed on.
  QTextCursor before(textCursor().block());
  // Return at column 0 inserts right at this cursor; without this it would be pushed down to the
  // new line, and the line left behind would not be trimmed.
  before.setKeepPositionOnInsert(true);
  FKeyChangedText = false;
  TypeKey(event);
  if (!FKeyChangedText) return;
  // Undo and redo change text but are not typing; a trim after an undo would be a new edit and
  // discard the redo steps.
  if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    FLineEdited = false;
    return;
  }
  const QTextBlock current = textCursor().block();
  // Needed for Return: CaretMoved runs during the key, sees a newer revision and drops its mark
  // without trimming.
  if (before.block() != current) TrimLine(before.block());
  FEditedLine = QTextCursor(current);
  FEditedLine.setKeepPositionOnInsert(true);
  FLineEdited = true;
  // Read after TrimLine, whose own edit also raises the revision; an earlier value would make
  // CaretMoved drop the mark.
  FEditRevision = document()->revision();
}

void TEditorControl::TypeKey(QKeyEvent* event) {
  // Ignoring the keypad flag lets the keypad's Enter and Home act like the main keys.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  QTextCursor cursor = textCursor();
  if (event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
    setOverwriteMode(!overwriteMode());
    emit OverwriteChanged();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier && AutoIndent) {
    const QString indent = QString::fromStdString(LineIndentation(cursor.block().text().toStdString()));
    cursor.beginEditBlock();
    // The indent is cut at the caret: at column 2 of a line indented by 4, two blanks are added
    // and the two after the caret move down, so the text stays at column 4.
    cursor.insertText(QStringLiteral("\n") + indent.left(cursor.positionInBlock()));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    return;
  }
  if (event->key() == Qt::Key_Home && SmartHome && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
    // The smart column is computed in bytes, so the caret is converted to bytes here and the
    // result back to UTF-16 below.
    const int column = SmartHomeColumn(cursor.block().text().toStdString(),
                                       static_cast<int>(cursor.block().text().left(cursor.positionInBlock()).toUtf8().size()));
    cursor.setPosition(cursor.block().position() + Utf16Column(cursor.block().text(), column),
                       mods == Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    return;
  }
  if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && mods == Qt::ShiftModifier)) {
    RunTextCommand([this](TEditorText& text) { OutdentLines(text, TabSize); });
    return;
  }
  if (event->key() == Qt::Key_Tab && mods == Qt::NoModifier) {
    // Only a selection across lines indents them; one within a line is replaced by the inserted
    // blanks.
    if (cursor.hasSelection() && document()->findBlock(cursor.selectionStart()) != document()->findBlock(cursor.selectionEnd())) {
      const std::string indent = Indentation(TabSize).toStdString();
      RunTextCommand([&indent](TEditorText& text) { IndentLines(text, indent); });
      return;
    }
    const int column = cursor.positionInBlock();
    // Stays negative until a line above that is not blank supplies a column; if none does, the
    // ordinary tab applies.
    int target = -1;
    if (SmartTab)
      for (QTextBlock above = cursor.block().previous(); above.isValid() && target < 0; above = above.previous())
        if (!above.text().trimmed().isEmpty()) {
          target = SmartTabColumn(above.text().toStdString(), column);
          break;
        }
    if (target < 0) {
      if (TabCharacters) {
        cursor.insertText(QStringLiteral("\t"));
        setTextCursor(cursor);
        return;
      }
      // The next tab stop: from column 5 with tab size 4 it is 8, so three spaces go in, and from
      // column 8 it is 12.
      target = (column / TabSize + 1) * TabSize;
    }
    // At least one space goes in, even if the smart column is not beyond the caret.
    cursor.insertText(QString(std::max(target - column, 1), QLatin1Char(' ')));
    setTextCursor(cursor);
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace zv
