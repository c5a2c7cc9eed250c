#pragma once
// The fractal window's panels of the main window's status bar: which panels the window's mode needs,
// and their texts while it calculates, drags, selects or switches.
#include <QString>
#include <atomic>

namespace zv {

class TFractalForm;
class TTaskStatusBar;

class TFractalStatus {
public:
  explicit TFractalStatus(TFractalForm& form) : FForm(form) {}

  void CreatePanels(TTaskStatusBar& bar);
  // Sets the texts, or has the panels made anew when the mode or the completion changed.
  void Update();
  // The text of a panel; empty when it does not exist.
  QString Text(int panel) const;
  // A merge's progress while no calculation runs (any thread); true when it changed.
  bool SetDrawingPercent(int percent) { return FDrawingPercent.exchange(percent) != percent; }

private:
  TFractalForm& FForm;
  bool FCompleteWhenBuilt = false;
  int FMode = -1;
  std::atomic<int> FDrawingPercent{-1};  // -1 while nothing merges
};

}  // namespace zv
