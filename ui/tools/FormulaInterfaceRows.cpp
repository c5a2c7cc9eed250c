// The formula panel's row kinds (edits, lists, check boxes, complex pairs, colours, classes, images and
// headings), the row for a kind, and the commands its rows' menus run.
#include "ui/tools/FormulaInterfaceRows.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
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
#include "framework/GenFileTypes.h"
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
#include "ui/tools/SelectorColorDialog.h"

namespace zv {

namespace {

// The kind the browser is opened for, and the kind the current file must have to serve as its
// starting point.
constexpr TFileTypeIndex ClassLibraryKind = TFileTypeIndex::ftClassLibrary;

// ---- the row kinds

class TLabelRow : public TParamInterface {
public:
  // The label is made before the derived constructors run, because the edit, list and colour rows
  // hand it to their adapters.
  TLabelRow(TFormulaInterface& panel, TParamRowClass rowClass) : TParamInterface(panel, rowClass) {
    FLabel = CreateLabel();
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    // The base call comes first, since CurrentParam() reads the list it takes over. That list must
    // not be empty here: the caption, hint and visibility of the row all come from its first
    // parameter.
    TParamInterface::SetParams(params, indent);
    FLabel->setText(ToQString(ParamCaption(*CurrentParam()) + ":"));
    PlaceLabel(FLabel);
  }

protected:
  // An editor in the editor column with the parameter's hint and visibility.
  void PlaceEditor(QWidget* editor) {
    // Only the horizontal place is set; top and height stay as they are, and SetPosition moves the
    // row. The width is held at 0 when the panel is too narrow for the editor column.
    editor->setGeometry(EditorLeft(), editor->y(), std::max(0, EditorWidth()), editor->height());
    SetHelp(editor, *CurrentParam());
    editor->setVisible(CurrentParam()->Visible());
  }
  QLabel* FLabel;
};

// Serves whole numbers and floating point numbers with the same edit control. The row kind given
// at construction picks the adapter, so a row cannot change from one kind to the other later.
class TEditRow final : public TLabelRow {
public:
  TEditRow(TFormulaInterface& panel, TParamRowClass rowClass) : TLabelRow(panel, rowClass) {
    FEdit = Make<TAnimationEdit>();
    FEdit->resize(FEdit->width(), Scaled(22));
    FEdit->SetDelay(ConfigManager().General->ToolInputDelay);
    FFocusWidgets.push_back(FEdit);
    if (rowClass == rcInt) {
      // FAdapter is a plain pointer to the object the typed reference holds. The base class works
      // through it without knowing the type, so the reference has to stay filled as long as the
      // row lives.
      FOrdinal = CreateOrdinalAdapter(FEdit, FLabel);
      FAdapter = FOrdinal.Get();
    } else {
      FFloat = CreateFloatAdapter(FEdit, FLabel);
      FAdapter = FFloat.Get();
    }
    FBind = [this](TParam& param, uint32_t flags) {
      // Exactly one of the two references was filled by the constructor, so testing one is enough
      // to choose.
      if (FOrdinal)
        FOrdinal->AddObject(param.Value(), flags, 0);
      else
        FFloat->AddObject(param.Value(), flags);
    };
  }
  // Moves in the vertical only, as the horizontal places come from SetParams. The label sits 3
  // pixels lower than the edit so that its text lines up with the text in the box.
  void SetPosition(int top) override {
    TLabelRow::SetPosition(top);
    FEdit->move(FEdit->x(), top);
    FLabel->move(FLabel->x(), top + 3);
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TLabelRow::SetParams(params, indent);
    PlaceEditor(FEdit);
    // Binding comes last because it goes through the parameters that the base call has just taken.
    BindValues();
  }

private:
  TAnimationEdit* FEdit;
  TIntfRef<TAnimationOrdinalAdapter> FOrdinal;
  TIntfRef<TAnimationFloatAdapter> FFloat;
};

// Serves three kinds. The function and colour mode lists are fixed and filled once at
// construction; an enumeration's names belong to its parameter, so they are filled in by
// SetParams, as a reused row may get another parameter.
class TComboRow final : public TLabelRow {
public:
  TComboRow(TFormulaInterface& panel, TParamRowClass rowClass) : TLabelRow(panel, rowClass) {
    FCombo = Make<TAnimationComboBox>();
    FCombo->resize(FCombo->width(), Scaled(22));
    // A list that drops down below the box with that many rows and scrolls the rest, rather than the
    // style's menu of every item around the current one.
    FCombo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // The colour mode list has 19 entries and so drops down whole. The 29 functions, and
    // enumerations with more than 15 names, scroll.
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
    // The cast relies on the row kind: rcIntEnum rows get integer parameters. A hidden parameter
    // leaves the old items in place, as nobody sees them.
    if (RowClass() == rcIntEnum && CurrentParam()->Visible()) {
      QStringList choices;
      for (const std::string& name : static_cast<TIntParam*>(CurrentParam())->GetInfo().EnumNames) choices << ToQString(name);
      // Replaced only when different, so that an open list keeps its state.
      QStringList shown;
      for (int i = 0; i < FCombo->count(); ++i) shown << FCombo->itemText(i);
      if (shown != choices) {
        // Clearing drops the current choice, and filling an empty box selects its first item, so
        // BindValues has to come after this to bring back the parameter's value.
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

// The check box carries the caption itself, so there is no label: the adapter gets a null one, the
// label column stays empty and the class does not derive from TLabelRow.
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
    // The caption has no colon here, unlike the label rows, because it stands to the right of the
    // box it names.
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

// Two edits, one below the other, show the two parts of one value. A single adapter holds both, so
// binding hands over the parameter once and not once per part.
class TComplexRow final : public TParamInterface {
public:
  explicit TComplexRow(TFormulaInterface& panel) : TParamInterface(panel, rcComplex) {
    FRealLabel = CreateLabel();
    FImagLabel = CreateLabel();
    FReal = Make<TAnimationRealEdit>();
    FImag = Make<TAnimationImagEdit>();
    // The casts give both edits one common type, which the braced list needs.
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
    // The second line starts 26 scaled pixels down, which leaves 4 between edits 22 high. Unscaled
    // and with a top of 100, the edits lie at 100 and 126 and their labels at 103 and 129.
    FImag->move(FImag->x(), top + Scaled(26));
    FImagLabel->move(FImagLabel->x(), top + Scaled(29));
  }
  void SetParams(const std::vector<TParam*>& params, int indent) override {
    TParamInterface::SetParams(params, indent);
    // A caption "Center" becomes "Center (Re):" and "Center (Im):".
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
    // The callback holds a guarded pointer, so a call that comes after the control has been
    // destroyed does nothing.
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
    // The height is set before PlaceEditor, which keeps whatever height the control has.
    FSelector->resize(FSelector->width(), Scaled(21));
    PlaceEditor(FSelector);
    BindValues();
  }

private:
  TAnimationColorSelector* FSelector;
  TIntfRef<TAnimationColorAdapter> FAdapterRef;
};

// A class has no value to edit in place, so this row sets no adapter and no FBind. SetParams
// writes the title and arranges the buttons itself, and a new class arrives through Browse, the
// menu or a paste.
class TClassRow final : public TLabelRow {
public:
  explicit TClassRow(TFormulaInterface& panel) : TLabelRow(panel, rcClass) {
    CreateExpandButton();
    FBrowse = CreateButton(QStringLiteral("Browse"), QStringLiteral("Browse"));
    FBrowse->setObjectName(QStringLiteral("BrowseButton"));
    // The menu belongs to the panel and is shared, so the first class row made also makes the
    // menu.
    CarryMenu(FBrowse, Panel().ClassMenu());
    connect(FBrowse, &QToolButton::clicked, this, [this] { Browse(); });
    FHelp = CreateButton(QStringLiteral("Help"), QStringLiteral("Help"));
    connect(FHelp, &QToolButton::clicked, this, [this] {
      // The row can be without parameters between a list being replaced and the next layout, hence
      // the test.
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
    // Stays false for differing classes, for no class and for a class without parameters, so the
    // expand button appears only where there are nested rows to show.
    bool expandable = false;
    // With several formulas shown, their parameters at this position may hold different classes.
    // No single title would be true for all of them, so the row says so and offers no nested rows.
    if (ClassParamsDiffer(FParams)) {
      FTitle->setText(QStringLiteral("(Multiple selected)"));
      FTitle->setToolTip(QString());
    } else if (const TClassParamReference* reference = param.ClassReference()) {
      // A class without a title is shown under its class name; the tooltip names the file as well.
      FTitle->setText(ToQString(reference->Title().empty() ? reference->ClassName() : reference->Title()));
      FTitle->setToolTip(ToQString(FormatEntryReference(reference->FileName(), reference->ClassName(), true)));
      expandable = reference->ParamInfos() && reference->ParamInfos()->Count() > 0;
    } else {
      FTitle->setText(QString());
    }
    SetHelp(FTitle, param);
    const int width = Panel().ClientWidth();
    // The row is laid out from the right: Browse at the edge, Help to its left, and the title gets
    // what remains of the editor column.
    FBrowse->move(width - FBrowse->width() - 4, FBrowse->y());
    FExpandButton->setVisible(expandable && param.Visible());
    if (expandable) {
      FExpandButton->move(LabelLeft() - 4, FExpandButton->y());
      // The label was already placed by the base call. It is placed again 14 scaled pixels further
      // in, to make room for the expand button.
      PlaceLabel(FLabel, Scaled(14));
    }
    const bool help = param.HasHelp();
    FHelp->setVisible(help && param.Visible());
    FHelp->move(FBrowse->x() - FHelp->width(), FHelp->y());
    // With a client width of 400, Browse 60 wide and Help 40 wide, Browse lies at 336, Help at 296
    // and the title ends at 292. Without help the title ends at 332.
    const int right = (help ? FHelp->x() : FBrowse->x()) - 4;
    FTitle->setGeometry(EditorLeft(), FTitle->y(), std::max(0, right - EditorLeft()), FTitle->height());
    FTitle->setVisible(param.Visible());
    FBrowse->setVisible(param.Visible());
    FBrowse->setEnabled(param.Enabled());
  }
  // Reached from the button and from the menu command alike. It may find the row unbound and then
  // does nothing.
  void Browse() {
    auto* param = static_cast<TClassParam*>(CurrentParam());
    if (!param) return;
    std::string fileName, className;
    if (const TClassParamReference* reference = param->ClassReference()) {
      fileName = reference->FileName();
      className = reference->ClassName();
    }
    const TFileType* type = FileTypeList().FindByExtension(fileName);
    // The current class is the starting point only when its file is a class library. Otherwise
    // both names are cleared together, so that the browser does not get half a reference.
    if (!type || type->GetKind() != ClassLibraryKind) fileName.clear(), className.clear();
    bool chosen = false;
    try {
      // The two names go in as the starting point and come back as the choice. If browsing is not
      // available, chosen stays false and the method leaves after the message.
      chosen = Hooks().BrowseForEntry(ClassLibraryKind, fileName, className, "Browse", param->GetInfo().BaseReference);
    } catch (const ENotAvailable& error) {
      QMessageBox::information(&Panel(), QStringLiteral("Browse"), QString::fromUtf8(error.what()));
    }
    if (!chosen) return;
    // LoadClass turns the parameter into a path at once and does the loading later from the event
    // loop, so this row is not destroyed while its own click handler still runs.
    Panel().LoadClass(param, fileName, className);
  }

private:
  QToolButton* FBrowse;
  QToolButton* FHelp;
  QLabel* FTitle;
};

// The image is a class parameter as well, but shown as a thumbnail or a text in place of a title.
// The row's height follows the picture, so it has to be measured and cannot be known from the kind
// alone.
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
      // The row is named before the menu opens, because the menu's commands look it up when they
      // run.
      Panel().SetMenuRow(this);
      Panel().ImageMenu()->popup(FPreview->mapToGlobal(at));
    });
    FFocusWidgets.push_back(FOpen);
    connect(FOpen, &QToolButton::clicked, this, [this] { OpenImage(); });
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A click counts on release and only while the pointer is still over the preview, so dragging
    // off it cancels, as with a button. The event is consumed; everything else goes to the base
    // class.
    if (watched == FPreview && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && FPreview->isEnabled() &&
        FPreview->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      RunCommand([this] { OpenImage(); });
      return true;
    }
    return TLabelRow::eventFilter(watched, event);
  }
  // Valid after SetParams, which sizes the preview. A preview with text only is 34 high and gives
  // 40; a thumbnail 100 high gives 102 and so 108.
  int Height() const override { return 6 + FPreview->height(); }
  // The "Open Image" dialog; the chosen file becomes the image of every parameter of the row, one step.
  void OpenImage() {
    const std::string fileName = BrowseForImage("Open Image");
    // An empty name means that no file was chosen, and no update is begun.
    if (fileName.empty()) return;
    // Setting a class replaces nested lists, which unbinds the row: the parameters are taken first.
    const std::vector<TParam*> params = FParams;
    InsideFractalUpdate(FractalManager().ActiveDocument(), {}, [&] {
      // Every parameter gets a reference created for it, not one shared by all.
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
      // A parameter without a class counts as an empty name, so one with an image beside one
      // without makes the row show "(Multiple selected)". Names that differ only in the case of
      // ASCII letters count as the same file.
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
    // A thumbnail is asked for only when all parameters name the same file. The image may still
    // give none, and then the file name stands in for it.
    if (!multiple && !first.empty() && image) thumbnail = PreviewBitmapImage(image->Preview());
    if (thumbnail.isNull()) {
      FPreview->setPixmap(QPixmap());
      // The text is the part after the last slash: "pics/sky.png" gives "sky.png". Without a slash
      // the search result plus one wraps to 0, and the whole name is shown.
      FPreview->setText(multiple ? QStringLiteral("(Multiple selected)")
                                 : first.empty() ? QStringLiteral("(None)") : ToQString(first.substr(first.find_last_of('/') + 1)));
      FPreview->setToolTip(multiple || first.empty() ? QString() : ToQString(AbbreviateFolder(first)));
    } else {
      contentWidth = thumbnail.width();
      FPreview->setText(QString());
      FPreview->setToolTip(ToQString(AbbreviateFolder(first)));
    }
    // With the button at 300 and the editor column at 150, 144 pixels remain after the gap and the
    // frame. A text then takes its 120, and a thumbnail 200 wide is cut down to 144. A negative
    // room becomes 0.
    const int maxWidth = FOpen->x() - 4 - EditorLeft() - frame;
    const int clientWidth = std::max(0, std::min(contentWidth, maxWidth));
    // Narrower room than the thumbnail: it is scaled to the width, its height in proportion.
    const QImage shown = thumbnail.isNull() || thumbnail.width() == clientWidth || clientWidth <= 0
                             ? thumbnail
                             : thumbnail.scaledToWidth(clientWidth, Qt::SmoothTransformation);
    if (!shown.isNull()) FPreview->setPixmap(QPixmap::fromImage(shown));
    // The height comes from the unscaled thumbnail, so it does not change as the panel gets
    // narrower: a picture of 200 by 100 shown at 144 by 72 keeps a box 102 high. Without a picture
    // the content is 32 high.
    FPreview->setGeometry(EditorLeft(), FPreview->y(), clientWidth + frame,
                          std::max(32, shown.isNull() ? 0 : thumbnail.height()) + frame);
    FPreview->setVisible(CurrentParam()->Visible());
    FOpen->setVisible(CurrentParam()->Visible());
  }

private:
  // Gives an empty name when the parameter's class is not an image class, which the row treats
  // like no image.
  static std::string ImageFileOf(TClassParam& param) {
    TSystemImageClass* image = GetImageParamClass(param);
    return image ? image->ImageFileName() : std::string();
  }
  QToolButton* FOpen;
  QLabel* FPreview;
};

// A heading can show a header line, a text below it, both or neither. The header is the expand
// button, the bold caption and a line across the rest of the panel; the text shows while the
// section is expanded.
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
    // Height is read from the visibility that SetParams set, so it has to run first. isVisibleTo
    // answers for the row's controls even while the panel itself is hidden. A header with a text
    // 30 high gives, unscaled, 20 + 10 + 30 = 60.
    return (FCaption->isVisibleTo(&Panel()) ? Scaled(20) : 0) +
           (FText->isVisibleTo(&Panel()) ? Scaled(10) + FText->height() : 0);
  }
  void SetPosition(int top) override {
    TParamInterface::SetPosition(top);
    FExpandButton->move(FExpandButton->x(), top + 1);
    FCaption->move(FCaption->x(), top + 1);
    FBevel->move(FBevel->x(), top + Scaled(8));
    // Unlike the other rows this one reads its parameter while being moved, so it must be bound
    // when SetPosition is called.
    TParam& param = *CurrentParam();
    // The text goes below the header line, or near the top of the row when the heading shows no
    // header.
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
      // The caption is measured in its bold font with 8 pixels to spare, because the line starts
      // where the caption ends and runs to 4 pixels before the edge. A caption longer than the
      // panel leaves a line of width 0.
      const int captionWidth = FCaption->fontMetrics().horizontalAdvance(FCaption->text()) + 8;
      FCaption->setGeometry(FExpandButton->x() + FExpandButton->width() + 2, FCaption->y(), captionWidth,
                            FCaption->sizeHint().height());
      const int bevelLeft = FCaption->x() + FCaption->width();
      FBevel->setGeometry(bevelLeft, FBevel->y(), std::max(0, Panel().ClientWidth() - 4 - bevelLeft), 5);
      FText->setText(ToQString(param.GetInfo().Text));
      FText->setEnabled(param.Enabled());
      const int textWidth = std::max(0, Panel().ClientWidth() - 4 - LabelLeft());
      // The text wraps, so its height depends on the width and can be asked for only after the new
      // text is set.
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

}  // namespace

namespace formula_panel_detail {

// The kind decides the class, and the menu commands cast rows back by kind, so rcClass must stay a
// TClassRow and rcImage a TImageRow. A new kind needs a case of its own: without one it becomes a
// heading row, which casts its parameter to THeadingParam.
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

}  // namespace formula_panel_detail

// ---- commands

namespace {

// Each parameter back to its declared default (a class parameter to its default class), told to the
// document as a change of that parameter so that it makes an undo step and calculates again.
void ResetToDefault(const std::vector<TParam*>& params) {
  for (TParam* param : params) {
    // The value is put back before the change is announced, so that whoever follows the
    // notification finds the new value.
    param->UpdateValue();
    param->NotifyChange();
  }
}

}  // namespace

// Only names, captions and hints are given here. AddCommands attaches the actions and the menu
// builders place them, both under the same names, so a renamed command has to change in all three
// places.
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
    // The kind is compared as well, which is what allows the static casts in the commands below.
    // FMenuRow turns null by itself when the row is destroyed.
    return FMenuRow && FMenuRow->RowClass() == rowClass ? FMenuRow.data() : nullptr;
  };
  // Collapse All and Expand All work on the whole panel and need no row.
  FCommands->Add("FormulaPanel.CollapseAll", [this] { SetAllExpanded(false); });
  FCommands->Add("FormulaPanel.ExpandAll", [this] { SetAllExpanded(true); });
  FCommands->Add("FormulaPanel.Class.Browse", [row] {
    if (TParamInterface* r = row(rcClass)) static_cast<TClassRow*>(r)->Browse();
  })->setIcon(ToolGlyphIcon(QStringLiteral("Browse")));
  FCommands->Add("FormulaPanel.Class.Copy", [this, row] {
    TParamInterface* r = row(rcClass);
    if (!r || !r->CurrentParam() || FFormulas.empty()) return;
    TParWriter writer;
    // The row's current parameter is the one of the first shown formula, so that formula has to
    // write it. With several shown, the first one's class is copied.
    FFormulas.front()->WriteClassParam(writer, *static_cast<TClassParam*>(r->CurrentParam()));
    writer.Finish();
    ClipboardManager().SetText(writer.GetEntryText("Clipboard", false), ckClassParameter);
  })->setIcon(ToolGlyphIcon(QStringLiteral("Copy")));
  FCommands->Add("FormulaPanel.Class.Paste", [this, row] {
    TParamInterface* r = row(rcClass);
    // The clipboard is checked again here, as its content can change while the menu is open.
    if (!r || !r->CurrentParam() || ClipboardManager().Kind() != ckClassParameter) return;
    PasteClassParam(r->Params(), ClipboardManager().GetText());
  })->setIcon(ToolGlyphIcon(QStringLiteral("Paste")));
  FCommands->Add("FormulaPanel.Class.Reset", [row] {
    TParamInterface* r = row(rcClass);
    if (!r) return;
    // Copied first, because resetting can replace nested lists, which unbinds the row and empties
    // its own list in the middle of the loop.
    const std::vector<TParam*> params = r->Params();
    InsideFractalUpdate(FractalManager().ActiveDocument(), "Reset Class", [&] { ResetToDefault(params); });
  });
  FCommands->Add("FormulaPanel.Class.ResetParameters", [this, row] {
    TParamInterface* r = row(rcClass);
    if (!r) return;
    const std::vector<TParam*> params = r->Params();
    const std::vector<TAbstractFormula*> formulas = FFormulas;
    InsideFractalUpdate(FractalManager().ActiveDocument(), {}, [&] {
      // The class stays and the parameters nested in it are reset, each list by the formula it
      // belongs to, matched by position.
      for (size_t i = 0; i < params.size() && i < formulas.size(); ++i)
        formulas[i]->ResetParameters(&static_cast<TClassParam*>(params[i])->Params());
    });
  })->setIcon(ToolGlyphIcon(QStringLiteral("Reset")));
  FCommands->Add("FormulaPanel.Class.Edit", [this, row] {
    TParamInterface* r = row(rcClass);
    // An unbound row and a parameter without a class both end up as null, and there is nothing to
    // open.
    const TClassParamReference* reference =
        r && r->CurrentParam() ? static_cast<TClassParam*>(r->CurrentParam())->ClassReference() : nullptr;
    if (!reference) return;
    try {
      // The editor's entry name has the word "class" in front: a class named Shape is looked up as
      // "class Shape".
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

}  // namespace zv
