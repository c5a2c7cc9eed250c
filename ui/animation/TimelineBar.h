#pragma once
// The strip below the Timeline window's key grid that edits what the grid selects: the frame range of
// whole rows (begin, end, exponential interpolation), or the frame, the interpolation on both sides
// and the value of selected keys. The bar picks one editor for the selection and makes it anew when
// the kind of selection changes; every edit runs through Apply.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/animation/core/TimelineEdits.h"
#include "ui/animation/core/TimelineNodes.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;

namespace zv {

class TTimelineView;

// What the selection edits.
enum class TTimelineEditorKind { None, Range, KeyOnly, Int, Enum, Bool, Float, Complex, Color };

// The editor kind for selected rows, in view order, and the selected keys that go with it (empty for
// the range editor).
TTimelineEditorKind ChooseTimelineEditor(const std::vector<TTimelineNode*>& rows);

class TTimelineEditor : public QWidget {
  Q_OBJECT
public:
  explicit TTimelineEditor(QWidget* parent) : QWidget(parent) {}
  virtual TTimelineEditorKind Kind() const = 0;
  // Shows the selection's current state.
  virtual void Refresh() = 0;
  virtual void Layout() {}
  // The height its controls take in the given width: what does not fit on one line goes below.
  virtual int HeightFor(int width) const = 0;
  // The least width in which every control shows whole.
  virtual int MinimumWidth() const = 0;
  std::vector<TTimelineNode*> Rows;
  std::vector<IAnimationKey*> Keys;
  TTimelineApply Apply;  // the bar's, until the editor is replaced
  // Runs work whose edits make one undo step however many document updates it takes (a dialog).
  TTimelineApply Change;
  int32_t TimePerFrame = 160;
};

class TTimelineBar : public QWidget {
  Q_OBJECT
public:
  explicit TTimelineBar(QWidget* parent = nullptr);
  ~TTimelineBar() override;
  // Collects the selected rows and keys of the view and picks the editor.
  void Rebuild(const TTimelineView& view);
  TTimelineEditor* Editor() const { return FEditor; }
  void SetTimePerFrame(int32_t units) { FTimePerFrame = units; }
  // The height the editor needs in the given width: one line without an editor.
  int HeightFor(int width) const;
  // The least width the editor needs, 0 without one.
  int MinimumWidth() const { return FEditor ? FEditor->MinimumWidth() : 0; }

  TTimelineApply Apply;
  // Around a change that takes several document updates: they merge into one undo step.
  std::function<void()> OnBeginChange, OnEndChange;
  // Another editor came, which may need another height.
  std::function<void()> OnEditorChanged;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Alt and a caption's letter reach the editor's fields only while the focus is in the Timeline: the
  // main window's menus hold the same letters (Alt+E Edit, Alt+F File), which win while it is elsewhere.
  void ScopeMnemonics();
  bool FocusInside() const;
  // The caption or check box of the editor whose letter the key presses, or null.
  QWidget* MnemonicTarget(const QKeyEvent& key) const;

  TTimelineEditor* FEditor = nullptr;
  std::string FSignature;
  int32_t FTimePerFrame = 160;
};

}  // namespace zv
