// The Fractal Properties window's layer list: the row painter, the list box with its buttons, drags and
// drops, and how the window answers the list's clicks, selection and drops.
#include "ui/tools/FractalToolForm.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <algorithm>

#include "framework/controls/AdvGraphics.h"
#include "document/InteractiveFractal.h"
#include "engine/FracImage.h"
#include "engine/FracLayer.h"
#include "engine/FracLayerGroups.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "ui/tools/core/LayerMoveDocument.h"

namespace zv {

// ---- the row painter

namespace {

QImage LayerPreviewImage(TLayer& layer) { return PreviewBitmapImage(layer.Preview()); }

// 0 unchecked, 1 checked but an enclosing group's flag is off, 2 checked.
int ButtonState(TLayerItem& item, int button) {
  // Transparency is not looked up in the enclosing groups, so this button is never in state 1.
  if (button == 2) return ItemFlag(item, TItemFlag::Transparent) ? 2 : 0;
  const TItemFlag flag = button == 0 ? TItemFlag::Visible : TItemFlag::Editable;
  if (!ItemFlag(item, flag)) return 0;
  // Climbs from the item's list to the group that owns it and on outwards, ending at the list that
  // has no group. A layer with its own visible flag on inside a hidden group gives 1.
  for (TLayerItemList* list = item.GetOwnerList(); list && list->GetGroup(); list = list->GetParentList())
    if (!ItemFlag(*list->GetGroup(), flag)) return 1;
  return 2;
}

// The item, or an enclosing group, has a mask shown alone, and the item is not that mask.
bool GreyedByMaskOnly(TLayerItem& item) {
  // The mask shown alone is exempt before any group is looked at, so its caption stays in the
  // normal colour.
  if (item.HasMask() == mkMaskOnly) return false;
  if (item.HasMaskOnly()) return true;
  for (TLayerItemList* list = item.GetOwnerList(); list && list->GetGroup(); list = list->GetParentList())
    if (list->GetGroup()->HasMaskOnly()) return true;
  return false;
}

// Draws each row straight from the form's row table and the document's items; the list widget's
// own item text is not used for captions. RowItem is asked first in each method that reads a row,
// because the table can be out of date between a document change and the next fill.
class TLayerRowDelegate : public QStyledItemDelegate {
public:
  TLayerRowDelegate(TFractalToolForm& form, QObject* parent) : QStyledItemDelegate(parent), FForm(form) {}

  // Paints from the back to the front: background, button columns, glyphs or preview, caption,
  // then the separating line. Later steps rely on earlier ones being covered, so their order
  // matters.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    TLayerItem* item = FForm.RowItem(row);
    const QPalette& palette = option.palette;
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(r, selected ? palette.highlight() : palette.base());
    // A row with no valid item is left as plain background. The painter is restored here too,
    // since the view goes on using it for other rows.
    if (!item) {
      painter->restore();
      return;
    }
    const TMoveRow& info = FForm.Rows()[row];
    // The button columns.
    for (int button = 0; button < 3; ++button) {
      // The cells start at 0, 18 and 36 and together fill the 54 pixels of Gutter. mousePressEvent
      // finds the button by dividing by the same ButtonWidth, so drawing and hit test must change
      // together.
      const QRect cell(r.left() + button * TLayerListBox::ButtonWidth, r.top(), TLayerListBox::ButtonWidth, r.height());
      painter->fillRect(cell, palette.button());
      if (button == 0 && item->HasMask() != mkNone) {
        // A mask row shows the connector to its layer instead of a visibility button.
        const bool last = row + 1 >= static_cast<int>(FForm.Rows().size()) || !FForm.Rows()[row + 1].Node->Mask ||
                          FForm.Rows()[row + 1].Node->Parent != info.Node->Parent;
        QPen pen(palette.color(QPalette::Dark), 1, Qt::DotLine);
        painter->setPen(pen);
        const int mid = cell.center().y();
        // The vertical stroke runs to the bottom of the cell when another mask of the same parent
        // follows, so the strokes of neighbouring rows join up. At the last mask it stops in the
        // middle and forms a corner.
        painter->drawLine(cell.left() + 8, cell.top(), cell.left() + 8, last ? mid : cell.bottom());
        painter->drawLine(cell.left() + 9, mid, cell.left() + 17, mid);
        continue;
      }
      const int state = ButtonState(*item, button);
      // Centres the 13 pixel box in the row: in a row 23 high it starts (23 - 13) / 2 = 5 below
      // the top.
      const QRect box = cell.adjusted(3, (cell.height() - 13) / 2, -2, 0);
      const QRect glyph(box.left(), box.top(), 13, 13);
      painter->setPen(palette.color(QPalette::Dark));
      painter->setBrush(state == 0 ? palette.button() : palette.base());
      painter->drawRect(glyph);
      if (state != 0) {
        // State 1 keeps the letter but draws it in a fainter colour, so a flag that is set but
        // overruled by a group differs from one that is off, which has no letter.
        painter->setPen(state == 2 ? palette.color(QPalette::Text) : palette.color(QPalette::Mid));
        static const char* const letters[3] = {"V", "E", "T"};
        painter->drawText(glyph, Qt::AlignCenter, QString::fromLatin1(letters[button]));
      }
    }
    // The margin: a layer's preview, or a group's expand and folder glyphs.
    const int left = r.left() + TLayerListBox::Gutter + info.Indent;
    const int textLeft = TextLeft(row, r);
    if (info.Node->Group) {
      const QRect expand(left + 2, r.center().y() - 9, 18, 18);
      if (row == FForm.HotGroupRow()) {
        // The expand button under the mouse stands out as a hot tool button.
        QStyleOptionToolButton hot;
        hot.initFrom(option.widget);
        hot.rect = expand;
        // Replaces the whole state that initFrom took from the list, so the button looks raised
        // and hot whatever the state of the list itself.
        hot.state = QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Raised | QStyle::State_AutoRaise;
        // The option may come without a widget; the application's style then draws the button.
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &hot, painter, option.widget);
        painter->setPen(palette.color(QPalette::Dark));
        painter->setBrush(Qt::NoBrush);
        // A one pixel outline reaches one pixel past the rectangle's width and height, hence the
        // shrink by 1 at the right and bottom.
        painter->drawRect(expand.adjusted(0, 0, -1, -1));
      }
      painter->setPen(palette.color(QPalette::Text));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(expand.adjusted(4, 4, -5, -5));
      painter->drawLine(expand.left() + 6, expand.center().y(), expand.right() - 6, expand.center().y());
      // The upright stroke turns the minus into a plus while the group is collapsed.
      if (!info.Node->Expanded) painter->drawLine(expand.center().x(), expand.top() + 6, expand.center().x(), expand.bottom() - 6);
      const QRect folder(left + 24, r.center().y() - 6, 14, 11);
      painter->fillRect(folder, QColor(0xE8, 0xC0, 0x50));
      painter->drawRect(folder);
    } else {
      if (auto* layer = dynamic_cast<TLayer*>(item)) {
        const QImage preview = LayerPreviewImage(*layer);
        // Without a preview image no frame is drawn, but the caption stays where it is, as
        // TextLeft works from the computed preview size and not from the image.
        if (!preview.isNull()) {
          // The frame is one pixel larger than the preview on each side. For a preview 30 high in
          // a row of 35, it starts at (35 - 30 - 3) / 2 + 1 = 2 and covers pixels 2 to 33, which
          // leaves pixel 34 for the separating line.
          const QRect frame(left + 2, r.top() + (r.height() - preview.height() - 3) / 2 + 1, preview.width() + 2,
                            preview.height() + 2);
          painter->setPen(Qt::black);
          painter->setBrush(Qt::NoBrush);
          painter->drawRect(frame.adjusted(0, 0, -1, -1));
          painter->drawImage(frame.topLeft() + QPoint(1, 1), preview);
        }
      }
    }
    const bool grey = GreyedByMaskOnly(*item);
    // A selected row keeps its highlight, and only its caption turns grey.
    if (grey && !selected) painter->fillRect(QRect(textLeft, r.top(), r.right() - textLeft, r.height()), palette.light());
    painter->setPen(grey ? palette.color(QPalette::Disabled, QPalette::Text)
                         : selected ? palette.color(QPalette::HighlightedText)
                                    : palette.color(QPalette::Text));
    painter->drawText(QRect(textLeft, r.top(), r.right() - textLeft, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      QString::fromStdString(item->GetCaption()));
    // No line between a row and a following mask of the same parent.
    const bool maskFollows = row + 1 < static_cast<int>(FForm.Rows().size()) && FForm.Rows()[row + 1].Node->Mask &&
                             FForm.Rows()[row + 1].Node->Parent == info.Node->Parent;
    if (!maskFollows) {
      painter->setPen(palette.color(QPalette::Midlight));
      painter->drawLine(r.left() + TLayerListBox::Gutter, r.bottom(), r.right(), r.bottom());
    }
    painter->restore();
  }

  // The rename edits the caption where it stands.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("RenameEdit"));
    return editor;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The text comes from the document's item, not from the model. If the row is no longer valid,
    // the editor's text is left alone.
    if (TLayerItem* item = FForm.RowItem(index.row()))
      static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(item->GetCaption()));
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const int left = FForm.RowItem(index.row()) ? TextLeft(index.row(), r) : r.left() + TLayerListBox::Gutter;
    // At least 20 pixels wide, so a deeply indented caption in a narrow window can still be
    // edited. The + 1 is needed because QRect::right() is the last pixel inside the rectangle.
    editor->setGeometry(QRect(left, r.top(), std::max(r.right() + 1 - left, 20), r.height()));
  }
  // The caption goes to the document, not to the list's own text.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
    // The row index is not passed on. FinishRename uses the item that RenameClick remembered, so a
    // list refilled while the editor was open cannot put the caption on another item.
    FForm.FinishRename(static_cast<QLineEdit*>(editor)->text());
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TInteractiveFractal* document = FForm.Document();
    int previewWidth = 0, previewHeight = 0;
    if (document) LayerPreviewSize(document->GetWidth(), document->GetHeight(), previewWidth, previewHeight);
    // The height comes from the document's size and not from the row, so all rows are equally
    // high, as setUniformItemSizes requires. A preview 30 high gives 35; with no document, or a
    // very flat preview, the minimum of 23 holds.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), std::max(previewHeight + 5, 23));
  }

private:
  // Where a row's caption starts: after the buttons, the indent and a group's glyphs or a layer's preview.
  int TextLeft(int row, const QRect& r) const {
    // The caller must have checked the row with RowItem first; neither the index nor the item is
    // tested here.
    const TMoveRow& info = FForm.Rows()[row];
    const int left = r.left() + TLayerListBox::Gutter + info.Indent;
    // The folder glyph ends at 24 + 14 = 38, which leaves a gap of 2 pixels before the caption.
    if (info.Node->Group) return left + 40;
    TLayerItem* item = FForm.RowItem(row);
    int previewWidth = 0, previewHeight = 0;
    LayerPreviewSize(item->GetWidth(), item->GetHeight(), previewWidth, previewHeight);
    // The first 4 covers the 2 pixels before the frame and its two borders, the second is the gap
    // before the caption. A preview 32 wide puts the caption 40 pixels after the indent.
    return left + previewWidth + 4 + 4;
  }

  TFractalToolForm& FForm;
};

}  // namespace

// ---- the layer list

TLayerListBox::TLayerListBox(TFractalToolForm& form) : QListWidget(&form), FForm(form) {
  setObjectName(QStringLiteral("LayerList"));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // Lets the view measure one row and use its size for all, which holds only while sizeHint does
  // not depend on the row.
  setUniformItemSizes(true);
  // The expand button under the mouse is drawn hot.
  setMouseTracking(true);
  // Mouse moves arrive at the viewport, and without tracking there they come only while a button
  // is held.
  viewport()->setMouseTracking(true);
  // The view does not take ownership of a delegate; having the list as its parent is what frees
  // it.
  setItemDelegate(new TLayerRowDelegate(form, this));
  // Only the Rename command edits a caption.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Splits a row into four bands. For a row at y 100 that is 40 high, 100 to 109 is Top, 110 to 119
// CentreTop, 120 to 129 CentreBottom and 130 to 139 Bottom. The quarter is at least 1, so a very
// low row still has both edges.
TDropPart TLayerListBox::PartAt(const QRect& rowRect, int y) {
  const int quarter = std::max(rowRect.height() / 4, 1);
  if (y < rowRect.top() + quarter) return TDropPart::Top;
  if (y >= rowRect.bottom() + 1 - quarter) return TDropPart::Bottom;
  return y < rowRect.top() + rowRect.height() / 2 ? TDropPart::CentreTop : TDropPart::CentreBottom;
}

void TLayerListBox::mousePressEvent(QMouseEvent* event) {
  FPressPos = event->position().toPoint();
  const QModelIndex index = indexAt(FPressPos);
  if (index.isValid() && event->button() == Qt::LeftButton) {
    const int row = index.row();
    const int x = FPressPos.x();
    TLayerItem* item = FForm.RowItem(row);
    if (item && x < Gutter) {
      // A flag button: the list's selection stays.
      if (!(x / ButtonWidth == 0 && item->HasMask() != mkNone))
        FForm.ButtonClicked(row, x / ButtonWidth, event->modifiers() & Qt::ShiftModifier);
      // The press ends here, also on the connector of a mask row, so the view neither changes the
      // selection nor starts a drag from the button columns.
      return;
    }
    const TMoveRow& info = FForm.Rows()[row];
    if (item && info.Node->Group && x >= info.Indent + Gutter + 2 && x < info.Indent + Gutter + 18) {
      FForm.ToggleExpanded(row);
      return;
    }
  }
  // Other presses go on to the view, which handles selection and the start of drags.
  QListWidget::mousePressEvent(event);
}

// Uses the same horizontal range as the expand test in mousePressEvent, so the button drawn hot is
// the one a press would toggle. With no indent that is x from 56 to 71. Any other point clears the
// hot row.
void TLayerListBox::TrackHotGroup(const QPoint& point) {
  const QModelIndex index = indexAt(point);
  int hot = -1;
  if (index.isValid() && FForm.RowItem(index.row())) {
    const TMoveRow& info = FForm.Rows()[index.row()];
    if (info.Node->Group && point.x() >= info.Indent + Gutter + 2 && point.x() < info.Indent + Gutter + 18) hot = index.row();
  }
  FForm.SetHotGroupRow(hot);
}

void TLayerListBox::mouseMoveEvent(QMouseEvent* event) {
  TrackHotGroup(event->position().toPoint());
  QListWidget::mouseMoveEvent(event);
}

bool TLayerListBox::viewportEvent(QEvent* event) {
  // No more moves arrive once the mouse has left, so the hot button would otherwise stay drawn.
  if (event->type() == QEvent::Leave) FForm.SetHotGroupRow(-1);
  return QListWidget::viewportEvent(event);
}

bool TLayerListBox::event(QEvent* event) {
  // Shift+Alt keys are the window's commands, arrows included: the view would take them as moves.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) == (Qt::ShiftModifier | Qt::AltModifier)) {
      // An accepted ShortcutOverride would claim the key for the list. Ignoring it leaves the key
      // to the shortcuts, and returning true keeps the view from accepting it after all. Both
      // Shift and Alt must be held; Shift with an arrow still extends the selection.
      event->ignore();
      return true;
    }
  }
  return QListWidget::event(event);
}

void TLayerListBox::startDrag(Qt::DropActions) {
  if (!FForm.Document()) return;
  auto* data = new QMimeData;
  // The format marks the drag as one of layers. dragEnterEvent and DropTarget test for its
  // presence along with the drag's source, and do not read the number back.
  data->setData(QString::fromLatin1(LayerDragFormat), QByteArray::number(reinterpret_cast<quintptr>(&FForm)));
  // Fractal windows take the text: they paste the layers.
  data->setText(QString::fromStdString(FForm.SelectedLayersText()));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // The result is not used: the rows are moved in the document by Drop, whereas the view's own
  // startDrag would remove the dragged rows after a move.
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

bool TLayerListBox::DropTarget(QDropEvent* event, int32_t& row, TDropPart& part) const {
  // Only a drag that began in this very list has a target here.
  if (event->source() != this || !event->mimeData()->hasFormat(QString::fromLatin1(LayerDragFormat))) return false;
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) {
    // The empty area below the rows counts as a target of its own, passed on as row -1 with part
    // Bottom.
    row = -1;
    part = TDropPart::Bottom;
  } else {
    row = index.row();
    part = PartAt(visualRect(index), point.y());
  }
  return true;
}

void TLayerListBox::dragEnterEvent(QDragEnterEvent* event) {
  // Entering is accepted for the whole list; whether a given spot can take the layers is decided
  // at each move in dragMoveEvent.
  if (event->source() == this && event->mimeData()->hasFormat(QString::fromLatin1(LayerDragFormat)))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TLayerListBox::dragMoveEvent(QDragMoveEvent* event) {
  int32_t row = -1;
  TDropPart part = TDropPart::Bottom;
  if (DropTarget(event, row, part) && FForm.CanDrop(row, part)) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TLayerListBox::dropEvent(QDropEvent* event) {
  int32_t row = -1;
  TDropPart part = TDropPart::Bottom;
  if (!DropTarget(event, row, part)) return event->ignore();
  event->setDropAction(Qt::IgnoreAction);  // the move is ours; the view removes nothing
  event->accept();
  FForm.Drop(row, part);
}

void TLayerListBox::contextMenuEvent(QContextMenuEvent* event) {
  if (FForm.LayerMenu()) FForm.LayerMenu()->popup(event->globalPos());
}

// ---- list events

void TFractalToolForm::ButtonClicked(int row, int button, bool shift) {
  TInteractiveFractal* document = Document();
  TLayerItem* item = RowItem(row);
  if (!document || !item || button < 0 || button > 2) return;
  const TItemFlag flag = button == 0 ? TItemFlag::Visible : button == 1 ? TItemFlag::Editable : TItemFlag::Transparent;
  // Groups have no T flag to switch, so a click in that column of a group row changes nothing.
  if (flag == TItemFlag::Transparent && !dynamic_cast<TLayer*>(item)) return;
  // A plain click flips the flag, while Shift always turns it on. The last argument is true only
  // for Shift on V or E, the two flags that ButtonState also looks up in the enclosing groups.
  SetItemFlag(*document, *item, flag, shift ? true : !ItemFlag(*item, flag), shift && button < 2);
  Refresh();
}

void TFractalToolForm::ToggleExpanded(int row) {
  TInteractiveFractal* document = Document();
  auto* group = dynamic_cast<TLayerGroup*>(RowItem(row));
  if (!document || !group) return;
  const int focused = FList->currentRow();
  const bool wasCollapsed = !group->IsExpanded();
  bool focusInside = false;
  // Only collapsing can hide the focused row. The walk follows ParentRow outwards: with the group
  // at row 2, a subgroup at 3 and the focus on its layer at 5, it goes from 5 to 3, whose parent
  // is 2, so the focus is inside.
  if (!wasCollapsed && focused > row)
    for (int r = focused; r >= 0 && r < static_cast<int>(FRows.size()); r = FRows[r].ParentRow)
      if (FRows[r].ParentRow == row) focusInside = true;
  InsideFractalUpdate(*document, {}, [&] {
    group->SetExpanded(wasCollapsed);
    if (focusInside) {
      // The selection and the active item move to the group itself, so neither stays on a row that
      // is about to disappear.
      for (int i = 0; i < document->GetFlatList().Count(); ++i) document->GetFlatList().Items(i)->SetSelected(false);
      group->SetSelected(true);
      document->SetActiveLayer(group->GetFlatIndex());
    }
  });
  Refresh();
}

void TFractalToolForm::ListSelectionChanged() {
  TInteractiveFractal* document = Document();
  // While the window fills the list, selection changes come from the document and must not be
  // written back. RowsValid also covers the loop below, which uses each RowItem without a null
  // test.
  if (FFilling || !document || !RowsValid()) return;
  const int focused = FList->currentRow();
  TLayerItem* active = RowItem(focused);
  InsideFractalUpdate(*document, {}, [&] {
    TLayerItem* firstSelected = nullptr;
    for (int i = 0; i < FList->count(); ++i) {
      TLayerItem* item = RowItem(i);
      const bool selected = FList->item(i)->isSelected();
      item->SetSelected(selected);
      if (selected && !firstSelected) firstSelected = item;
    }
    // Keeps the active item among the selected ones. If Ctrl+click deselects row 3 while row 1 is
    // still selected, row 1 becomes active; if nothing is left selected, the clicked item is
    // selected again.
    if (active && !active->IsSelected()) {
      if (firstSelected)
        active = firstSelected;
      else
        active->SetSelected(true);
    }
    if (!active) active = firstSelected;
    // The document wants the item's flat index, which need not equal its row in the list.
    if (active) document->SetActiveLayer(active->GetFlatIndex());
  });
  Refresh();
}

bool TFractalToolForm::CanDrop(int32_t row, TDropPart part) {
  TInteractiveFractal* document = Document();
  // With false as the last argument the move is only tried out, so this can run at every mouse
  // move of a drag. Drop passes true to carry it out.
  return document && RowsValid() && MoveSelectedLayers(*document, row, part, false);
}

void TFractalToolForm::Drop(int32_t row, TDropPart part) {
  // Tested again at the drop itself, as the document may have changed since the last move. It also
  // ensures that Document() is not null below.
  if (!CanDrop(row, part)) return;
  MoveSelectedLayers(*Document(), row, part, true);
  Refresh();
}

std::string TFractalToolForm::SelectedLayersText() {
  TInteractiveFractal* document = Document();
  if (!document) return {};
  TParWriter writer;
  writer.SetValueOnly(!document->GetAnimationController().GetAnimationMode());
  document->SaveToParWriter(writer, sfSelectedLayers | sfFileNamesOnly);
  TEntryWriter entries;
  // Saving leaves the writer's position at the end; it goes back to the start so that the entry
  // takes in the whole text.
  writer.SetPosition(0);
  entries.AppendEntry(writer, "Layers", false, ecPlain, {});
  return entries.GetText();
}

void TFractalToolForm::DeleteSelected() {
  TInteractiveFractal* document = Document();
  // When the document refuses the deletion, nothing changes and the list is not filled again.
  if (!document || !document->CanDeleteSelected()) return;
  document->DeleteSelectedLayers();
  Refresh();
}

}  // namespace zv
