#include "ui/tools/FormulaInterface.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "compiler/CompImages.h"
#include "compiler/CompObjects.h"
#include "compiler/CompParameters.h"
#include "document/FracParReaders.h"
#include "document/InteractiveFractal.h"
#include "engine/FracSlots.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/ClipboardKinds.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/controls/QtStrings.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvGraphics.h"
#include "platform/AsciiText.h"
#include "ui/base/ClipboardManager.h"
#include "framework/controls/Commands.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/base/ImageFileDialog.h"
#include "ui/tools/ColorDialog.h"

namespace zv {

namespace {

constexpr int DefaultLabelWidth = 124;
// The room the label column leaves the editors at least while it widens for its captions.
constexpr int MinEditorWidth = 72;
constexpr int ClassLibraryKind = 8;

int Scaled(int a) { return ScaleForDpi(a); }

// The parameter's hint as a control's help text (F1 and What's This show it) and its status text.
void SetHelp(QWidget* control, const TParam& param) {
  const QString hint = ToQString(param.Info().Hint);
  control->setStatusTip(hint);
  if (auto* holder = dynamic_cast<TAdvHelpTextHolder*>(control)) holder->SetHelpText(hint);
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

template <class W, class... A>
W* TParamInterface::Make(A&&... args) {
  W* widget = new W(std::forward<A>(args)..., &FPanel);
  widget->setProperty("zvRow", QVariant::fromValue(static_cast<QObject*>(this)));
  // A marker fills the gap between the caption's end and the splitter, over neither of them.
  if (auto* control = dynamic_cast<TAnimationControlBase*>(widget)) control->SetIndicatorSpacing(FPanel.Splitter()->width());
  FWidgets.push_back(widget);
  widget->show();
  return widget;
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
    if (param->Value()) text += param->Value()->GetText();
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

namespace {

// ---- the row kinds

class TLabelRow : public TParamInterface {
public:
  TLabelRow(TFormulaInterface& panel, TParamRowClass rowClass) : TParamInterface(panel, rowClass) {
    FLabel = CreateLabel();
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TParamInterface::SetParams(params, indent);
    FLabel->setText(ToQString(ParamCaption(*CurrentParam()) + ":"));
    PlaceLabel(FLabel);
  }

protected:
  // An editor in the editor column with the parameter's hint and visibility.
  void PlaceEditor(QWidget* editor) {
    editor->setGeometry(EditorLeft(), editor->y(), std::max(0, EditorWidth()), editor->height());
    SetHelp(editor, *CurrentParam());
    editor->setVisible(CurrentParam()->Visible());
  }
  QLabel* FLabel;
};

class TEditRow final : public TLabelRow {
public:
  TEditRow(TFormulaInterface& panel, TParamRowClass rowClass) : TLabelRow(panel, rowClass) {
    FEdit = Make<TAnimationEdit>();
    FEdit->resize(FEdit->width(), Scaled(22));
    FEdit->SetDelay(ConfigManager().General->ToolInputDelay);
    FFocusWidgets.push_back(FEdit);
    if (rowClass == rcInt) {
      FOrdinal = CreateOrdinalAdapter(FEdit, FLabel);
      FAdapter = FOrdinal.Get();
    } else {
      FFloat = CreateFloatAdapter(FEdit, FLabel);
      FAdapter = FFloat.Get();
    }
    FBind = [this](TParam& param, uint32_t flags) {
      if (FOrdinal)
        FOrdinal->AddObject(param.Value(), flags, 0);
      else
        FFloat->AddObject(param.Value(), flags);
    };
  }
  void SetPosition(int top) override {
    TLabelRow::SetPosition(top);
    FEdit->move(FEdit->x(), top);
    FLabel->move(FLabel->x(), top + 3);
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TLabelRow::SetParams(params, indent);
    PlaceEditor(FEdit);
    BindValues();
  }

private:
  TAnimationEdit* FEdit;
  TIntfRef<TAnimationOrdinalAdapter> FOrdinal;
  TIntfRef<TAnimationFloatAdapter> FFloat;
};

class TComboRow final : public TLabelRow {
public:
  TComboRow(TFormulaInterface& panel, TParamRowClass rowClass) : TLabelRow(panel, rowClass) {
    FCombo = Make<TAnimationComboBox>();
    FCombo->resize(FCombo->width(), Scaled(22));
    // A list that drops down below the box with that many rows and scrolls the rest, rather than the
    // style's menu of every item around the current one.
    FCombo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    FCombo->setMaxVisibleItems(rowClass == rcColorFunc ? 19 : 15);
    // The wheel neither focuses the box nor, while it lacks the focus, changes its choice.
    FCombo->setFocusPolicy(Qt::StrongFocus);
    FCombo->installEventFilter(this);
    FFocusWidgets.push_back(FCombo);
    if (rowClass == rcFunc)
      FCombo->addItems(QString::fromLatin1("sin sinh asin asinh cos cosh acos acosh tan tanh atan atanh cotan cotanh "
                                           "sqr sqrt log exp abs cabs conj flip ident zero recip ceil floor trunc round")
                           .split(QLatin1Char(' ')));
    else if (rowClass == rcColorFunc)
      FCombo->addItems({"Normal", "Multiply", "Screen", "Overlay", "Soft Light", "Hard Light", "Darken", "Lighten",
                        "Difference", "Hue", "Saturation", "Color", "Luminance", "Addition", "Subtraction",
                        "HSL Addition", "Red", "Green", "Blue"});
    FAdapterRef = CreateOrdinalAdapter(FCombo, FLabel);
    FAdapter = FAdapterRef.Get();
    FBind = [this](TParam& param, uint32_t flags) { FAdapterRef->AddObject(param.Value(), flags, 0); };
  }
  void SetPosition(int top) override {
    TLabelRow::SetPosition(top);
    FCombo->move(FCombo->x(), top);
    FLabel->move(FLabel->x(), top + 3);
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TLabelRow::SetParams(params, indent);
    PlaceEditor(FCombo);
    if (RowClass() == rcIntEnum && CurrentParam()->Visible()) {
      QStringList choices;
      for (const std::string& name : static_cast<TIntParam*>(CurrentParam())->GetInfo().EnumNames) choices << ToQString(name);
      // Replaced only when different, so that an open list keeps its state.
      QStringList shown;
      for (int i = 0; i < FCombo->count(); ++i) shown << FCombo->itemText(i);
      if (shown != choices) {
        FCombo->clear();
        FCombo->addItems(choices);
      }
    }
    BindValues();
  }

private:
  TAnimationComboBox* FCombo;
  TIntfRef<TAnimationOrdinalAdapter> FAdapterRef;
};

class TBoolRow final : public TParamInterface {
public:
  explicit TBoolRow(TFormulaInterface& panel) : TParamInterface(panel, rcBool) {
    FCheck = Make<TAnimationCheckBox>();
    FFocusWidgets.push_back(FCheck);
    FAdapterRef = CreateOrdinalAdapter(FCheck, nullptr);
    FAdapter = FAdapterRef.Get();
    FBind = [this](TParam& param, uint32_t flags) { FAdapterRef->AddObject(param.Value(), flags, 0); };
  }
  void SetPosition(int top) override {
    TParamInterface::SetPosition(top);
    FCheck->move(FCheck->x(), top);
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TParamInterface::SetParams(params, indent);
    if (CurrentParam()->Visible()) FCheck->setText(ToQString(ParamCaption(*CurrentParam())));
    BindValues();
    FCheck->setGeometry(EditorLeft(), FCheck->y(), std::max(0, EditorWidth()), Scaled(22));
    SetHelp(FCheck, *CurrentParam());
    FCheck->setVisible(CurrentParam()->Visible());
  }

private:
  TAnimationCheckBox* FCheck;
  TIntfRef<TAnimationOrdinalAdapter> FAdapterRef;
};

class TComplexRow final : public TParamInterface {
public:
  explicit TComplexRow(TFormulaInterface& panel) : TParamInterface(panel, rcComplex) {
    FRealLabel = CreateLabel();
    FImagLabel = CreateLabel();
    FReal = Make<TAnimationRealEdit>();
    FImag = Make<TAnimationImagEdit>();
    for (TAnimationEyedropEdit* edit : {static_cast<TAnimationEyedropEdit*>(FReal), static_cast<TAnimationEyedropEdit*>(FImag)}) {
      edit->resize(edit->width(), Scaled(22));
      edit->SetDelay(ConfigManager().General->ToolInputDelay);
      FFocusWidgets.push_back(edit);
    }
    FAdapterRef = CreateComplexAdapter(FReal, FImag, FRealLabel, FImagLabel);
    FAdapter = FAdapterRef.Get();
    FBind = [this](TParam& param, uint32_t flags) { FAdapterRef->AddObject(param.Value(), flags); };
  }
  void SetPosition(int top) override {
    TParamInterface::SetPosition(top);
    FReal->move(FReal->x(), top);
    FRealLabel->move(FRealLabel->x(), top + 3);
    FImag->move(FImag->x(), top + Scaled(26));
    FImagLabel->move(FImagLabel->x(), top + Scaled(29));
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TParamInterface::SetParams(params, indent);
    const std::string caption = ParamCaption(*CurrentParam());
    if (CurrentParam()->Visible()) {
      FRealLabel->setText(ToQString(caption + " (Re):"));
      FImagLabel->setText(ToQString(caption + " (Im):"));
    }
    BindValues();
    PlaceLabel(FRealLabel);
    PlaceLabel(FImagLabel);
    for (QWidget* edit : {static_cast<QWidget*>(FReal), static_cast<QWidget*>(FImag)}) {
      edit->setGeometry(EditorLeft(), edit->y(), std::max(0, EditorWidth()), edit->height());
      SetHelp(edit, *CurrentParam());
      edit->setVisible(CurrentParam()->Visible());
    }
  }

private:
  QLabel* FRealLabel;
  QLabel* FImagLabel;
  TAnimationRealEdit* FReal;
  TAnimationImagEdit* FImag;
  TIntfRef<TAnimationComplexAdapter> FAdapterRef;
};

class TColorRow final : public TLabelRow {
public:
  explicit TColorRow(TFormulaInterface& panel) : TLabelRow(panel, rcColor) {
    FSelector = Make<TAnimationColorSelector>();
    FSelector->SetPreviewEnabled(false);
    FSelector->OnSelect = [selector = QPointer<TAnimationColorSelector>(FSelector)] {
      if (selector) SelectColor(selector, FractalManager().Active());
    };
    FAdapterRef = CreateColorAdapter(FSelector, FLabel);
    FAdapter = FAdapterRef.Get();
    FBind = [this](TParam& param, uint32_t flags) { FAdapterRef->AddObject(param.Value(), flags); };
  }
  void SetPosition(int top) override {
    TLabelRow::SetPosition(top);
    FSelector->move(FSelector->x(), top);
    FLabel->move(FLabel->x(), top + 3);
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TLabelRow::SetParams(params, indent);
    FSelector->resize(FSelector->width(), Scaled(21));
    PlaceEditor(FSelector);
    BindValues();
  }

private:
  TAnimationColorSelector* FSelector;
  TIntfRef<TAnimationColorAdapter> FAdapterRef;
};

class TClassRow final : public TLabelRow {
public:
  explicit TClassRow(TFormulaInterface& panel) : TLabelRow(panel, rcClass) {
    CreateExpandButton();
    FBrowse = CreateButton(QStringLiteral("Browse"), QStringLiteral("Browse"));
    FBrowse->setObjectName(QStringLiteral("BrowseButton"));
    CarryMenu(FBrowse, Panel().ClassMenu());
    connect(FBrowse, &QToolButton::clicked, this, [this] { Browse(); });
    FHelp = CreateButton(QStringLiteral("Help"), QStringLiteral("Help"));
    connect(FHelp, &QToolButton::clicked, this, [this] {
      if (TParam* param = CurrentParam()) static_cast<TClassParam*>(param)->ShowHelp();
    });
    FTitle = CreateLabel();
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FFocusWidgets.push_back(FBrowse);
  }
  void SetPosition(int top) override {
    TLabelRow::SetPosition(top);
    FLabel->move(FLabel->x(), top + 6);
    FTitle->move(FTitle->x(), top + 6);
    FBrowse->move(FBrowse->x(), top);
    FHelp->move(FHelp->x(), top);
    FExpandButton->move(FExpandButton->x(), top + 5);
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TLabelRow::SetParams(params, indent);
    auto& param = *static_cast<TClassParam*>(CurrentParam());
    bool expandable = false;
    if (ClassParamsDiffer(FParams)) {
      FTitle->setText(QStringLiteral("(Multiple selected)"));
      FTitle->setToolTip(QString());
    } else if (const TClassParamReference* reference = param.ClassReference()) {
      FTitle->setText(ToQString(reference->Title().empty() ? reference->ClassName() : reference->Title()));
      FTitle->setToolTip(ToQString(FormatEntryReference(reference->FileName(), reference->ClassName(), true)));
      expandable = reference->ParamInfos() && reference->ParamInfos()->Count() > 0;
    } else {
      FTitle->setText(QString());
    }
    SetHelp(FTitle, param);
    const int width = Panel().ClientWidth();
    FBrowse->move(width - FBrowse->width() - 4, FBrowse->y());
    FExpandButton->setVisible(expandable && param.Visible());
    if (expandable) {
      FExpandButton->move(LabelLeft() - 4, FExpandButton->y());
      PlaceLabel(FLabel, Scaled(14));
    }
    const bool help = param.HasHelp();
    FHelp->setVisible(help && param.Visible());
    FHelp->move(FBrowse->x() - FHelp->width(), FHelp->y());
    const int right = (help ? FHelp->x() : FBrowse->x()) - 4;
    FTitle->setGeometry(EditorLeft(), FTitle->y(), std::max(0, right - EditorLeft()), FTitle->height());
    FTitle->setVisible(param.Visible());
    FBrowse->setVisible(param.Visible());
    FBrowse->setEnabled(param.Enabled());
  }
  void Browse() {
    auto* param = static_cast<TClassParam*>(CurrentParam());
    if (!param) return;
    std::string fileName, className;
    if (const TClassParamReference* reference = param->ClassReference()) {
      fileName = reference->FileName();
      className = reference->ClassName();
    }
    if (!FileTypeOfExtension(fileName, ClassLibraryKind)) fileName.clear(), className.clear();
    bool chosen = false;
    try {
      chosen = Hooks().BrowseForEntry(ClassLibraryKind, fileName, className, "Browse", param->GetInfo().BaseReference);
    } catch (const ENotAvailable& error) {
      QMessageBox::information(&Panel(), QStringLiteral("Browse"), QString::fromUtf8(error.what()));
    }
    if (!chosen) return;
    Panel().LoadClass(param, fileName, className);
  }

private:
  static bool FileTypeOfExtension(const std::string& fileName, int) {
    const size_t dot = fileName.find_last_of('.');
    return dot != std::string::npos && SameTextAscii(fileName.substr(dot), ".zlb");
  }
  QToolButton* FBrowse;
  QToolButton* FHelp;
  QLabel* FTitle;
};

class TImageRow final : public TLabelRow {
public:
  explicit TImageRow(TFormulaInterface& panel) : TLabelRow(panel, rcImage) {
    FOpen = CreateButton(QStringLiteral("Open Image"), QStringLiteral("Open"));
    FOpen->setObjectName(QStringLiteral("OpenImageButton"));
    CarryMenu(FOpen, Panel().ImageMenu());
    FPreview = Make<TAdvLabel>();
    FPreview->setObjectName(QStringLiteral("ImagePreview"));
    FPreview->setFrameShape(QFrame::Box);
    FPreview->setAlignment(Qt::AlignCenter);
    // The preview opens an image too, and has the Open Image button's menu.
    FPreview->setCursor(Qt::PointingHandCursor);
    FPreview->installEventFilter(this);
    FPreview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FPreview, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      Panel().SetMenuRow(this);
      Panel().ImageMenu()->popup(FPreview->mapToGlobal(at));
    });
    FFocusWidgets.push_back(FOpen);
    connect(FOpen, &QToolButton::clicked, this, [this] { OpenImage(); });
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FPreview && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && FPreview->isEnabled() &&
        FPreview->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      RunCommand([this] { OpenImage(); });
      return true;
    }
    return TLabelRow::eventFilter(watched, event);
  }
  int Height() const override { return 6 + FPreview->height(); }
  // The "Open Image" dialog; the chosen file becomes the image of every parameter of the row, one step.
  void OpenImage() {
    const std::string fileName = BrowseForImage("Open Image");
    if (fileName.empty()) return;
    // Setting a class replaces nested lists, which unbinds the row: the parameters are taken first.
    const std::vector<TParam*> params = FParams;
    InsideFractalUpdate(FractalManager().ActiveDocument(), {}, [&] {
      for (TParam* param : params) static_cast<TClassParam*>(param)->SetClassReference(CreateImageParamReference(fileName));
    });
  }
  void SetPosition(int top) override {
    TLabelRow::SetPosition(top);
    FLabel->move(FLabel->x(), top + 6);
    FOpen->move(FOpen->x(), top);
    FPreview->move(FPreview->x(), top);
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TLabelRow::SetParams(params, indent);
    std::string first;
    bool multiple = false;
    TSystemImageClass* image = nullptr;
    for (size_t i = 0; i < FParams.size(); ++i) {
      const TClassParamReference* reference = static_cast<TClassParam*>(FParams[i])->ClassReference();
      const std::string name = reference ? ImageFileOf(*static_cast<TClassParam*>(FParams[i])) : std::string();
      if (i == 0) {
        first = name;
        image = reference ? GetImageParamClass(*static_cast<TClassParam*>(FParams[i])) : nullptr;
      } else if (!SameTextAscii(name, first)) {
        multiple = true;
      }
    }
    FOpen->move(Panel().ClientWidth() - FOpen->width() - 4, FOpen->y());
    FOpen->setEnabled(CurrentParam()->Enabled());
    FPreview->setEnabled(CurrentParam()->Enabled());
    SetHelp(FPreview, *CurrentParam());
    const int frame = 2;
    int contentWidth = 120;
    QImage thumbnail;
    if (!multiple && !first.empty() && image) thumbnail = PreviewBitmapImage(image->Preview());
    if (thumbnail.isNull()) {
      FPreview->setPixmap(QPixmap());
      FPreview->setText(multiple ? QStringLiteral("(Multiple selected)")
                                 : first.empty() ? QStringLiteral("(None)") : ToQString(first.substr(first.find_last_of('/') + 1)));
      FPreview->setToolTip(multiple || first.empty() ? QString() : ToQString(AbbreviateFolder(first)));
    } else {
      contentWidth = thumbnail.width();
      FPreview->setText(QString());
      FPreview->setToolTip(ToQString(AbbreviateFolder(first)));
    }
    const int maxWidth = FOpen->x() - 4 - EditorLeft() - frame;
    const int clientWidth = std::max(0, std::min(contentWidth, maxWidth));
    // Narrower room than the thumbnail: it is scaled to the width, its height in proportion.
    const QImage shown = thumbnail.isNull() || thumbnail.width() == clientWidth || clientWidth <= 0
                             ? thumbnail
                             : thumbnail.scaledToWidth(clientWidth, Qt::SmoothTransformation);
    if (!shown.isNull()) FPreview->setPixmap(QPixmap::fromImage(shown));
    FPreview->setGeometry(EditorLeft(), FPreview->y(), clientWidth + frame,
                          std::max(32, shown.isNull() ? 0 : thumbnail.height()) + frame);
    FPreview->setVisible(CurrentParam()->Visible());
    FOpen->setVisible(CurrentParam()->Visible());
  }

private:
  static std::string ImageFileOf(TClassParam& param) {
    TSystemImageClass* image = GetImageParamClass(param);
    return image ? image->ImageFileName() : std::string();
  }
  QToolButton* FOpen;
  QLabel* FPreview;
};

class THeadingRow final : public TParamInterface {
public:
  explicit THeadingRow(TFormulaInterface& panel) : TParamInterface(panel, rcHeading) {
    CreateExpandButton();
    FCaption = CreateLabel();
    QFont bold = FCaption->font();
    bold.setBold(true);
    FCaption->setFont(bold);
    FCaption->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FCaption, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      Panel().SetMenuRow(this);
      Panel().HeadingMenu()->popup(FCaption->mapToGlobal(at));
    });
    FBevel = Make<QFrame>();
    FBevel->setFrameShape(QFrame::HLine);
    FBevel->setFrameShadow(QFrame::Sunken);
    FBevel->resize(FBevel->width(), 5);
    FText = CreateLabel();
    FText->setWordWrap(true);
  }
  int Height() const override {
    return (FCaption->isVisibleTo(&Panel()) ? Scaled(20) : 0) +
           (FText->isVisibleTo(&Panel()) ? Scaled(10) + FText->height() : 0);
  }
  void SetPosition(int top) override {
    TParamInterface::SetPosition(top);
    FExpandButton->move(FExpandButton->x(), top + 1);
    FCaption->move(FCaption->x(), top + 1);
    FBevel->move(FBevel->x(), top + Scaled(8));
    TParam& param = *CurrentParam();
    FText->move(FText->x(), HeadingShowsHeader(param) ? top + Scaled(20) : top + 2);
    const bool textShown = param.Visible() && IsParamExpanded(param) &&
                           !static_cast<THeadingParam&>(param).GetInfo().Text.empty();
    FText->setVisible(textShown);
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TParamInterface::SetParams(params, indent);
    auto& param = *static_cast<THeadingParam*>(CurrentParam());
    const bool header = param.Visible() && HeadingShowsHeader(param);
    if (param.Visible()) {
      FExpandButton->move(LabelLeft() - 4, FExpandButton->y());
      FCaption->setText(ToQString(param.Info().Caption));
      FCaption->setEnabled(param.Enabled());
      const int captionWidth = FCaption->fontMetrics().horizontalAdvance(FCaption->text()) + 8;
      FCaption->setGeometry(FExpandButton->x() + FExpandButton->width() + 2, FCaption->y(), captionWidth,
                            FCaption->sizeHint().height());
      const int bevelLeft = FCaption->x() + FCaption->width();
      FBevel->setGeometry(bevelLeft, FBevel->y(), std::max(0, Panel().ClientWidth() - 4 - bevelLeft), 5);
      FText->setText(ToQString(param.GetInfo().Text));
      FText->setEnabled(param.Enabled());
      const int textWidth = std::max(0, Panel().ClientWidth() - 4 - LabelLeft());
      FText->setGeometry(LabelLeft(), FText->y(), textWidth, FText->heightForWidth(textWidth));
    }
    SetHelp(FCaption, param);
    FExpandButton->setVisible(header);
    FExpandButton->setEnabled(param.Enabled());
    FCaption->setVisible(header);
    FBevel->setVisible(header);
    // The text's visibility is set with the position, which follows at once; the height needs it now.
    FText->setVisible(param.Visible() && IsParamExpanded(param) && !param.GetInfo().Text.empty());
  }

private:
  QLabel* FCaption;
  QFrame* FBevel;
  QLabel* FText;
};

std::unique_ptr<TParamInterface> MakeRow(TFormulaInterface& panel, TParamRowClass rowClass) {
  switch (rowClass) {
    case rcComplex: return std::make_unique<TComplexRow>(panel);
    case rcFloat:
    case rcInt: return std::make_unique<TEditRow>(panel, rowClass);
    case rcIntEnum:
    case rcFunc:
    case rcColorFunc: return std::make_unique<TComboRow>(panel, rowClass);
    case rcBool: return std::make_unique<TBoolRow>(panel);
    case rcColor: return std::make_unique<TColorRow>(panel);
    case rcClass: return std::make_unique<TClassRow>(panel);
    case rcImage: return std::make_unique<TImageRow>(panel);
    default: return std::make_unique<THeadingRow>(panel);
  }
}

}  // namespace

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
}

TFormulaInterface::~TFormulaInterface() {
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
  RequestLayout(lmFull);
}

void TFormulaInterface::ResetSplitter() {
  FSplitter->move(Scaled(DefaultLabelWidth), 0);
  ConfigManager().Fractal->FormulaLabelWidth = 0;
  RequestLayout(lmFull);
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

// ---- menus

void TFormulaInterface::PasteClassParam(std::vector<TParam*> params, const std::string& text) {
  // The rows unbind while the classes are read (the row's own list empties): both lists are copies.
  const std::vector<TAbstractFormula*> formulas = FFormulas;
  const std::string caption = params.empty() ? std::string() : "Paste " + params.front()->Info().Caption;
  InsideFractalUpdate(FractalManager().ActiveDocument(), caption, [&] {
    std::unique_ptr<TInteractiveParReader> reader;
    for (size_t i = 0; i < params.size() && i < formulas.size(); ++i) {
      reader = TInteractiveParReader::CreateFromText(text);
      formulas[i]->ReadClassParam(*reader, *static_cast<TClassParam*>(params[i]));
    }
    if (reader) reader->ShowWarnings();
  });
}

namespace {

// Each parameter back to its declared default (a class parameter to its default class), told to the
// document as a change of that parameter so that it makes an undo step and calculates again.
void ResetToDefault(const std::vector<TParam*>& params) {
  for (TParam* param : params) {
    param->UpdateValue();
    param->NotifyChange();
  }
}

}  // namespace

void RegisterFormulaPanelCommands() {
  Commands().Register({
      {"FormulaPanel.CollapseAll", "Collapse All"},
      {"FormulaPanel.ExpandAll", "Expand All"},
      {"FormulaPanel.Class.Browse", "&Browse...", "Opens the browser to select a new class for this parameter."},
      {"FormulaPanel.Class.Copy", "&Copy", "Copies the class and its parameters to the Clipboard."},
      {"FormulaPanel.Class.Paste", "&Paste", "Pastes the class parameter information on the Clipboard to this parameter."},
      {"FormulaPanel.Class.Reset", "&Reset Class", "Resets the class back to the default."},
      {"FormulaPanel.Class.ResetParameters", "Reset P&arameters", "Resets the parameters of the selected class."},
      {"FormulaPanel.Class.Edit", "&Edit", "Opens the selected class in the formula editor."},
      {"FormulaPanel.Image.Open", "Open Image...", "Opens a dialog to select an image on your computer."},
      {"FormulaPanel.Image.Clear", "Clear", "Removes any existing image selection."},
  });
}

void TFormulaInterface::AddCommands() {
  // The menus' commands act on the row that opened a menu, and on nothing once it is gone.
  auto row = [this](TParamRowClass rowClass) {
    return FMenuRow && FMenuRow->RowClass() == rowClass ? FMenuRow.data() : nullptr;
  };
  FCommands->Add("FormulaPanel.CollapseAll", [this] { SetAllExpanded(false); });
  FCommands->Add("FormulaPanel.ExpandAll", [this] { SetAllExpanded(true); });
  FCommands->Add("FormulaPanel.Class.Browse", [row] {
    if (TParamInterface* r = row(rcClass)) static_cast<TClassRow*>(r)->Browse();
  })->setIcon(ToolGlyphIcon(QStringLiteral("Browse")));
  FCommands->Add("FormulaPanel.Class.Copy", [this, row] {
    TParamInterface* r = row(rcClass);
    if (!r || !r->CurrentParam() || FFormulas.empty()) return;
    TParWriter writer;
    FFormulas.front()->WriteClassParam(writer, *static_cast<TClassParam*>(r->CurrentParam()));
    writer.Finish();
    ClipboardManager().SetText(writer.GetEntryText("Clipboard", false), ckClassParameter);
  })->setIcon(ToolGlyphIcon(QStringLiteral("Copy")));
  FCommands->Add("FormulaPanel.Class.Paste", [this, row] {
    TParamInterface* r = row(rcClass);
    if (!r || !r->CurrentParam() || ClipboardManager().Kind() != ckClassParameter) return;
    PasteClassParam(r->Params(), ClipboardManager().GetText());
  })->setIcon(ToolGlyphIcon(QStringLiteral("Paste")));
  FCommands->Add("FormulaPanel.Class.Reset", [row] {
    TParamInterface* r = row(rcClass);
    if (!r) return;
    const std::vector<TParam*> params = r->Params();
    InsideFractalUpdate(FractalManager().ActiveDocument(), "Reset Class", [&] { ResetToDefault(params); });
  });
  FCommands->Add("FormulaPanel.Class.ResetParameters", [this, row] {
    TParamInterface* r = row(rcClass);
    if (!r) return;
    const std::vector<TParam*> params = r->Params();
    const std::vector<TAbstractFormula*> formulas = FFormulas;
    InsideFractalUpdate(FractalManager().ActiveDocument(), {}, [&] {
      for (size_t i = 0; i < params.size() && i < formulas.size(); ++i)
        formulas[i]->ResetParameters(&static_cast<TClassParam*>(params[i])->Params());
    });
  })->setIcon(ToolGlyphIcon(QStringLiteral("Reset")));
  FCommands->Add("FormulaPanel.Class.Edit", [this, row] {
    TParamInterface* r = row(rcClass);
    const TClassParamReference* reference =
        r && r->CurrentParam() ? static_cast<TClassParam*>(r->CurrentParam())->ClassReference() : nullptr;
    if (!reference) return;
    try {
      Hooks().GoToEditorEntry(reference->FileName(), "class " + reference->ClassName());
    } catch (const ENotAvailable& error) {
      QMessageBox::information(this, QStringLiteral("Edit"), QString::fromUtf8(error.what()));
    }
  })->setIcon(ToolGlyphIcon(QStringLiteral("Edit")));
  FCommands->Add("FormulaPanel.Image.Open", [row] {
    if (TParamInterface* r = row(rcImage)) static_cast<TImageRow*>(r)->OpenImage();
  })->setIcon(ToolGlyphIcon(QStringLiteral("Open")));
  FCommands->Add("FormulaPanel.Image.Clear", [row] {
    TParamInterface* r = row(rcImage);
    TParam* param = r ? r->CurrentParam() : nullptr;
    if (param) InsideFractalUpdate(FractalManager().ActiveDocument(), {}, [param] { ResetToDefault({param}); });
  });
}

QMenu* TFormulaInterface::HeadingMenu() {
  if (!FHeadingMenu) {
    FHeadingMenu = new QMenu(this);
    FHeadingMenu->setObjectName(QStringLiteral("HeadingMenu"));
    FCommands->AddTo(FHeadingMenu, "FormulaPanel.CollapseAll");
    FCommands->AddTo(FHeadingMenu, "FormulaPanel.ExpandAll");
  }
  return FHeadingMenu;
}

QMenu* TFormulaInterface::ClassMenu() {
  if (FClassMenu) return FClassMenu;
  FClassMenu = new QMenu(this);
  FClassMenu->setObjectName(QStringLiteral("ClassMenu"));
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Browse");
  FClassMenu->addSeparator();
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Copy");
  QAction* paste = FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Paste");
  connect(FClassMenu, &QMenu::aboutToShow, paste,
          [paste] { paste->setEnabled(ClipboardManager().Kind() == ckClassParameter); });
  FClassMenu->addSeparator();
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Reset");
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.ResetParameters");
  FClassMenu->addSeparator();
  FCommands->AddTo(FClassMenu, "FormulaPanel.Class.Edit");
  return FClassMenu;
}

QMenu* TFormulaInterface::ImageMenu() {
  if (FImageMenu) return FImageMenu;
  FImageMenu = new QMenu(this);
  FImageMenu->setObjectName(QStringLiteral("ImageMenu"));
  FImageMenu->setDefaultAction(FCommands->AddTo(FImageMenu, "FormulaPanel.Image.Open"));
  FCommands->AddTo(FImageMenu, "FormulaPanel.Image.Clear");
  return FImageMenu;
}

// ---- class loading

std::string TFormulaInterface::ParamPath(TParamList& list, TParam* param) const {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TParam* candidate = list.GetParam(i);
    if (candidate == param) return candidate->Info().Name;
    if (candidate->Type() == tyClass) {
      const std::string inner = ParamPath(static_cast<TClassParam*>(candidate)->Params(), param);
      if (!inner.empty()) return candidate->Info().Name + "/" + inner;
    }
  }
  return "";
}

void TFormulaInterface::LoadClass(TParam* param, const std::string& fileName, const std::string& className) {
  if (FFormulas.empty()) return;
  const std::string path = ParamPath(FFormulas.front()->Params(), param);
  if (path.empty()) return;
  // Loading rebuilds lists and may free the row that asked: from the event loop.
  QTimer::singleShot(0, this, [this, path, fileName, className] {
    const std::vector<TAbstractFormula*> formulas = FFormulas;
    try {
      InsideFractalUpdate(FractalManager().ActiveDocument(), {}, [&] {
        for (TAbstractFormula* formula : formulas) ApplyClass(*formula, path, fileName, className);
      });
    } catch (const std::exception& error) {
      QMessageBox::warning(this, QStringLiteral("Class"), QString::fromUtf8(error.what()));
    }
  });
}

void TFormulaInterface::ApplyClass(TAbstractFormula& formula, const std::string& path, const std::string& fileName,
                                   const std::string& className) {
  auto apply = [&] {
    TParamList* list = &formula.Params();
    TParam* found = nullptr;
    size_t start = 0;
    while (list) {
      const size_t slash = path.find('/', start);
      const std::string head = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      found = list->Find(head, nsBoth);
      if (!found || slash == std::string::npos) break;
      if (found->Type() != tyClass) {
        found = nullptr;
        break;
      }
      list = &static_cast<TClassParam*>(found)->Params();
      start = slash + 1;
    }
    if (!found || found->Type() != tyClass) throw std::runtime_error("Cannot set class parameter");
    if (auto reference = TryLoadClassParamReference(fileName, className))
      static_cast<TClassParam*>(found)->SetClassReference(std::move(reference));
  };
  try {
    apply();
  } catch (const ECompileError&) {
    ErrorManager().Clear();
    formula.ForceReselect();
    apply();
  }
}

}  // namespace zv
