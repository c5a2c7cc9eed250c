/*
 * Keeps a five-tab window in step with the active document and turns its commands into changes on
 * that document. UpdateForm sends typed input, sets the window caption and calls RefreshTab, which
 * binds the shown page and lets hidden pages drop what no longer fits. Commands take their targets
 * from TargetLayers and TargetFormulas, and most change them inside Command. FUpdating is the
 * shared guard: while it is set, a notice does not start another refresh. The constructor makes
 * the pages before it reads settings, adds handlers and first calls UpdateForm, since all of these
 * lean on them.
 */
#include "ui/tools/LayerToolForm.h"

#include <QApplication>
#include <QMessageBox>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "document/FracMain.h"
#include "document/FracParReaders.h"
#include "document/FracReload.h"
#include "document/InteractiveFractal.h"
#include "engine/FracEngine.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "engine/FracTransforms.h"
#include "foundation/entries/ClipboardKinds.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/Commands.h"
#include "framework/controls/QtStrings.h"
#include "platform/SettingsStore.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/tools/FormulaInterface.h"
#include "ui/tools/LayerMappingPage.h"
#include "ui/tools/LayerPages.h"
#include "ui/tools/LayerSlotHeader.h"
#include "ui/tools/LayerToolParts.h"

namespace zv {

namespace {

// The stored page and list height outlive the window, which docking makes anew.
struct TLayerToolState : TToolWindowState {
  int ActivePage = ltFormula;
};

// Indexed by the lt constants, so the order must match them. The constructor also builds each
// page's object name from it: "Mapping" becomes "MappingTab".
const char* const TabCaptions[] = {"Location", "Mapping", "Formula", "Inside", "Outside"};
const char* const TabPrefixes[] = {"Loc", "Map", "Form", "In", "Out"};

void RegisterLayerPropertiesCommands() {
  const struct {
    int Tab;
    const char* Subject;
  } subjects[] = {{ltMapping, "selected transformation"}, {ltFormula, "fractal formula"}, {ltInside, "coloring algorithm"}};
  for (const auto& [tab, subject] : subjects) {
    const std::string prefix = LayerCommandPrefix(tab);
    const QString what = QString::fromLatin1(subject);
    const bool mapping = tab == ltMapping;
    Commands().Register({
        {prefix + "Reload", "&Reload", QStringLiteral("Reloads the %1 from its file.").arg(what)},
        {prefix + "Edit", "&Edit", QStringLiteral("Opens the %1 in the formula editor.").arg(what)},
        {prefix + "Copy", "&Copy",
         mapping ? QStringLiteral("Copies the selected transformation to the Clipboard.")
                 : QStringLiteral("Copies the settings on this tab to the Clipboard.")},
        {prefix + "Paste", "&Paste",
         mapping ? QStringLiteral("Pastes the transformation on the Clipboard into the list of transformations.")
                 : QStringLiteral("Pastes the settings on the Clipboard into this tab.")},
        {prefix + "ResetParameters", "Re&set Parameters",
         QStringLiteral("Resets the parameters of the %1 to the default values.").arg(what)},
        {prefix + "Help", "&Help", QStringLiteral("Shows help on the %1.").arg(what)},
        {prefix + (mapping ? "AddTransformation" : "Browse"), mapping ? "&Add Transformation" : "&Browse..."},
    });
  }
  Commands().Register({
      {"LayerProperties.List.AddTransformation", "&Add Transformation"},
      {"LayerProperties.List.Browse", "&Browse..."},
      {"LayerProperties.List.Delete", "&Delete"},
      {"LayerProperties.List.Enabled", "&Enabled", "", "", true},
      {"LayerProperties.List.Rename", "Re&name"},
      {"LayerProperties.List.MoveUp", "Move &Up"},
      {"LayerProperties.List.MoveDown", "Move D&own"},
      {"LayerProperties.List.Copy", "&Copy"},
      {"LayerProperties.List.Paste", "&Paste"},
      {"LayerProperties.List.Reload", "&Reload"},
      {"LayerProperties.List.Edit", "&Edit"},
  });
}

// The program's style with narrower room beside a tab's caption.
class TCompactTabStyle final : public QProxyStyle {
public:
  // A proxy style takes ownership of its base style, so it gets a new style of the same name;
  // handing it the application's own object would have that deleted along with the tab bar.
  TCompactTabStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 6;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// Where the window keeps its page and the height of the transformation list between sessions: under
// the program's own key, which the uninstaller removes.
std::string SettingsKey() { return ConfigManager().GetRootKey() + TConfigManager::GetFormKey("TLayerToolForm"); }
}  // namespace

// Only the change of the active window or of its document is heard: the window's state notices (its
// title, whether it can switch) come with one of those, and an edit would be read twice.
TLayerToolForm::TLayerToolForm(TToolPanel* panel) : TDocumentToolForm(panel, FractalKinds({fnFractalChanged})) {
  setObjectName(QStringLiteral("LayerToolForm"));
  setWindowTitle(QStringLiteral("Layer Properties"));
  setMinimumSize(280, 250);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("PageControl"));
  // All five captions stay whole and in reach in a narrow dock: the tabs take less room around their
  // captions than the style gives, and neither elide nor scroll.
  auto* compact = new TCompactTabStyle;
  // QWidget::setStyle does not take ownership, so the tab bar is made the parent and deletes the
  // style when it goes.
  compact->setParent(FPages->tabBar());
  FPages->tabBar()->setStyle(compact);
  FPages->setUsesScrollButtons(false);
  FPages->setElideMode(Qt::ElideNone);
  layout->addWidget(FPages);
  // The pages are made in tab order; each page's adapters belong to its own group.
  FLocation = new TLayerLocationPage(*this, FPages);
  // FMapping must exist before ReadSettings and WriteSettings run, since both reach the list
  // height through it.
  FMapping = new TLayerMappingPage(*this, FPages);
  FTabs = {FLocation, FMapping, new TLayerFormulaPage(*this, FPages),
           new TLayerColoringPage(*this, ltInside, QString::fromLatin1(TabPrefixes[ltInside]), FPages),
           new TLayerColoringPage(*this, ltOutside, QString::fromLatin1(TabPrefixes[ltOutside]), FPages)};
  SetCurrentAdapterGroup(nullptr);
  for (int i = 0; i < 5; ++i) {
    TLayerPage* page = FTabs[static_cast<size_t>(i)];
    page->setObjectName(QString::fromLatin1(TabCaptions[i]) + QStringLiteral("Tab"));
    FPages->addTab(page, QString::fromLatin1(TabCaptions[i]));
  }
  // Larger fonts widen the window rather than cut a caption.
  setMinimumWidth(std::max(minimumWidth(), FPages->tabBar()->sizeHint().width() + 2));
  // No setting's caption is cut: the window is as wide as its widest tab needs.
  setMinimumWidth(std::max(minimumWidth(), FPages->minimumSizeHint().width()));
  AddShortcuts();
  PassUndoToDocument(*this);
  ReadSettings();
  // The stored page is shown before currentChanged is connected, so this does not refresh a tab;
  // the UpdateForm at the end of the constructor does the first fill.
  FPages->setCurrentIndex(State<TLayerToolState>().ActivePage);
  connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
    State<TLayerToolState>().ActivePage = index;
    if (!FUpdating) RefreshTab(index);
  });
  ClipboardManager().Add(MakeMethod<&TLayerToolForm::ClipboardChanged>(this));
  FInputDelay = ConfigManager().General->ToolInputDelay;
  ConfigManager().Add(MakeMethod<&TLayerToolForm::SettingsChanged>(this));
  UpdateForm();
}

// The settings are written first, while the pages can still be asked for the tab and the list
// height. The handlers are removed next, so no notice reaches a window whose panels are already
// empty.
TLayerToolForm::~TLayerToolForm() {
  WriteSettings();
  ConfigManager().Remove(MakeMethod<&TLayerToolForm::SettingsChanged>(this));
  ClipboardManager().Remove(MakeMethod<&TLayerToolForm::ClipboardChanged>(this));
  // The panels let go of the formulas before the adapters go.
  for (TLayerPage* page : FTabs)
    if (page->Panel()) page->Panel()->SetFormulas({});
}

void TLayerToolForm::ReadSettings() {
  try {
    TSettingsStore& store = TSettingsStore::Default();
    // Each value is optional and checked on its own: a missing page or one outside 0 to 4, such as
    // 7, leaves the page as State has it.
    if (auto page = store.ReadInteger(SettingsKey(), "ActivePage"); page && *page >= ltLocation && *page <= ltOutside)
      State<TLayerToolState>().ActivePage = *page;
    if (auto height = store.ReadInteger(SettingsKey(), "MappingListHeight"); height && *height >= MinMappingListHeight &&
                                                                              *height < 4000)
      SetMappingListHeight(*height);
  } catch (const std::exception&) {
    // Unreadable settings leave the defaults.
  }
}

// The destructor calls this, and an exception leaving a destructor ends the program, so standard
// exceptions stop here.
void TLayerToolForm::WriteSettings() {
  try {
    TUpdateBatch update(TSettingsStore::Default());
    TSettingsStore::Default().WriteInteger(SettingsKey(), "ActivePage", ActiveTab());
    TSettingsStore::Default().WriteInteger(SettingsKey(), "MappingListHeight", MappingListHeight());
    update.Commit();
  } catch (const std::exception&) {
    // The window goes anyway; its layout is not worth an error at that moment.
  }
}

// ---- the pages' parts

const TTransformRows& TLayerToolForm::TransformRows() const { return FMapping->TransformRows(); }
QListWidget* TLayerToolForm::TransformList() const { return FMapping->TransformList(); }
int TLayerToolForm::MappingListHeight() const { return FMapping->MappingListHeight(); }
void TLayerToolForm::SetMappingListHeight(int height) { FMapping->SetMappingListHeight(height); }
void TLayerToolForm::CopyLocation() { FLocation->CopyLocation(); }
void TLayerToolForm::PasteLocation() { FLocation->PasteLocation(); }
void TLayerToolForm::ResetLocation() { FLocation->ResetLocation(); }
void TLayerToolForm::AddTransformation() { FMapping->AddTransformation(); }
void TLayerToolForm::DeleteTransformations() { FMapping->DeleteTransformations(); }
void TLayerToolForm::ToggleEnabled() { FMapping->ToggleEnabled(); }
void TLayerToolForm::MoveUp() { FMapping->MoveUp(); }
void TLayerToolForm::MoveDown() { FMapping->MoveDown(); }
void TLayerToolForm::StartRename() { FMapping->StartRename(); }

QMenu* TLayerToolForm::PresetMenu(int tab) const {
  return tab >= ltMapping && tab <= ltOutside ? FTabs[static_cast<size_t>(tab)]->PresetMenu() : nullptr;
}

void TLayerToolForm::AddShortcuts() {
  // Only Ctrl+Alt combinations are the window's own, anywhere inside it; C, V and Z act on the
  // location on the Location tab.
  const struct {
    int Key;
    void (TLayerToolForm::*Command)();
    // Null where Command serves every tab; the handler tests the pointer to choose.
    void (TLayerToolForm::*LocationCommand)();
  } keys[] = {
      {Qt::Key_Return, &TLayerToolForm::Browse, nullptr},
      {Qt::Key_Enter, &TLayerToolForm::Browse, nullptr},
      {Qt::Key_A, &TLayerToolForm::AddTransformation, nullptr},
      {Qt::Key_C, &TLayerToolForm::Copy, &TLayerToolForm::CopyLocation},
      {Qt::Key_D, &TLayerToolForm::DeleteTransformations, nullptr},
      {Qt::Key_E, &TLayerToolForm::Edit, nullptr},
      {Qt::Key_R, &TLayerToolForm::Reload, nullptr},
      {Qt::Key_T, &TLayerToolForm::ToggleEnabled, nullptr},
      {Qt::Key_V, &TLayerToolForm::Paste, &TLayerToolForm::PasteLocation},
      {Qt::Key_Z, &TLayerToolForm::ResetParameters, &TLayerToolForm::ResetLocation},
      {Qt::Key_F1, &TLayerToolForm::ShowHelp, nullptr},
  };
  for (const auto& key : keys) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | key.Key), this);
    // The shortcut fires only while the focus is in this window or a child of it. Qt's default
    // context covers the whole top-level window, so a docked tool window would answer keys meant
    // for its neighbours.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    const auto command = key.Command;
    const auto location = key.LocationCommand;
    // The tab is asked when the key is pressed: Ctrl+Alt+C runs CopyLocation on the Location tab
    // and Copy on the Formula tab.
    connect(shortcut, &QShortcut::activated, this, [this, command, location] {
      (this->*(location && ActiveTab() == ltLocation ? location : command))();
    });
  }
}

// ---- commands

void TLayerToolForm::Browse() {
  const int tab = ActiveTab();
  const std::vector<TAbstractFormula*> targets = TargetFormulas(tab);
  if (tab == ltLocation) return;
  if (tab == ltMapping && targets.empty()) return AddTransformation();
  if (targets.empty()) return;
  // The dialog opens on the first target's entry. Both strings are copies that carry the choice
  // back, and every target is then set to that one entry.
  std::string fileName = targets.front()->FileName(), entry = targets.front()->EntryName();
  const std::string caption = "Select " + LongName(tab);
  bool chosen = false;
  try {
    chosen = Hooks().BrowseForEntry(FileKind(tab), fileName, entry, caption, std::string());
  } catch (const ENotAvailable& error) {
    QMessageBox::information(this, QString::fromStdString(caption), QString::fromUtf8(error.what()));
  }
  if (!chosen) return;
  Command(tab == ltMapping ? std::string() : caption, [&] {
    for (TAbstractFormula* formula : targets) formula->OpenFormula(fileName, entry);
  });
}

// Of several targets just the first is opened, which is the active layer's when it has one. An
// empty slot or a formula without a file name ends here silently.
void TLayerToolForm::Edit() {
  const std::vector<TAbstractFormula*> targets = TargetFormulas(ActiveTab());
  if (targets.empty() || !FromFile(targets.front())) return;
  try {
    Hooks().GoToEditorEntry(targets.front()->FileName(), targets.front()->EntryName());
  } catch (const ENotAvailable& error) {
    QMessageBox::information(this, QStringLiteral("Edit"), QString::fromUtf8(error.what()));
  }
}

void TLayerToolForm::TraceError() {
  const std::vector<TAbstractFormula*> targets = TargetFormulas(ActiveTab());
  if (!targets.empty()) TraceErrorOf(*targets.front());
}

void TLayerToolForm::TraceErrorOf(const TAbstractFormula& formula) {
  // The error may lie in another file than the formula's, a class library it imports: its own file and place.
  if (!formula.HasError() || formula.ErrorFile().empty()) return;
  try {
    Hooks().GoToEditorPosition(formula.ErrorFile(), formula.ErrorPosition().Line, formula.ErrorPosition().Column);
  } catch (const ENotAvailable& error) {
    QMessageBox::information(this, QStringLiteral("Edit"), QString::fromUtf8(error.what()));
  }
}

void TLayerToolForm::Reload() {
  const int tab = ActiveTab();
  // A reload needs a source file, so empty slots and formulas without a file name are left out;
  // when none remains, ReloadFormulas is not called.
  std::vector<TCompiler*> compilers;
  for (TAbstractFormula* formula : TargetFormulas(tab))
    if (FromFile(formula)) compilers.push_back(formula);
  TCustomFractal* document = Document();
  if (!document || compilers.empty()) return;
  // The hook is asked about every used file before the first formula is reloaded, and one refusal
  // gives up the whole reload, so no formula is reloaded from a partly saved set of files.
  try {
    // What the user typed into an open editor of a file the formulas use is what they mean to reload.
    if (Hooks().SaveEditorChanges.Installed())
      for (const std::string& file : UsedFiles(compilers))
        if (!Hooks().SaveEditorChanges(file)) return;
    ReloadFormulas(*document, "Reload " + LongName(tab), compilers);
  } catch (const EAbortException&) {
  } catch (const std::exception& error) {
    ShowLayerError(this, error);
  }
}

void TLayerToolForm::ShowHelp() {
  const std::vector<TAbstractFormula*> targets = TargetFormulas(ActiveTab());
  if (!targets.empty() && targets.front()->HasHelp()) targets.front()->ShowHelp();
}

void TLayerToolForm::ResetParameters() {
  const int tab = ActiveTab();
  if (tab == ltLocation) return ResetLocation();
  const std::vector<TAbstractFormula*> targets = TargetFormulas(tab);
  Command(std::string(), [&] {
    for (TAbstractFormula* formula : targets) formula->ResetParameters();
  });
}

namespace {

// Copy tags the clipboard with this kind and Paste compares against it, so a tab accepts what was
// copied from a tab of the same kind. A tab without a slot kind falls back to ckLocation.
TClipboardKind ClipboardKindOfTab(int tab) {
  const TLayerSlotKind* kind = SlotKindOfTab(tab);
  return kind ? kind->Clipboard : ckLocation;
}

}  // namespace

void TLayerToolForm::Copy() {
  const int tab = ActiveTab();
  if (tab == ltLocation) return CopyLocation();
  const std::vector<TAbstractFormula*> targets = TargetFormulas(tab);
  const std::vector<TLayerEngine*> layers = TargetLayers();
  TCustomFractal* document = Document();
  // A formula can only come from a target layer, so a non-empty targets also guarantees that
  // layers.front() below exists.
  if (targets.empty() || !document) return;
  CopyToClipboard(*document, "Clipboard", ClipboardKindOfTab(tab), [&](TParWriter& writer) {
    // Copying takes one source even when more layers are selected: on the Mapping tab the active
    // layer's selected transformations, elsewhere the first target's section.
    if (tab == ltMapping)
      layers.front()->GetMapping().WriteToPar(writer, mwSelectedTransforms | mwFileNamesWithoutFolder | mwExpandedStates);
    else
      targets.front()->WriteSection(writer, woFileNamesWithoutFolder | woExpandedStates);
  });
}

void TLayerToolForm::Paste() {
  const int tab = ActiveTab();
  if (tab == ltLocation) return PasteLocation();
  // The Ctrl+Alt+V shortcut reaches this method even when the Paste items are disabled, so the
  // kind is checked again.
  if (ClipboardManager().Kind() != ClipboardKindOfTab(tab)) return;
  const std::string text = ClipboardManager().GetText();
  const std::vector<TLayerEngine*> layers = TargetLayers();
  Command("Paste " + LongName(tab), [&] {
    std::unique_ptr<TInteractiveParReader> reader;
    for (TLayerEngine* layer : layers) {
      // Every layer gets a reader of its own on the same text, so each starts reading at the
      // beginning. The pointer keeps the last one, so three layers lead to one ShowWarnings call.
      reader = TInteractiveParReader::CreateFromText(text);
      if (tab == ltMapping)
        layer->GetMapping().ReadFromPar(*reader, OpaqueBlackColor);
      else if (TAbstractFormula* slot = layer->SlotOfKind(SlotKindOfTab(tab)->Slot))
        slot->ReadSection(*reader, false);
    }
    if (reader) reader->ShowWarnings();
  });
}

// ---- targets

TFileTypeIndex TLayerToolForm::FileKind(int tab) {
  const TLayerSlotKind* kind = SlotKindOfTab(tab);
  return kind ? kind->FileKind : ftNoType;
}

std::string TLayerToolForm::LongName(int tab) {
  const TLayerSlotKind* kind = SlotKindOfTab(tab);
  return kind ? kind->LongName : std::string();
}

int TLayerToolForm::ActiveTab() const { return FPages->currentIndex(); }

// Changing the index raises currentChanged, which stores the page and refreshes the tab unless
// FUpdating is set; choosing the tab already shown does neither.
void TLayerToolForm::SetActiveTab(int tab) { FPages->setCurrentIndex(tab); }

TFormulaInterface* TLayerToolForm::Panel(int tab) const {
  return tab >= 0 && tab < 5 ? FTabs[static_cast<size_t>(tab)]->Panel() : nullptr;
}

TCustomFractal* TLayerToolForm::Document() const { return ActiveDocument(); }

// The active layer comes first whether or not it is selected, then the other selected layers in
// list order. With A, B and C in the list, B active and A and C selected, the result is B, A, C.
// Copy relies on the front being the active layer. The result is empty without a document or an
// active layer.
std::vector<TLayerEngine*> TLayerToolForm::TargetLayers() const {
  TInteractiveFractal* document = ActiveDocument();
  if (!document) return {};
  TLayerEngine* active = document->GetActiveEngine();
  if (!active) return {};
  std::vector<TLayerEngine*> layers{active};
  const TLayerRefList& list = document->GetFlatList();
  for (int i = 0; i < list.Count(); ++i)
    if (TLayerEngine* layer = list.Layers(i); layer && layer != active && layer->IsSelected()) layers.push_back(layer);
  return layers;
}

std::vector<TAbstractFormula*> TLayerToolForm::TargetFormulas(int tab) const {
  std::vector<TAbstractFormula*> formulas;
  if (tab < ltMapping || tab > ltOutside) return formulas;
  for (TLayerEngine* layer : TargetLayers()) {
    if (tab != ltMapping) {
      if (TAbstractFormula* slot = layer->SlotOfKind(SlotKindOfTab(tab)->Slot)) formulas.push_back(slot);
      continue;
    }
    TMapping& mapping = layer->GetMapping();
    // The current transformation goes in even if it is not selected, and the loop leaves it out so
    // it is not listed twice: with T2 current and T1 and T2 selected the order is T2, T1.
    if (TTransform* current = mapping.CurrentTransform()) formulas.push_back(current);
    TTransformList& transforms = mapping.Transforms();
    for (int32_t i = 0; i < transforms.Count(); ++i)
      if (TTransform* t = transforms.Items(i); t->IsSelected() && t != mapping.CurrentTransform()) formulas.push_back(t);
  }
  return formulas;
}

// All or nothing: with two layers on one entry and a third on another the result is empty, and the
// panel shows no parameters rather than those of some layers. With a target layer present the tab
// must be ltMapping to ltOutside, because SlotKindOfTab returns null for others.
std::vector<TAbstractFormula*> TLayerToolForm::CommonFormulas(int tab) const {
  std::vector<TAbstractFormula*> formulas;
  for (TLayerEngine* layer : TargetLayers()) {
    TAbstractFormula* slot = layer->SlotOfKind(SlotKindOfTab(tab)->Slot);
    if (!slot) return {};
    if (!formulas.empty()) {
      const TAbstractFormula* first = formulas.front();
      if (first->NoFormula() != slot->NoFormula() || !first->SameEntry(*slot)) return {};
    }
    formulas.push_back(slot);
  }
  return formulas;
}

// Exceptions end here: an abort is silent, another standard exception is shown. The caller
// therefore goes on normally and cannot tell from the return that the work failed.
void TLayerToolForm::Command(const std::string& caption, const std::function<void()>& work) {
  TCustomFractal* document = Document();
  if (!document) return;
  try {
    InsideFractalUpdate(*document, caption, work);
  } catch (const EAbortException&) {
  } catch (const std::exception& error) {
    ShowLayerError(this, error);
  }
}

// The previous value is put back, not false, so the call can be nested or used during a refresh
// without switching the guard off early. The rethrow leaves the error to the caller.
void TLayerToolForm::WhileUnheard(const std::function<void()>& change) {
  const bool updating = std::exchange(FUpdating, true);
  try {
    change();
  } catch (...) {
    FUpdating = updating;
    throw;
  }
  FUpdating = updating;
}

// ---- update

void TLayerToolForm::ActiveDocumentChanged(const TFractalNotice&) { UpdateForm(); }

void TLayerToolForm::ClipboardChanged(TObject*) { RefreshPasteStates(); }

void TLayerToolForm::SettingsChanged(TObject*) {
  const int delay = ConfigManager().General->ToolInputDelay;
  if (delay == FInputDelay) return;
  FInputDelay = delay;
  // The parameter panels' rows among them; rows made later take it when they are made.
  for (QWidget* widget : findChildren<QWidget*>())
    if (auto* input = dynamic_cast<TAdvInputControl*>(widget)) input->SetDelay(delay);
}

void TLayerToolForm::UpdateForm() {
  // A notice during a refresh or inside WhileUnheard is dropped, not queued, so the code that set
  // the flag must refresh by itself.
  if (FUpdating) return;
  // A value typed here and not yet sent belongs to the layers the rows still show: a change that brings
  // others (a layer added or chosen by a button that takes no focus) must not drop it.
  for (QWidget* control : findChildren<QWidget*>())
    if (auto* input = dynamic_cast<TAdvInputControl*>(control); input && input->InputPending()) {
      // One static call is enough for the window, hence the break. FUpdating is still false here,
      // so a notice caused by the sent value can run a complete UpdateForm inside this one before
      // the rest goes on.
      TAdvInputControl::SendPendingInput();
      break;
    }
  FUpdating = true;
  try {
    TInteractiveFractal* document = ActiveDocument();
    TLayerEngine* active = document ? document->GetActiveEngine() : nullptr;
    QString caption = QStringLiteral("Layer Properties");
    if (active) {
      const int count = document->GetSelectedLayerCount();
      const std::string subject = count < 2 ? active->GetCaption() : std::to_string(count) + " layers";
      caption += QStringLiteral(" - ") + ToQString(document->GetTitle() + ", " + subject);
    }
    if (windowTitle() != caption) setWindowTitle(caption);
    RefreshTab(ActiveTab());
  } catch (...) {
    // Without this reset a single failed refresh would leave the flag set, and every later
    // UpdateForm would return at its first line.
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

// Works in three passes: panels and headers of the four formula tabs, release of the hidden
// groups, then binding of the shown page. It does not test FUpdating itself; the currentChanged
// handler and UpdateForm do that before they call it.
void TLayerToolForm::RefreshTab(int index) {
  ++FRefreshes;
  // Rows of a hidden list would hold on to transformations of a document that may go.
  FMapping->ClearRows();
  if (index == ltMapping) FMapping->LoadRows(TargetLayers());
  const bool active = !TargetLayers().empty();
  for (int tab = ltMapping; tab <= ltOutside; ++tab) {
    TLayerPage& page = *FTabs[static_cast<size_t>(tab)];
    if (tab != index && active) {
      // A hidden panel keeps its formulas while they are still the ones it would show, so turning
      // back to the tab finds it filled; otherwise it is emptied now and filled when next shown.
      if (!page.Panel()->SameFormulas(CommonFormulas(tab))) page.Panel()->SetFormulas({});
      continue;
    }
    if (tab != index) {
      page.Panel()->SetFormulas({});
      page.SetFirst(nullptr);
      continue;
    }
    const std::vector<TAbstractFormula*> formulas = CommonFormulas(tab);
    page.Panel()->SetFormulas(formulas);
    page.SetFirst(formulas.empty() ? nullptr : formulas.front());
    // The header gets the common first formula and, separately, all targets. Two layers with
    // different formulas give a null First but two targets, so commands can still work on both.
    page.Header()->Refresh(active, page.First(), TargetFormulas(tab));
  }
  // Only the shown tab keeps values bound: a hidden tab would hold on to layers that may go.
  for (int tab = ltLocation; tab <= ltOutside; ++tab)
    if (tab != index) {
      FTabs[static_cast<size_t>(tab)]->Group().BeginUpdate();
      FTabs[static_cast<size_t>(tab)]->Group().EndUpdate();
    }
  TLayerPage& shown = *FTabs[static_cast<size_t>(index)];
  InsideUpdate(shown.Group(), [&] { shown.Bind(TargetLayers()); });
  RefreshPasteStates();
}

void TLayerToolForm::RefreshPasteStates() {
  const TClipboardKind kind = ClipboardManager().Kind();
  FLocation->SetPasteEnabled(kind == ckLocation && !TargetLayers().empty());
  for (int tab = ltMapping; tab <= ltOutside; ++tab)
    FTabs[static_cast<size_t>(tab)]->Header()->SetPasteEnabled(kind == ClipboardKindOfTab(tab));
  FMapping->SetPasteEnabled(kind == ckTransformation);
}

void InstallLayerToolWindow() {
  // The ids are registered before a window can be made, because its pages add their actions by
  // these ids.
  RegisterLayerPropertiesCommands();
  RegisterToolWindow<TLayerToolForm>(QStringLiteral("Layer Properties"), false, "LayerProperties");
}

}  // namespace zv
