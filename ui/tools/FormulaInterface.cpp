#include "ui/tools/FormulaInterface.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "document/InteractiveFractal.h"
#include "engine/FracSlots.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/controls/QtStrings.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvGraphics.h"
#include "framework/controls/Commands.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/tools/FormulaInterfaceRows.h"

namespace zv {

namespace {

constexpr int DefaultLabelWidth = 124;
// The room the label column leaves the editors at least while it widens for its captions.
constexpr int MinEditorWidth = 72;

}  // namespace

namespace formula_panel_detail {

int Scaled(int a) { return ScaleForDpi(a); }

// The parameter's hint as a control's help text (F1 and What's This show it) and its status text.
void SetHelp(QWidget* control, const TParam& param) {
  const QString hint = ToQString(param.Info().Hint);
  control->setStatusTip(hint);
  if (auto* holder = dynamic_cast<TAdvHelpTextHolder*>(control)) holder->SetHelpText(hint);
}

}  // namespace formula_panel_detail

namespace {

// Every panel of the program: the label column placed in one is the column of all.
std::vector<TFormulaInterface*>& Panels() {
  static std::vector<TFormulaInterface*> panels;
  return panels;
}

// The splitter between the label and the editor column: drag to move, double-click for the default.
class TSplitterBar final : public QWidget {
public:
  explicit TSplitterBar(TFormulaInterface& panel) : QWidget(&panel), FPanel(panel) {
    setCursor(Qt::SplitHCursor);
    setObjectName(QStringLiteral("Splitter"));
  }

protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) FGrab = event->position().toPoint().x();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (FGrab < 0) return;
    const int left = x() + event->position().toPoint().x() - FGrab;
    FPanel.SetSplitterLeft(std::clamp(left, 20, std::max(20, FPanel.ClientWidth() - 40)));
  }
  void mouseReleaseEvent(QMouseEvent*) override { FGrab = -1; }
  void mouseDoubleClickEvent(QMouseEvent*) override { FPanel.ResetSplitter(); }

private:
  TFormulaInterface& FPanel;
  int FGrab = -1;
};

}  // namespace

// ---- TParamInterface

TParamInterface::TParamInterface(TFormulaInterface& panel, TParamRowClass rowClass)
    : QObject(&panel), FPanel(panel), FRowClass(rowClass) {}

TParamInterface::~TParamInterface() {
  // The controls may be inside their own event (a menu of this row): they go from the event loop.
  for (QWidget* widget : FWidgets) {
    widget->hide();
    widget->deleteLater();
  }
}

int TParamInterface::Height() const { return Scaled(DefaultRowHeight(FRowClass)); }

void TParamInterface::SetPosition(int top) {
  FTop = top;
  RefreshExpandButton();
}

void TParamInterface::SetParams(const std::vector<TParam*>& params, int indent) {
  FParams = params;
  FIndent = indent;
}

void TParamInterface::Unbind() {
  FParams.clear();
  FBoundValues.clear();
  if (FAdapter) {
    FAdapter->BeginUpdate();
    FAdapter->EndUpdate();
  }
}

void TParamInterface::BindValues() {
  if (!FAdapter) return;
  FBoundValues = ValuesText();
  InsideUpdate(*FAdapter, [&] {
    if (CurrentParam() && CurrentParam()->Visible())
      for (TParam* param : FParams) FBind(*param, param->Enabled() ? 0 : afReadOnly);
  });
}

bool TParamInterface::RefreshValues() {
  if (!FAdapter || FParams.empty() || ValuesText() == FBoundValues) return false;
  BindValues();
  return true;
}

std::string TParamInterface::ValuesText() const {
  std::string text;
  for (TParam* param : FParams) {
    text += param->Enabled() ? '+' : '-';
    // The value at the current frame too: a frame change moves it without changing the keys.
    if (IAnimatedObject* value = param->Value()) text += value->GetText() + '\t' + value->GetValueText();
    text += '\n';
  }
  return text;
}

QLabel* TParamInterface::CreateLabel() {
  // A caption too long for the column is shortened with "...", keeping a closing "(Re):" or "(Im):".
  auto* label = Make<TAdvLabel>();
  label->setTextFormat(Qt::PlainText);
  label->SetShowAccelChar(false);
  label->SetClipStyle(csEndEllipsis);
  return label;
}

QToolButton* TParamInterface::CreateButton(const QString& hint, const QString& glyph) {
  // The image of the main window's menu item of the same command.
  auto* button = Make<QToolButton>();
  button->setIcon(ToolGlyphIcon(glyph));
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->resize(Scaled(26), Scaled(26));
  return button;
}

QToolButton* TParamInterface::CreateExpandButton() {
  FExpandButton = Make<QToolButton>();
  FExpandButton->setObjectName(QStringLiteral("ExpandButton"));
  FExpandButton->setAutoRaise(true);
  FExpandButton->resize(Scaled(16), Scaled(16));
  FExpandButton->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FExpandButton, &QToolButton::clicked, this, [this] { ToggleExpanded(); });
  connect(FExpandButton, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    FPanel.SetMenuRow(this);
    FPanel.HeadingMenu()->popup(FExpandButton->mapToGlobal(at));
  });
  return FExpandButton;
}

void TParamInterface::RefreshExpandButton() {
  if (!FExpandButton || !CurrentParam()) return;
  const bool expanded =
      std::any_of(FParams.begin(), FParams.end(), [](const TParam* p) { return IsParamExpanded(*p); });
  FExpandButton->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  FExpandButton->setToolTip(QStringLiteral("%1 %2").arg(expanded ? "Hide" : "Show", ToQString(ParamCaption(*CurrentParam()))));
}

void TParamInterface::CarryMenu(QToolButton* button, QMenu* menu) {
  // The arrow at the button's right opens the menu with a left click; a right click anywhere on the
  // button opens it too. The menu acts on the row whose button opened it.
  button->setMenu(menu);
  button->setPopupMode(QToolButton::MenuButtonPopup);
  // The arrow takes room of its own beside the image.
  button->resize(button->width() + button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button),
                 button->height());
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  button->installEventFilter(this);
  connect(button, &QWidget::customContextMenuRequested, this, [this, button, menu](const QPoint& at) {
    FPanel.SetMenuRow(this);
    menu->popup(button->mapToGlobal(at));
  });
}

bool TParamInterface::eventFilter(QObject* watched, QEvent* event) {
  // Before the button opens its menu from the arrow.
  if (event->type() == QEvent::MouseButtonPress && qobject_cast<QToolButton*>(watched) &&
      static_cast<QToolButton*>(watched)->menu())
    FPanel.SetMenuRow(this);
  // A list the user has not clicked into keeps its choice under the wheel, which scrolls the panel.
  if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched) &&
      !static_cast<QWidget*>(watched)->hasFocus()) {
    QApplication::sendEvent(&FPanel, event);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void TParamInterface::ToggleExpanded() {
  if (FParams.empty()) return;
  const bool expanded =
      std::any_of(FParams.begin(), FParams.end(), [](const TParam* p) { return IsParamExpanded(*p); });
  for (TParam* param : FParams) SetParamExpanded(*param, !expanded);
  RefreshExpandButton();
  FPanel.RequestLayout(lmPositions, CurrentParam());
}

int TParamInterface::LabelLeft() const { return 4 + FIndent; }
int TParamInterface::EditorLeft() const { return FPanel.SplitterLeft() + FPanel.Splitter()->width(); }
int TParamInterface::EditorWidth() const { return FPanel.ClientWidth() - 4 - EditorLeft(); }
// The caption ends where the editor's marker begins.
int TParamInterface::LabelWidth() const {
  return EditorLeft() - LabelLeft() - FPanel.Splitter()->width() - AnimationIndicatorWidth;
}

void TParamInterface::PlaceLabel(QLabel* label, int indentShift) {
  TParam* param = CurrentParam();
  label->setGeometry(LabelLeft() + indentShift, label->y(), std::max(0, LabelWidth() - indentShift), label->height());
  label->setVisible(param && param->Visible());
  if (param) {
    label->setToolTip(ToQString(ParamCaption(*param)));
    SetHelp(label, *param);
  }
}

// ---- TFormulaInterface

TFormulaInterface::TFormulaInterface(QWidget* parent) : QWidget(parent), FCommands(new TCommandSet(this)) {
  AddCommands();
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  FScrollBar = new QScrollBar(Qt::Vertical, this);
  FScrollBar->setRange(0, 0);
  connect(FScrollBar, &QScrollBar::valueChanged, this, [this] { RequestLayout(lmPositions); });
  FSplitter = new TSplitterBar(*this);
  const int stored = ConfigManager().Fractal->FormulaLabelWidth;
  FSplitter->setGeometry(stored > 0 ? stored : Scaled(DefaultLabelWidth), 0, 4, height());
  Panels().push_back(this);
}

TFormulaInterface::~TFormulaInterface() {
  std::erase(Panels(), this);
  Unsubscribe();
  FRows.clear();
}

// The bar's own state, not whether it shows now: the panel lays out its rows while it is hidden too.
int TFormulaInterface::ClientWidth() const { return width() - (FScrollBar->isHidden() ? 0 : FScrollBar->width()); }
int TFormulaInterface::SplitterLeft() const { return FSplitter->x(); }
int TFormulaInterface::ScrollPosition() const { return FScrollBar->value(); }
void TFormulaInterface::SetScrollPosition(int position) { FScrollBar->setValue(position); }

void TFormulaInterface::SetSplitterLeft(int left) {
  FSplitter->move(left, 0);
  ConfigManager().Fractal->FormulaLabelWidth = left;
  LabelColumnChanged();
}

void TFormulaInterface::ResetSplitter() {
  FSplitter->move(Scaled(DefaultLabelWidth), 0);
  ConfigManager().Fractal->FormulaLabelWidth = 0;
  LabelColumnChanged();
}

void TFormulaInterface::LabelColumnChanged() {
  // A panel already laid out (a tab shown before) would keep its column until it gets new formulas.
  for (TFormulaInterface* panel : Panels())
    if (panel == this || !panel->FFormulas.empty()) panel->RequestLayout(lmFull);
}

void TFormulaInterface::Subscribe() {
  for (TAbstractFormula* formula : FFormulas) {
    TCompiler* compiler = formula;
    if (std::find(FSubscribed.begin(), FSubscribed.end(), compiler) != FSubscribed.end()) continue;
    compiler->ParamsChanged.Add(MakeMethod<&TFormulaInterface::ParamsChanged>(this));
    FSubscribed.push_back(compiler);
  }
}

void TFormulaInterface::Unsubscribe() {
  for (TCompiler* compiler : FSubscribed) compiler->ParamsChanged.Remove(MakeMethod<&TFormulaInterface::ParamsChanged>(this));
  FSubscribed.clear();
}

void TFormulaInterface::SetFormulas(const std::vector<TAbstractFormula*>& formulas) {
  // The same formulas keep their rows: what replaces or frees parameters, or shows or hides them, is
  // heard from the formulas themselves. Their values may be new (an undo, a paste).
  if (formulas == FFormulas) {
    RequestLayout(lmValues);
    return;
  }
  // The rows let go of the old formulas' parameters now: once unsubscribed, their freeing goes unheard
  // until the layout.
  for (const std::unique_ptr<TParamInterface>& row : FRows) row->Unbind();
  Unsubscribe();
  FFormulas = formulas;
  Subscribe();
  RequestLayout(lmFull);
}

void TFormulaInterface::ParamsChanged(TCompiler& compiler, TParamsChange kind) {
  const auto found = std::find(FSubscribed.begin(), FSubscribed.end(), &compiler);
  if (found == FSubscribed.end()) return;
  switch (kind) {
    case TCompiler::pcValue:
      // The rows keep their places; those whose values differ from what they show bind again.
      RequestLayout(lmValues);
      return;
    case TCompiler::pcState:
      RequestLayout(lmFull);
      return;
    case TCompiler::pcReplacing:
    case TCompiler::pcDestroying:
      break;
  }
  // A list is being replaced or freed: nothing may keep its parameters, not even until the layout.
  for (const std::unique_ptr<TParamInterface>& row : FRows) row->Unbind();
  FReveal = nullptr;
  if (kind == TCompiler::pcDestroying) {
    compiler.ParamsChanged.Remove(MakeMethod<&TFormulaInterface::ParamsChanged>(this));
    FSubscribed.erase(found);
    std::erase_if(FFormulas, [&](TAbstractFormula* formula) { return static_cast<TCompiler*>(formula) == &compiler; });
  }
  RequestLayout(lmFull);
}

void TFormulaInterface::RequestLayout(int mode, TParam* reveal) {
  if (mode != lmValues) FReveal = reveal;
  // A wider layout includes a narrower one: full, then positions, then values.
  if (FPendingMode == lmIdle || (mode != lmValues && FPendingMode != lmFull)) FPendingMode = mode;
  if (FPosted) return;
  FPosted = true;
  QTimer::singleShot(0, this, [this] {
    FPosted = false;
    if (FPendingMode != lmIdle) Rebuild();
  });
}

TParamInterface* TFormulaInterface::ObtainRow(TParamRowClass rowClass) {
  for (size_t i = FRowIndex; i < FRows.size(); ++i) {
    if (FRows[i]->RowClass() != rowClass) continue;
    if (i != FRowIndex) {
      std::unique_ptr<TParamInterface> row = std::move(FRows[i]);
      FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(i));
      FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(FRowIndex), std::move(row));
    }
    return FRows[FRowIndex].get();
  }
  FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(FRowIndex), MakeRow(*this, rowClass));
  return FRows[FRowIndex].get();
}

void TFormulaInterface::Rebuild() {
  if (FInLayout) return;
  if (FPendingMode == lmValues) {
    // Only values changed: the rows stay where they are and repaint what differs.
    FPendingMode = lmIdle;
    for (const std::unique_ptr<TParamInterface>& row : FRows)
      if (row->RefreshValues()) ++FValueRefreshes;
    return;
  }
  FInLayout = true;
  FMode = FPendingMode == lmIdle ? lmFull : FPendingMode;
  FPendingMode = lmIdle;
  const std::vector<TTreeLine> oldLines = FLines;
  FRowIndex = 0;
  FLastFocus = nullptr;
  FSplitter->setGeometry(FSplitter->x(), 0, 4, height());
  setUpdatesEnabled(false);
  std::vector<TParamList*> lists;
  for (TAbstractFormula* formula : FFormulas) lists.push_back(&formula->Params());
  // The label column the user placed, in every panel; until then as wide as the captions shown need. The
  // rows take a new column.
  const int stored = ConfigManager().Fractal->FormulaLabelWidth;
  if (const int left = stored > 0 ? stored : DefaultSplitterLeft(lists); left != SplitterLeft()) {
    FSplitter->move(left, 0);
    FMode = lmFull;
  }

  // The section to reveal is this pass's; a pass that follows for the scroll bar takes it on.
  TParam* const reveal = std::exchange(FReveal, nullptr);
  TParamLayoutPlanner planner;
  planner.Scale = [](int32_t a) { return ScaleForDpi(a); };
  planner.ClientHeight = ClientHeight();
  planner.ScrollPosition = ScrollPosition();
  planner.Reveal = reveal;
  planner.Materialise = [this](const TLayoutRow& layout) {
    TParamInterface* row = ObtainRow(layout.Class);
    if (FMode == lmFull || row->Params() != layout.Params) {
      row->SetParams(layout.Params, layout.Indent);
      ++FRowLayouts;
    } else {
      // A row that only moved may show values changed since it was bound.
      row->RefreshValues();
    }
    row->SetPosition(layout.Top);
    for (QWidget* widget : row->FocusWidgets()) {
      if (FLastFocus) QWidget::setTabOrder(FLastFocus, widget);
      FLastFocus = widget;
    }
    ++FRowIndex;
    return static_cast<int32_t>(row->Height());
  };
  planner.Run(lists);
  FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(FRowIndex), FRows.end());
  FLines = planner.TreeLines();

  // The range is set here: the content's height and a margin.
  const int content = ScrollPosition() + planner.Bottom() + 6;
  const int maximum = std::max(0, content - ClientHeight());
  FScrollBar->setGeometry(width() - FScrollBar->sizeHint().width(), 0, FScrollBar->sizeHint().width(), height());
  FScrollBar->setPageStep(std::max(1, ClientHeight()));
  FScrollBar->setSingleStep(Scaled(26));
  {
    const QSignalBlocker quiet(FScrollBar);
    FScrollBar->setRange(0, maximum);
  }
  const bool barChanged = FScrollBar->isHidden() == (maximum > 0);
  FScrollBar->setVisible(maximum > 0);
  setUpdatesEnabled(true);
  FMode = lmIdle;
  FInLayout = false;
  // The bar came or went: the rows take the width that is left, once (a bar that would go again with
  // the narrower rows stays), and the section being revealed still comes into view.
  static bool relayingForBar = false;
  if (barChanged && !relayingForBar) {
    relayingForBar = true;
    FPendingMode = lmFull;
    FReveal = reveal;
    Rebuild();
    relayingForBar = false;
    return;
  }
  const int old = ScrollPosition();
  int wanted = std::clamp(old + planner.ScrollAdjustment(), 0, maximum);
  if (wanted != old) {
    {
      const QSignalBlocker quiet(FScrollBar);
      FScrollBar->setValue(wanted);
    }
    FPendingMode = lmPositions;
    Rebuild();
    return;
  }
  if (FPendingMode == lmIdle && FLines != oldLines) update();
  update();
}

int TFormulaInterface::DefaultSplitterLeft(const std::vector<TParamList*>& lists) const {
  // The rows the lists give, without controls: each caption with its colon, or its "(Re):" and "(Im):",
  // beside its indent and the expand arrow of a class row, and the key marker after it.
  TParamLayoutPlanner planner;
  planner.Scale = [](int32_t a) { return ScaleForDpi(a); };
  planner.Run(lists);
  const QFontMetrics metrics(font());
  int needed = 0;
  for (const TLayoutRow& row : planner.Rows()) {
    const TParam& param = *row.Params.front();
    if (!param.Visible() || row.Class == rcBool || row.Class == rcHeading) continue;
    const QString caption = ToQString(ParamCaption(param));
    const int left = 4 + row.Indent + (row.Class == rcClass ? Scaled(14) : 0);
    for (const QString& text : row.Class == rcComplex ? QStringList{caption + " (Re):", caption + " (Im):"}
                                                      : QStringList{caption + ":"})
      needed = std::max(needed, left + metrics.horizontalAdvance(text) + AnimationIndicatorWidth + 1);
  }
  // Never narrower than the design's column, nor so wide that the editors lose their room: a caption
  // that still does not fit ends in "..." and shows whole in its hint.
  const int least = Scaled(DefaultLabelWidth);
  const int most = ClientWidth() - 4 - FSplitter->width() - Scaled(MinEditorWidth);
  return std::max(least, std::min(needed, most));
}

void TFormulaInterface::SetAllExpanded(bool expanded) {
  std::vector<TParamList*> lists;
  for (TAbstractFormula* formula : FFormulas) lists.push_back(&formula->Params());
  zv::SetAllExpanded(lists, expanded);
  FPendingMode = lmFull;
  Rebuild();
}

void TFormulaInterface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FPendingMode = lmFull;
  Rebuild();
}

void TFormulaInterface::wheelEvent(QWheelEvent* event) { QApplication::sendEvent(FScrollBar, event); }

void TFormulaInterface::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (FLines.empty()) return;
  QPainter painter(this);
  const QPalette& colors = palette();
  painter.setPen(QColor::fromRgb(BlendColors(colors.color(QPalette::WindowText).rgb(), colors.color(QPalette::Base).rgb(), 32)));
  const int scroll = ScrollPosition();
  for (const TTreeLine& line : FLines) {
    const int x = 3 + line.X + 4;
    const int bottom = line.Bottom - 12 - scroll;
    painter.drawLine(x, line.Top - 12 - scroll, x, bottom);
    painter.drawLine(x, bottom, x + 6, bottom);
  }
}
}  // namespace zv
