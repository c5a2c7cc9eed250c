// The Fractal Properties window's layer commands: add, delete, rename, move, flags, clipboard, presets,
// the active item and opacity.
#include "ui/tools/FractalToolForm.h"

#include <algorithm>
#include <utility>

#include "document/FracParReaders.h"
#include "framework/GenFileTypes.h"
#include "document/InteractiveFractal.h"
#include "engine/FracLayer.h"
#include "ui/base/ClipboardManager.h"
#include "ui/tools/PresetMenus.h"
#include "ui/tools/core/LayerMoveDocument.h"

namespace zv {

// ---- layer commands

void TFractalToolForm::DuplicateClick() {
  if (TInteractiveFractal* document = Document()) DuplicateActiveItem(*document);
  Refresh();
}

void TFractalToolForm::DuplicateAsMaskClick() {
  if (TInteractiveFractal* document = Document()) DuplicateActiveAsMask(*document);
  Refresh();
}

void TFractalToolForm::NewGroupClick() {
  if (TInteractiveFractal* document = Document()) NewGroupItem(*document);
  Refresh();
}

void TFractalToolForm::DeleteClick() { DeleteSelected(); }

// Finds the list row that shows the active item, and starts the in-place editor on it. RowItem
// gives null for every row once the row table is out of date, so a stale list opens no editor.
// FRenameDocument and FRenameItem are set before the editor opens, because FinishRename takes the
// item from them and not from the row.
void TFractalToolForm::RenameClick() {
  TInteractiveFractal* document = Document();
  TLayerItem* active = document ? document->GetActiveItem() : nullptr;
  if (!active) return;
  for (int row = 0; row < FList->count(); ++row) {
    if (RowItem(row) != active) continue;
    QListWidgetItem* item = FList->item(row);
    FRenameDocument = document;
    FRenameItem = active;
    // editItem refuses an item without the editable flag. Setting it here opens no other way in,
    // as the list has no edit triggers.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // NoUpdate moves the current row but leaves the selection as it was.
    FList->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    FList->scrollToItem(item);
    FList->editItem(item);
    return;
  }
}

void TFractalToolForm::FinishRename(const QString& text) {
  // Both fields are emptied first, so a second call for the same rename finds no item and returns.
  // The remembered pointers are only compared until they match the live document and its active
  // item; an item deleted in the meantime is never dereferenced.
  TInteractiveFractal* document = std::exchange(FRenameDocument, nullptr);
  TLayerItem* item = std::exchange(FRenameItem, nullptr);
  // A caption of nothing but spaces is trimmed to empty, and the old caption stays.
  const std::string caption = text.trimmed().toStdString();
  if (!item || caption.empty() || Document() != document || document->GetActiveItem() != item) return;
  RenameItem(*document, *item, caption);
  // The list is refreshed once its editor has closed.
  QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
}

void TFractalToolForm::MoveUpClick() {
  if (TInteractiveFractal* document = Document()) MoveSelectedLayersBy(*document, -1);
  Refresh();
}

void TFractalToolForm::MoveDownClick() {
  if (TInteractiveFractal* document = Document()) MoveSelectedLayersBy(*document, 1);
  Refresh();
}

void TFractalToolForm::VisibleClick() {
  TInteractiveFractal* document = Document();
  TLayerItem* active = document ? document->GetActiveItem() : nullptr;
  // A mask has no visibility of its own to switch here; its row shows a connector in place of the
  // V button.
  if (active && active->HasMask() == mkNone) SetItemFlag(*document, *active, TItemFlag::Visible, !active->IsVisible());
  Refresh();
}

void TFractalToolForm::EditableClick() {
  TInteractiveFractal* document = Document();
  if (TLayerItem* active = document ? document->GetActiveItem() : nullptr)
    SetItemFlag(*document, *active, TItemFlag::Editable, !active->IsEditable());
  Refresh();
}

void TFractalToolForm::TransparentClick() {
  TInteractiveFractal* document = Document();
  // The cast gives null for a group as well as for no active item, so the flag changes on layers
  // only.
  if (auto* layer = document ? dynamic_cast<TLayer*>(document->GetActiveItem()) : nullptr)
    SetItemFlag(*document, *layer, TItemFlag::Transparent, !layer->IsTransparent());
  Refresh();
}

void TFractalToolForm::UseAsMaskClick() {
  if (TInteractiveFractal* document = Document()) ToggleUseAsMask(*document);
  Refresh();
}

void TFractalToolForm::ShowMaskOnlyClick() {
  if (TInteractiveFractal* document = Document()) ToggleShowMaskOnly(*document);
  Refresh();
}

void TFractalToolForm::CopyClick() {
  if (Document()) ClipboardManager().SetText(SelectedLayersText(), ckLayer);
  Refresh();
}

void TFractalToolForm::PasteClick() {
  TInteractiveFractal* document = Document();
  // Only text that was put on the clipboard as ckLayer, as CopyClick does, is pasted.
  if (!document || ClipboardManager().Kind() != ckLayer) return;
  auto reader = TInteractiveParReader::CreateFromText(ClipboardManager().GetText());
  // Matches SelectedLayersText, which writes values only while animation mode is off.
  reader->SetValueOnly(!document->GetAnimationController().GetAnimationMode());
  InsideFractalUpdate(*document, "Paste Layers", [&] { document->PasteLayers(*reader); });
  reader->ShowWarnings();
  Refresh();
}

void TFractalToolForm::AddPreset(int32_t tag, const std::string& caption) {
  TInteractiveFractal* document = Document();
  if (!document) return;
  // Inserted as new layers, never read over the selected ones.
  std::unique_ptr<TInteractiveParReader> reader = OpenPresetReader(TFileTypeIndex::ftLayerPreset, tag);
  // The caption is passed to the update, as "Paste Layers" is in PasteClick. Warnings are shown
  // once the update has ended.
  InsideFractalUpdate(*document, caption, [&] { document->PasteLayers(*reader); });
  reader->ShowWarnings();
  Refresh();
}

void TFractalToolForm::StepActiveItem(int direction) {
  TInteractiveFractal* document = Document();
  if (!document || FRows.empty()) return;
  const int count = static_cast<int>(FRows.size());
  int row = FList->currentRow();
  // Wraps round at both ends; adding count keeps the left side of % from going negative. With 5
  // rows, up from row 0 gives (0 - 1 + 5) % 5 = 4, and down from row 4 gives 10 % 5 = 0. With no
  // current row either direction starts at row 0.
  row = row < 0 ? 0 : (row + direction + count) % count;
  FList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void TFractalToolForm::PreviousItemClick() { StepActiveItem(-1); }
void TFractalToolForm::NextItemClick() { StepActiveItem(1); }

void TFractalToolForm::SetOpacity(int32_t value, bool relative) {
  TInteractiveFractal* document = Document();
  TLayerItem* active = document ? document->GetActiveItem() : nullptr;
  if (!active) return;
  const TIntfRef<IOrdinalValue> opacity = QueryIntf<IOrdinalValue>(active->GetOpacityValue());
  if (!opacity) return;
  // A relative step is clamped like an absolute value: 95 plus 10 gives 100, and 5 minus 10 gives
  // 0.
  const int32_t target = std::clamp(relative ? opacity->GetValue() + value : value, 0, 100);
  // An unchanged value, such as a step up at 100, opens no update.
  if (target == opacity->GetValue()) return;
  InsideFractalUpdate(*document, {}, [&] { opacity->SetValue(target); });
  Refresh();
}

}  // namespace zv
