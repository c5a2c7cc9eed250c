#pragma once
// The header of a slot page of the Layer Properties window (Mapping, Formula, Inside, Outside): the
// title of the slot's formula, its error, Browse, Reload, Edit and Help buttons and the More menu. An
// entry dragged from the browser onto the title or the Browse button selects it.
#include <QWidget>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace zv {

class TAbstractFormula;
class TLayerPage;

class TLayerSlotHeader final : public QWidget {
  Q_OBJECT
public:
  explicit TLayerSlotHeader(TLayerPage& page);

  // Shows the first formula of the panel (none: several differ) and enables the commands for the targets.
  void Refresh(bool active, const TAbstractFormula* first, const std::vector<TAbstractFormula*>& targets);
  void SetPasteEnabled(bool enabled);
  QToolButton* ReloadButton() const { return FReloadButton; }
  QToolButton* EditButton() const { return FEditButton; }
  QToolButton* MenuButton() const { return FMenuButton; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void RefreshMoreMenu();

  TLayerPage& FPage;
  QLabel* FTitle = nullptr;
  QToolButton* FErrorButton = nullptr;
  QToolButton* FBrowseButton = nullptr;
  QToolButton* FReloadButton = nullptr;
  QToolButton* FEditButton = nullptr;
  QToolButton* FHelpButton = nullptr;
  QToolButton* FMenuButton = nullptr;
  QMenu* FMore = nullptr;
  // The More menu's items that stand in for header buttons, shown only where those are not.
  QAction *FReloadItem = nullptr, *FEditItem = nullptr, *FEditDivider = nullptr;
  QAction *FHelpDivider = nullptr, *FHelpItem = nullptr;
};

}  // namespace zv
