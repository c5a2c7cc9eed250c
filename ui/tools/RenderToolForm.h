#pragma once
// The "Render to Disk" tool window: the render queue's jobs in queue order, each with its state (and
// the error that stopped it, where the user sees it), the selected job's status, and the commands that
// add, start, pause, reorder, delete, back up and restore jobs.
#include <cstdint>
#include <string>

#include "ui/base/ToolWindows.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;

namespace zv {

class TCommandSet;
class TEditListBox;
class TRenderJob;
struct TRenderJobKey;

// What the list and the status say of a job: its state (rsIdle ...), whether it has made progress
// (an idle job that has is paused), the error that ended its last run, its progress in percent and the
// part text (" 2 of 5" for a job of several parameter sets).
std::string RenderJobStateText(uint8_t state, bool paused, const std::string& error, double percent,
                               const std::string& part);

// " 2 of 5" while a job of a parameter file renders its second of five parameter sets (index from 0);
// empty for a job of one parameter set.
std::string RenderJobPartText(bool parameterFileJob, int32_t index, int32_t count);

class TRenderToolForm : public TToolForm {
  Q_OBJECT
public:
  explicit TRenderToolForm(TToolPanel* panel);
  ~TRenderToolForm() override;

  TEditListBox* List() const { return FList; }
  QLabel* StatusValue() const { return FValues[0]; }
  QLabel* RemainingValue() const { return FValues[2]; }
  QLabel* RateValue() const { return FValues[3]; }
  QLabel* SourceValue() const { return FValues[4]; }
  QLabel* DestinationValue() const { return FValues[5]; }
  QToolButton* StartButton() const { return FStartButton; }
  QToolButton* PauseButton() const { return FPauseButton; }
  // The state text of each row, as the list draws it.
  QString RowState(int row) const;

  // Brings the list up to the queue and the status up to the selected job.
  void Refresh();
  void AddParameterSet();
  void AddFractal();
  void AddParameterFile();
  void RestoreJob();
  void BackupJob();
  void DeleteJob();
  void MoveJob(int delta);
  void StartJob();
  void PauseJob();
  // A job dragged onto another row moves there, and is selected there.
  void DropJob(int from, int to);
  // Whether a browser drag (its drag object) carries fractal or parameter files or their entries, of
  // one kind; dropping it adds their jobs.
  bool AcceptsBrowserDrag(QObject* source) const;
  void DropBrowserItems(QObject* source);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The selected row's job; none without a selection.
  TRenderJobKey SelectedJob() const;
  void UpdateStates();
  void UpdateStatus();
  void FitStatus();

  TEditListBox* FList;
  QToolButton* FAddButton;
  QToolButton* FDeleteButton;
  QToolButton* FPauseButton;
  QToolButton* FStartButton;
  QProgressBar* FProgress;
  QLabel* FLabels[6];
  QLabel* FValues[6];
  QMenu* FListMenu;
  QMenu* FAddMenu;
  TCommandSet* FCommands;
  QTimer* FTimer;
};

// Registers the window in place of its stand-in (job backups opened from files come to the queue
// through the main program's RestoreRenderJob, which expands this window).
void InstallRenderToolWindow();

}  // namespace zv
