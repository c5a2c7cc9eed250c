#pragma once
// The formula parameter panel: a scrolling column of editor rows for the parameters of the formulas of
// one slot of every selected layer, a label column left of a splitter and an editor column right of
// it, sections under headings, nested rows for the parameters of class parameters joined by thin tree
// lines. Several formulas shown together give one row per parameter position; each row edits that
// parameter in all of them at once, as one undo step of the active document.
//
// The panel lays out only what lies in view (and rows whose height it must measure), reuses rows by
// kind and position, and lays out later, from the event loop, except after a resize and Collapse or
// Expand All. It follows each shown formula's ParamsChanged notification: when a list is replaced or a
// formula goes, every row lets go of its parameters at once and the panel lays out again; when a
// parameter is shown or hidden it lays out again; when a value changes only the rows whose values
// differ from what they show bind them again.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/anim/AnimGeneral.h"
#include "ui/tools/AnimAdapters.h"
#include "ui/tools/core/ParamLayout.h"

class QLabel;
class QMenu;
class QScrollBar;
class QToolButton;

namespace zv {

class TAbstractFormula;
class TCommandSet;
class TCompiler;
enum class TParamsChange : uint8_t;
class TFormulaInterface;

// Layout modes.
constexpr int lmIdle = 0;
constexpr int lmFull = 1;
constexpr int lmPositions = 2;
// No layout: rows whose parameters' values differ from what they show bind them again.
constexpr int lmValues = 3;

// One row: the controls of one parameter position, owned by the row and shown on the panel.
class TParamInterface : public QObject {
  Q_OBJECT
public:
  TParamInterface(TFormulaInterface& panel, TParamRowClass rowClass);
  ~TParamInterface() override;

  TParamRowClass RowClass() const { return FRowClass; }
  TFormulaInterface& Panel() const { return FPanel; }
  // The row's actual height in pixels.
  virtual int Height() const;
  // Moves the controls to a new top.
  virtual void SetPosition(int top);
  // Takes the parameters (one per shown formula) and binds the values.
  virtual void SetParams(const std::vector<TParam*>& params, int indent);
  // Lets go of the parameters at once (a list was replaced): the adapter binds nothing.
  void Unbind();
  // Binds the values again when they differ from those bound; true when it did.
  bool RefreshValues();
  TParam* CurrentParam() const { return FParams.empty() ? nullptr : FParams.front(); }
  const std::vector<TParam*>& Params() const { return FParams; }
  // The controls of the row in tab order (for the panel's tab chain and for tests).
  const std::vector<QWidget*>& FocusWidgets() const { return FFocusWidgets; }
  const std::vector<QWidget*>& Widgets() const { return FWidgets; }
  QToolButton* ExpandButton() const { return FExpandButton; }

protected:
  template <class W, class... A>
  W* Make(A&&... args);
  QLabel* CreateLabel();
  QToolButton* CreateButton(const QString& hint, const QString& glyph);
  QToolButton* CreateExpandButton();
  // Gives the button the menu as its drop-down menu, opened by the arrow at its right.
  void CarryMenu(QToolButton* button, QMenu* menu);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void PlaceLabel(QLabel* label, int indentShift = 0);
  void RefreshExpandButton();
  void ToggleExpanded();
  int LabelLeft() const;
  int EditorLeft() const;
  int EditorWidth() const;
  int LabelWidth() const;
  // Binds every parameter's value with FBind (read-only when disabled) between the adapter's bracket.
  void BindValues();

  std::vector<TParam*> FParams;
  int FIndent = 0;
  int FTop = 0;
  IAnimationAdapter* FAdapter = nullptr;  // held by the typed reference of the row kind
  // Hands the typed adapter one parameter's value.
  std::function<void(TParam& param, uint32_t flags)> FBind;
  std::vector<QWidget*> FFocusWidgets;
  QToolButton* FExpandButton = nullptr;

private:
  // The values and enabled states of the parameters, as text.
  std::string ValuesText() const;

  TFormulaInterface& FPanel;
  TParamRowClass FRowClass;
  std::string FBoundValues;
  std::vector<QWidget*> FWidgets;
};

class TFormulaInterface : public QWidget {
  Q_OBJECT
public:
  explicit TFormulaInterface(QWidget* parent = nullptr);
  ~TFormulaInterface() override;

  // The formulas shown (not owned); an empty list clears the panel. A full layout follows.
  void SetFormulas(const std::vector<TAbstractFormula*>& formulas);
  const std::vector<TAbstractFormula*>& Formulas() const { return FFormulas; }
  // Whether the list holds the same formulas in the same order.
  bool SameFormulas(const std::vector<TAbstractFormula*>& formulas) const { return formulas == FFormulas; }
  // A layout from the event loop; a full one stays full. The reveal parameter's section comes into view.
  void RequestLayout(int mode, TParam* reveal = nullptr);
  // Lays out now.
  void Rebuild();
  // Every heading and class parameter of every shown formula, nested ones too; lays out at once.
  void SetAllExpanded(bool expanded);
  // Loads a class into a class parameter of every shown formula, from the event loop (the row that
  // asks may go meanwhile).
  void LoadClass(TParam* param, const std::string& fileName, const std::string& className);
  // Reads the class parameter text (a "classparam" section) into each shown formula's parameter of the
  // row, one step "Paste " + the parameter's caption.
  void PasteClassParam(std::vector<TParam*> params, const std::string& text);

  const std::vector<std::unique_ptr<TParamInterface>>& Rows() const { return FRows; }
  const std::vector<TTreeLine>& TreeLines() const { return FLines; }
  int ClientWidth() const;
  int ClientHeight() const { return height(); }
  int SplitterLeft() const;
  void SetSplitterLeft(int left);
  // Double-click on the splitter: the default width (as wide as the captions shown need), stored as 0.
  void ResetSplitter();
  QWidget* Splitter() const { return FSplitter; }
  QScrollBar* ScrollBar() const { return FScrollBar; }
  int ScrollPosition() const;
  void SetScrollPosition(int position);
  bool LayoutPending() const { return FPendingMode != lmIdle; }
  // Rows given their parameters, captions and places, and rows that only bound new values, so far.
  int RowLayouts() const { return FRowLayouts; }
  int ValueRefreshes() const { return FValueRefreshes; }
  // The pop-ups of the rows, made at their first use from the panel's commands.
  QMenu* HeadingMenu();
  QMenu* ClassMenu();
  QMenu* ImageMenu();
  TCommandSet& CommandSet() const { return *FCommands; }
  // The row whose control opened a menu; the menu acts on it while it lives.
  void SetMenuRow(TParamInterface* row) { FMenuRow = row; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  friend class TParamInterface;
  void AddCommands();
  // A row of the kind at the current index: found further on and moved, or made.
  TParamInterface* ObtainRow(TParamRowClass rowClass);
  void ParamsChanged(TCompiler& compiler, TParamsChange kind);
  void Subscribe();
  void Unsubscribe();
  void ApplyClass(TAbstractFormula& formula, const std::string& path, const std::string& fileName,
                  const std::string& className);
  std::string ParamPath(TParamList& list, TParam* param) const;
  // The column was placed or given back: every panel lays out with it.
  void LabelColumnChanged();
  // The label column's width until the user moves the splitter: the captions of the lists' rows whole.
  int DefaultSplitterLeft(const std::vector<TParamList*>& lists) const;

  TCommandSet* FCommands;
  std::vector<std::unique_ptr<TParamInterface>> FRows;
  std::vector<TAbstractFormula*> FFormulas;
  std::vector<TCompiler*> FSubscribed;
  std::vector<TTreeLine> FLines;
  QWidget* FSplitter = nullptr;
  QScrollBar* FScrollBar = nullptr;
  TParam* FReveal = nullptr;
  int FPendingMode = lmIdle;
  int FMode = lmIdle;
  size_t FRowIndex = 0;
  bool FPosted = false;
  bool FInLayout = false;
  int FRowLayouts = 0;
  int FValueRefreshes = 0;
  QWidget* FLastFocus = nullptr;
  QPointer<QMenu> FHeadingMenu, FClassMenu, FImageMenu;
  QPointer<TParamInterface> FMenuRow;
};

// Registers the commands of the panel's pop-ups; part of the tools family's install.
void RegisterFormulaPanelCommands();

}  // namespace zv
