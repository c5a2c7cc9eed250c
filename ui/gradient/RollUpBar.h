#pragma once
// A bar that rolls up: a header button with an arrow above a content widget that shows while the
// bar is down. Rolling a bar down and up again gives back the height it took, so that its window can
// grow and shrink by as much and the other bars keep their size.
#include <QString>
#include <functional>

class QToolButton;
class QWidget;

namespace zv {

class TRollUpBar {
public:
  // Header and content are children of the parent; the caller lays them out.
  TRollUpBar(QWidget* parent, const QString& name, const QString& caption, bool shown);

  QToolButton* Header() const { return FHeader; }
  QWidget* Content() const { return FContent; }
  bool IsRolledUp() const;
  void SetRolledUp(bool rolledUp);

  // Whether a roll changes the window's height now (not while it is laid out or hidden).
  std::function<bool()> Resizes;
  // After a roll: the bar is shown or rolled up, and the window's height changes by so much.
  std::function<void(bool shown, int heightChange)> OnRolled;

private:
  void Rolled(bool shown);

  QToolButton* FHeader;
  QWidget* FContent;
  // The content's height when it was last shown, measured at the first roll.
  int FHeight = 0;
};

}  // namespace zv
