#pragma once
// The "Compiler Messages" tool window: the status line of the error manager's current source, the
// compile errors and warnings of that source and the run-time messages compiled formulas produced.
// Notifications from calculation threads reach the window through a 250 ms timer, so a burst of
// run-time messages rebuilds the list once. From a message the user goes to its place in the
// formula editor or to the help page of its error.
#include <QTimer>

#include "framework/controls/AdvToolForms.h"

class QListWidget;
class QListWidgetItem;
class QToolButton;
class QMenu;
class QAction;

namespace zv {

class TCommandSet;
class TObject;

class TMessagesToolForm : public TToolForm {
  Q_OBJECT
public:
  explicit TMessagesToolForm(TToolPanel* panel);
  ~TMessagesToolForm() override;

  QListWidget* List() const { return FList; }
  QTimer& Timer() { return FTimer; }
  int StatusLineIndex() const { return FStatusLineIndex; }
  int CompileState() const { return FCompileState; }
  int ErrorCount() const { return FErrorCount; }
  // How often the list was built, for tests of bursts.
  int RebuildCount() const { return FRebuildCount; }
  // The state image of an item: 0 error, 1 warning, 2 printed text, 3 success, 4 failure.
  static int ItemImage(int row, const QListWidget& list);

  void Rebuild();
  void TraceItemClick();
  void HelpItemClick();
  void CopyItemClick();
  void ClearItemClick();
  void UpdateCommandState();

  // The pop-up's commands, by id.
  const TCommandSet& CommandSet() const { return *FCommands; }
  // The help topic of the selected message, empty when it has none.
  QString HelpTopic() const;

protected:
  void AfterConstruction() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The item's state image (ImageRole) as its icon, once the list has shown: the images are the style's
  // standard icons, whose first look-up in a desktop icon theme reads the theme's whole index, and the
  // window starts collapsed.
  void ShowImage(QListWidgetItem& item) const;
  void ErrorsChanged(TObject* sender);
  void SettingsChanged(TObject* sender);
  void RebuildAndCollapse();

  QListWidget* FList;
  QToolButton *FTraceButton, *FHelpButton, *FClearButton;
  TCommandSet* FCommands;
  QAction *FTraceItem, *FHelpItem, *FCopyItem, *FClearItem;
  QTimer FTimer;
  int FCompileState = 1;
  int FStatusLineIndex = -1;
  int FErrorCount = 0;
  bool FImagesShown = false;
  bool FClearing = false;
  bool FHasRunTimeMessages = false;
  int FRebuildCount = 0;
};

// Registers the window in place of its stand-in.
void InstallMessagesToolForm();

}  // namespace zv
