/*
 * Builds the base of the layer pages and three concrete ones: the location, the formula, and the
 * colouring page that serves both Inside and Outside. Each constructor opens an adapter group
 * before it makes adapters, because the Create calls are given no group and rely on the current
 * one. The controls are made once; Bind then hands the target layers' value objects to the
 * adapters at each binding. Changes that bypass the adapters (presets, paste, reset, the Adjust
 * box) ask the form for its targets at the moment of use and run inside its Command.
 */
#include "ui/tools/LayerPages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "engine/FracColoring.h"
#include "engine/FracEngine.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/ClipboardKinds.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/Commands.h"
#include "ui/base/ClipboardManager.h"
#include "ui/tools/FormulaInterface.h"
#include "ui/tools/LayerSlotHeader.h"
#include "ui/tools/LayerToolForm.h"
#include "ui/tools/LayerToolParts.h"
#include "ui/tools/PresetMenus.h"

namespace zv {

// ---- every page

TLayerPage::TLayerPage(TLayerToolForm& form, int tab, const QString& prefix, QWidget* parent)
    : QWidget(parent), FForm(form), FTab(tab), FPrefix(prefix) {
  // A Location page keeps a null command set, and TLayerSlotHeader dereferences Commands() in its
  // constructor, so MakeHeader may only be called by a page with another tab.
  if (tab != ltLocation) {
    FCommands = new TCommandSet(this);
    FCommandPrefix = LayerCommandPrefix(tab);
  }
}

// Has to run in a page's constructor before its first Create...Adapter call. Group() dereferences
// FGroup, so a page that skipped this would have no group to return.
void TLayerPage::StartAdapterGroup() {
  FGroup = CreateAdapterGroup();
  SetCurrentAdapterGroup(FGroup.Get());
}

// The header's constructor reads the tab, prefix and commands and, except on Mapping, calls back
// into AddPresets. It therefore belongs in the derived constructor's body, when the base fields
// are already set.
void TLayerPage::MakeHeader() { FHeader = new TLayerSlotHeader(*this); }

void TLayerPage::MakePanel(const QString& name) {
  FPanel = new TFormulaInterface(this);
  FPanel->setObjectName(name);
}

void TLayerPage::AddPresets(QMenu& menu) {
  // The presets of the page's slot (transformation, formula, inside or outside colouring): each is one
  // undo step on the target layers, under the item's caption.
  FPresets = &menu;
  // The slot kind is dereferenced unchecked, so the page's tab must have one. The kind is captured
  // by value below because the handler runs long after this method has returned.
  const TFileTypeIndex presetKind = SlotKindOfTab(FTab)->PresetKind;
  AddPresetSection(menu, presetKind, [this, presetKind](int32_t tag, const std::string& caption) {
    // The targets are looked up when an item is chosen, not when the menu is built, so a preset
    // goes to the layers selected at that time. The inner lambda holds them by reference and so
    // counts on Command running it before returning.
    const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
    FForm.Command(caption, [&] { ApplyLayerPreset(layers, presetKind, tag); });
  });
}

// ---- Location

TLayerLocationPage::TLayerLocationPage(TLayerToolForm& form, QWidget* parent)
    : TLayerPage(form, ltLocation, QStringLiteral("Loc"), parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(MarkerGap);
  StartAdapterGroup();
  int row = 0;
  // One complex value takes two grid rows but gets a single adapter over both edits. Only the
  // edit's addWidget advances row, which keeps each label beside its control: Center fills rows 0
  // and 1, so Magnification lands in row 2. The name "Center" gives the object names CenterReEdit
  // and CenterImEdit.
  auto complexRow = [&](const char* name, const char* realCaption, const char* imagCaption) {
    auto* real = new TAnimationRealEdit(this);
    auto* imag = new TAnimationImagEdit(this);
    real->setObjectName(QString::fromLatin1(name) + QStringLiteral("ReEdit"));
    imag->setObjectName(QString::fromLatin1(name) + QStringLiteral("ImEdit"));
    for (TAnimationComplexEdit* edit : {static_cast<TAnimationComplexEdit*>(real), static_cast<TAnimationComplexEdit*>(imag)})
      edit->SetDelay(ConfigManager().General->ToolInputDelay);
    QLabel* realLabel = MakeLabel(this, realCaption, real);
    QLabel* imagLabel = MakeLabel(this, imagCaption, imag);
    grid->addWidget(realLabel, row, 0);
    grid->addWidget(real, row++, 1);
    grid->addWidget(imagLabel, row, 0);
    grid->addWidget(imag, row++, 1);
    return CreateComplexAdapter(real, imag, realLabel, imagLabel);
  };
  // The one-row counterpart of complexRow, sharing the same row counter.
  auto floatRow = [&](QWidget* control, const char* caption) {
    QLabel* label = MakeLabel(this, caption, control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row++, 1);
    return CreateFloatAdapter(control, label);
  };
  FCenter = complexRow("Center", "&Center (Re):", "Ce&nter (Im):");
  FMagnification = floatRow(MakeEdit(this, "MagnificationEdit"), "&Magnification:");
  FAngle = floatRow(MakeCombo(this, "AngleCombo", Items({"0", "45", "90", "135", "180", "225", "270", "315"}), true),
                    "&Rotation Angle:");
  FStretch = floatRow(MakeCombo(this, "StretchCombo",
                                Items({"0.5", "0.666666666667", "0.75", "0.8", "1", "1.25", "1.33333333333", "1.5", "2"}),
                                true),
                      "&Stretch (X/Y):");
  FSkew = floatRow(MakeCombo(this, "SkewCombo", Items({"-45", "-30", "-15", "0", "15", "30", "45"}), true),
                   "S&kew Angle:");
  // Three corners settle the view, since rotation, stretch and skew leave it a parallelogram: the
  // fourth is left top + right bottom - right top. With (-2, 1), (2, 1) and (2, -1) that makes
  // (-2, -1). The order here must match the index Bind passes to CreateMappingCorner.
  FCorners[0] = complexRow("LeftTop", "&Left Top (Re):", "Left &Top (Im):");
  FCorners[1] = complexRow("RightTop", "R&ight Top (Re):", "Right To&p (Im):");
  FCorners[2] = complexRow("RightBottom", "Right &Bottom (Re):", "Right Botto&m (Im):");
  auto* buttons = new QHBoxLayout;
  // The slot parameter is auto because each lambda passed in has a type of its own.
  auto button = [&](const char* name, const char* text, auto slot) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    connect(b, &QToolButton::clicked, this, slot);
    buttons->addWidget(b);
    return b;
  };
  FCopyLocation = button("CopyLocationButton", "Copy", [this] { CopyLocation(); });
  FPasteLocation = button("PasteLocationButton", "Paste", [this] { PasteLocation(); });
  FResetLocation = button("ResetLocationButton", "Reset", [this] { ResetLocation(); });
  buttons->addStretch();
  grid->addLayout(buttons, row++, 0, 1, 2);
  // By now row is 13: twelve rows of values and one of buttons. Giving that empty row the stretch
  // lets it take the spare height, so the rows above stay packed at the top.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
}

// Adds one object per layer to each adapter and removes none from an earlier call. With no layers
// the adapters receive nothing, and Copy and Reset are disabled; Paste is left to SetPasteEnabled.
void TLayerLocationPage::Bind(const std::vector<TLayerEngine*>& layers) {
  for (TLayerEngine* layer : layers) {
    TMapping& mapping = layer->GetMapping();
    FCenter->AddObject(mapping.CenterObject());
    FMagnification->AddObject(mapping.MagnificationObject());
    FAngle->AddObject(mapping.AngleObject());
    FStretch->AddObject(mapping.StretchObject());
    FSkew->AddObject(mapping.SkewObject());
    // Unlike the values above, which the mapping hands out itself, the corners come from an object
    // created per layer and corner: two layers make six.
    for (int i = 0; i < 3; ++i) FCorners[i]->AddObject(CreateMappingCorner(mapping, i)->Value());
  }
  FCopyLocation->setEnabled(!layers.empty());
  FResetLocation->setEnabled(!layers.empty());
}

void TLayerLocationPage::SetPasteEnabled(bool enabled) { FPasteLocation->setEnabled(enabled); }

// Copies the first target layer alone, even when several are selected, and limits the mapping's
// output to its location part. The entry is named after the layer's caption with "Location"
// appended.
void TLayerLocationPage::CopyLocation() {
  const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
  TCustomFractal* document = FForm.Document();
  if (layers.empty() || !document) return;
  CopyToClipboard(*document, TitleToIdentifier(layers.front()->GetCaption()) + "Location", ckLocation,
                  [&](TParWriter& writer) { layers.front()->GetMapping().WriteToPar(writer, mwLocationOnly); });
}

void TLayerLocationPage::PasteLocation() {
  // Checked here as well as through the button's state, since this method is public and can be
  // called with any clipboard content.
  if (ClipboardManager().Kind() != ckLocation) return;
  const std::string text = ClipboardManager().GetText();
  const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
  FForm.Command("Paste Location", [&] {
    for (TLayerEngine* layer : layers) {
      // Each layer gets a fresh reader over the same text, so each one is read from the beginning.
      std::unique_ptr<TCollectionParReader> reader = TCollectionParReader::CreateFromText(text);
      layer->GetMapping().ReadFromPar(*reader, OpaqueBlackColor);
    }
  });
}

void TLayerLocationPage::ResetLocation() {
  const std::vector<TLayerEngine*> layers = FForm.TargetLayers();
  FForm.Command(std::string(), [&] {
    // Targets that are not a TLayer are skipped, as ResetLocation is called on that class.
    for (TLayerEngine* layer : layers)
      if (auto* l = dynamic_cast<TLayer*>(layer)) l->ResetLocation();
  });
}

// ---- Formula

TLayerFormulaPage::TLayerFormulaPage(TLayerToolForm& form, QWidget* parent)
    : TLayerPage(form, ltFormula, QStringLiteral("Form"), parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  MakeHeader();
  layout->addWidget(FHeader);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(MarkerGap);
  StartAdapterGroup();
  int row = 0;
  // Adds a label and combo as one row and returns the adapter over them. It must stay below
  // StartAdapterGroup so that the adapters join this page's group.
  auto ordinalRow = [&](TAnimationComboBox* combo, const char* caption) {
    QLabel* label = MakeLabel(this, caption, combo);
    grid->addWidget(label, row, 0);
    grid->addWidget(combo, row++, 1);
    return CreateOrdinalAdapter(combo, label);
  };
  FMethod = ordinalRow(MakeCombo(this, "MethodCombo", Items({"Guessing", "Multi-pass Linear", "One-pass Linear"}), false),
                       "Drawing &Method:");
  FPrecision = ordinalRow(MakeCombo(this, "PrecisionCombo", Items({"0", "10", "20", "30"}), true),
                          "Additional &Precision:");
  // The captions arrive as one string with commas between them, so a comma inside a caption would
  // split it into two items.
  FPeriodicity = ordinalRow(
      MakeCombo(this, "PeriodicityCombo", QString::fromStdString(PeriodicityCaptions()).split(u','), false),
      "Periodicity &Checking:");
  FMaxIter = ordinalRow(MakeCombo(this, "MaxIterCombo",
                                  Items({"100", "250", "500", "1000", "2500", "5000", "10000", "25000", "50000", "100000"}),
                                  true),
                        "Ma&ximum Iterations:");
  FAdjust = new QCheckBox(this);
  FAdjust->setObjectName(QStringLiteral("AdjustCheck"));
  FAdjust->setText(QStringLiteral("A&djust Automatically"));
  // A setting of the formula without keys: written directly, one step.
  connect(FAdjust, &QCheckBox::clicked, this, [this](bool on) {
    // The signal is clicked, which Qt does not emit for the setChecked call in Bind, so refreshing
    // the page runs no command. The cast below relies on the targets of ltFormula being TFormula
    // objects.
    const std::vector<TAbstractFormula*> targets = FForm.TargetFormulas(ltFormula);
    FForm.Command("Adjust Automatically", [&] {
      for (TAbstractFormula* formula : targets) static_cast<TFormula*>(formula)->SetAdjust(on);
    });
  });
  grid->addWidget(FAdjust, row++, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  MakePanel(QStringLiteral("FormInterface"));
  // The stretch of 1 gives the parameter panel the height that the header and the grid leave over.
  layout->addWidget(FPanel, 1);
}

// The first two values belong to the layer, the next two to its formula. The Adjust box has no
// adapter, so its state is gathered by hand: it is checked if at least one layer adjusts. For
// layers off, on, off it shows checked, and a click then switches all three off.
void TLayerFormulaPage::Bind(const std::vector<TLayerEngine*>& layers) {
  bool adjusting = false;
  for (TLayerEngine* layer : layers) {
    FMethod->AddObject(layer->DrawingMethodObject());
    FPrecision->AddObject(layer->ExtraPrecisionObject());
    FPeriodicity->AddObject(&layer->GetFormula().Periodicity());
    FMaxIter->AddObject(&layer->GetFormula().MaxIter());
    adjusting = adjusting || layer->GetFormula().IsAdjusting();
  }
  FAdjust->setEnabled(!layers.empty());
  FAdjust->setChecked(adjusting);
}

// ---- Inside and Outside

TLayerColoringPage::TLayerColoringPage(TLayerToolForm& form, int tab, const QString& prefix, QWidget* parent)
    : TLayerPage(form, tab, prefix, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  MakeHeader();
  layout->addWidget(FHeader);
  FDirectLabel = new QLabel(QStringLiteral("Direct coloring algorithm"), this);
  FDirectLabel->setObjectName(prefix + QStringLiteral("DirectLabel"));
  FDirectLabel->setContentsMargins(4, 0, 4, 0);
  layout->addWidget(FDirectLabel);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(2);
  grid->setHorizontalSpacing(MarkerGap);
  StartAdapterGroup();
  // Inside and Outside share this constructor, so the prefix is what tells their object names
  // apart.
  const std::string names = prefix.toStdString();
  auto name = [&](const char* suffix) { return names + suffix; };
  int row = 0;
  // Returns the label instead of an adapter, because the rows here need float, ordinal and colour
  // adapters. Each caller passes the label on to the Create call it needs.
  auto place = [&](QWidget* control, const char* caption) {
    QLabel* label = MakeLabel(this, caption, control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row++, 1);
    return label;
  };
  // One string is reused for the combo names, and MakeCombo receives a pointer into it that is
  // good only until the next assignment.
  std::string n = name("DensityCombo");
  auto* density = MakeCombo(this, n.c_str(), Items({"0.1", "0.25", "0.5", "1", "2", "4", "8", "16"}), true);
  FDensity = CreateFloatAdapter(density, place(density, "&Color Density:"));
  n = name("TransferCombo");
  auto* transfer = MakeCombo(this, n.c_str(),
                             Items({"None", "Linear", "Sqr", "Sqrt", "Cube", "CubeRoot", "Log", "Exp", "Sin", "ArcTan"}), false);
  FTransfer = CreateOrdinalAdapter(transfer, place(transfer, "&Transfer Function:"));
  auto* solid = MakeColorSelector(this, prefix + QStringLiteral("SolidColorBox"));
  FSolid = CreateColorAdapter(solid, place(solid, "&Solid Color:"));
  n = name("OffsetCombo");
  auto* offset = MakeCombo(this, n.c_str(), Items({"0", "100", "200", "300"}), true);
  FOffset = CreateOrdinalAdapter(offset, place(offset, "&Gradient Offset:"));
  auto* repeat = new TAnimationCheckBox(this);
  repeat->setObjectName(prefix + QStringLiteral("RepeatCheck"));
  repeat->setText(QStringLiteral("&Repeat Gradient"));
  grid->addWidget(repeat, row++, 1);
  // The check box carries its own text, so it has no label to pass and sits in the control column
  // alone.
  FRepeat = CreateOrdinalAdapter(repeat, nullptr);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  MakePanel(prefix + QStringLiteral("Interface"));
  layout->addWidget(FPanel, 1);
}

void TLayerColoringPage::Bind(const std::vector<TLayerEngine*>& layers) {
  // First() must be up to date before binding, as it alone decides whether the direct colouring
  // label shows; with no first formula the label is hidden. The cast holds because the slot of
  // these tabs is a colouring.
  auto* first = static_cast<TAbstractColoring*>(First());
  FDirectLabel->setVisible(first && first->IsDirectColoring());
  for (TLayerEngine* layer : layers) {
    // The tab selects the slot, which lets the same loop bind the inside colouring on one page and
    // the outside colouring on the other.
    auto* coloring = static_cast<TAbstractColoring*>(layer->SlotOfKind(SlotKindOfTab(Tab())->Slot));
    FDensity->AddObject(&coloring->Density());
    FTransfer->AddObject(&coloring->Transfer());
    FSolid->AddObject(&coloring->SolidColor());
    FOffset->AddObject(&coloring->Offset());
    FRepeat->AddObject(&coloring->RepeatGradient());
  }
}

}  // namespace zv
