/*
 * Declares a window that keeps no copy of the connections: it reads them from the shared list by
 * row number whenever it updates. The editing methods act on the current row and do nothing when
 * their row check fails. They touch widgets and so belong to the window's thread, while
 * ListChanged is the entry for notices from other threads.
 */
#pragma once
// The "Network" tool window: the user's render servers, each with its active switch, and the state,
// connected time and speed of the selected one, with the reason it last failed once it is connected
// again.
#include <memory>

#include "ui/base/ToolWindows.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace zv {

class TAdvImageList;
class TCommandSet;
class TEditListBox;
class TObject;

// Registered with the connection list from the end of its constructor until its destructor.
class TNetworkToolForm : public TToolForm {
  Q_OBJECT
public:
  explicit TNetworkToolForm(TToolPanel* panel);
  ~TNetworkToolForm() override;

  TEditListBox* List() const { return FList; }
  QToolButton* AddButton() const { return FAddButton; }
  QToolButton* DeleteButton() const { return FDeleteButton; }
  QLabel* StatusLabel() const { return FStatusLabel; }
  QLabel* StatusValue() const { return FStatusValue; }
  QLabel* TimeLabel() const { return FTimeLabel; }
  QLabel* TimeValue() const { return FTimeValue; }
  QLabel* RateLabel() const { return FRateLabel; }
  QLabel* RateValue() const { return FRateValue; }
  QLabel* LastErrorLabel() const { return FLastErrorLabel; }
  QLabel* LastErrorValue() const { return FLastErrorValue; }
  QTimer* Timer() const { return FTimer; }
  QMenu* PopupMenu() const { return FPopupMenu; }
  // The pop-up's commands, by id.
  const TCommandSet& CommandSet() const { return *FCommands; }
  QAction* ActiveAction() const { return FActive; }
  QAction* DeleteAction() const { return FDelete; }
  QAction* MoveUpAction() const { return FMoveUp; }
  QAction* MoveDownAction() const { return FMoveDown; }
  QAction* EditAction() const { return FEdit; }
  QAction* RenameAction() const { return FRename; }

  // Needed after a change to the list when the rows must match at once; it includes UpdateDetails.
  void Refresh();
  // Leaves the row captions alone, so it suits changes of state, time or rate.
  void UpdateDetails();
  void AddConnection();
  void EditConnection();
  void DeleteConnection();
  void ToggleActive();
  // The distance in rows: -1 is up, 1 is down.
  void MoveSelected(int delta);

private:
  void ListChanged(TObject* sender);

  std::unique_ptr<TAdvImageList> FImages;
  // The list, buttons, labels, timer and menu are children of the window, and Qt deletes them with
  // it.
  TEditListBox* FList;
  QToolButton* FAddButton;
  QToolButton* FDeleteButton;
  QLabel* FStatusLabel;
  QLabel* FStatusValue;
  QLabel* FTimeLabel;
  QLabel* FTimeValue;
  QLabel* FRateLabel;
  QLabel* FRateValue;
  QLabel* FLastErrorLabel;
  QLabel* FLastErrorValue;
  QTimer* FTimer;
  QMenu* FPopupMenu;
  TCommandSet* FCommands;
  // The only action here given a check mark, which follows the selected connection's enabled flag.
  QAction* FActive;
  QAction* FAdd;
  QAction* FDelete;
  QAction* FMoveUp;
  QAction* FMoveDown;
  QAction* FEdit;
  QAction* FRename;
  bool FRefreshPosted = false;
};

}  // namespace zv
