#pragma once
// The Mapping page of the Layer Properties window: the transformation rows the selected layers have in
// common, their commands, drags and in-place rename, the solid colour of the selected transformations
// and the parameter panel of the current one.
#include <string>
#include <vector>

#include "ui/tools/LayerPages.h"
#include "ui/tools/core/LayerProps.h"

class QListWidget;
class QMenu;
class QMimeData;
class QSplitter;
class QToolButton;

namespace zv {

class TCommandSet;

// The least height of the transformation list's panel.
constexpr int MinMappingListHeight = 82;

class TLayerMappingPage final : public TLayerPage {
  Q_OBJECT
public:
  TLayerMappingPage(TLayerToolForm& form, QWidget* parent);

  // Merges the transformations of the layers into rows, the first layer's first.
  void LoadRows(const std::vector<TLayerEngine*>& layers);
  void ClearRows() { FRows.Clear(); }
  void Bind(const std::vector<TLayerEngine*>& layers) override;
  // The list's Paste item follows the clipboard.
  void SetPasteEnabled(bool enabled);

  void AddTransformation();
  void BrowseTransformation();
  void DeleteTransformations();
  void ToggleEnabled();
  // The button at the start of a row: switches its transformations on or off, or, when they do not
  // compile, opens the editor at the error.
  void RowButtonClicked(int row);
  void MoveUp();
  void MoveDown();
  // Each layer's selected transformations move from its transformation of one row to that of another.
  void MoveTransforms(int fromRow, int toRow);
  // Opens the in-place editor of the focused row; a non-empty caption typed there renames the row's
  // transformation in every layer.
  void StartRename();
  void RenameTransformation(int row, const std::string& caption);
  // Answers a drag of the browser over the list, and on drop adds its entries to every layer; false when
  // it carries no transformation entries.
  bool DropTransformEntries(const QMimeData* data, bool drop);

  const TTransformRows& TransformRows() const { return FRows; }
  QListWidget* TransformList() const { return FList; }
  // The height of the transformation list's panel, kept between sessions.
  int MappingListHeight() const { return FMappingListHeight; }
  void SetMappingListHeight(int height);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ApplyMappingListHeight();
  // Places the list and its column of buttons for the panel's height.
  void LayOutListPanel();
  void RefreshList();
  void SelectionFromList();

  TTransformRows FRows;
  QWidget* FListPanel = nullptr;
  QListWidget* FList = nullptr;
  QSplitter* FSplitter = nullptr;
  int FMappingListHeight;
  QToolButton* FAddButton = nullptr;
  QToolButton* FDeleteButton = nullptr;
  QMenu* FListMenu = nullptr;
  TCommandSet* FListCommands = nullptr;
  TIntfRef<TAnimationColorAdapter> FTransformSolid;
  bool FListChanging = false;
};

}  // namespace zv
