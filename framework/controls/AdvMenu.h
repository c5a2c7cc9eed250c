#pragma once
// The shared Undo, Cut, Copy, Paste, Delete, Select All menu of the edit controls.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace zv {

class TAdvImageList;
class TCommandSet;

class TAdvPopupMenuHandler : public QObject {
  Q_OBJECT
public:
  TAdvPopupMenuHandler();
  ~TAdvPopupMenuHandler() override;

  // Shows the menu for the control at a screen point. The items work on an edit, a memo or a combo box
  // with an edit field and are hidden for any other control; nothing opens while no item is visible.
  virtual void Popup(QWidget* control, const QPoint& screenPoint);
  // Sets the items' enabled and visible states for the control, as Popup does before it opens.
  void PrepareFor(QWidget* control);

  QMenu* Menu() const { return FPopupMenu.get(); }
  QWidget* PopupComponent() const { return FPopupComponent.data(); }
  QAction* UndoItem() const { return FUndoItem; }
  QAction* CutItem() const { return FCutItem; }
  QAction* CopyItem() const { return FCopyItem; }
  QAction* PasteItem() const { return FPasteItem; }
  QAction* DeleteItem() const { return FDeleteItem; }
  QAction* SelectAllItem() const { return FSelectAllItem; }
  // The items' actions, bound to the registered commands (RegisterControlCommands).
  TCommandSet& CommandSet() const { return *FCommands; }

protected:
  // Creates the items once, from the constructor; handlers derived from this one add their own items
  // in their constructors.
  void CreateItems();

private:
  void UndoClick();
  void CutClick();
  void CopyClick();
  void PasteClick();
  void DeleteClick();
  void SelectAllClick();

  QAction* FCopyItem = nullptr;
  QAction* FCutItem = nullptr;
  QAction* FDeleteItem = nullptr;
  std::unique_ptr<TAdvImageList> FImageList;
  QAction* FPasteItem = nullptr;
  std::unique_ptr<QMenu> FPopupMenu;
  // Lives in the menu, so an item is found in it by its object name.
  TCommandSet* FCommands = nullptr;
  QAction* FSelectAllItem = nullptr;
  QAction* FSeparator2 = nullptr;
  QAction* FUndoItem = nullptr;
  QAction* FSeparator1 = nullptr;
  QPointer<QWidget> FPopupComponent;
};

// The one handler the edit controls share; made on first use, while the application exists.
TAdvPopupMenuHandler& EditPopupMenuHandler();

}  // namespace zv
