// The browser form's file and entry commands: the clipboard, paste targets, delete, rename, new items, cut marks, the pop-up menu, the item commands, drag and drop and the find dialog.
#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

// ---- file and entry commands

std::vector<std::string> TBrowseForm::SelectedNames() const {
  // The name comes from NameRole, not from the visible text: an entry's text is its title, while
  // the file and entry operations look things up by name.
  std::vector<std::string> names;
  for (QTreeWidgetItem* item : FList->selectedItems()) names.push_back(ToStdString(item->data(0, NameRole).toString()));
  return names;
}

bool TBrowseForm::TreeHasFocus() const { return FTree->hasFocus(); }

// The side with the focus decides what is copied: the tree's current node, or else the list's
// selection, as files of the shown folder or as entries of the container file. The tests with >=
// rely on the entry views coming after vkFolder in the view kinds. A return inside the lambda
// leaves just the operation.
void TBrowseForm::CopyToClipboard(bool cut) {
  RunBrowseOperation([&] {
    if (TreeHasFocus()) {
      QTreeWidgetItem* node = FTree->currentItem();
      if (!node || (Kind(node) != nkFolder && Kind(node) != nkFile)) return;
      // CopyFiles takes a folder and names within it, so the path is split into parent and last
      // part. The trailing slash goes first, so that the last part is the node's own name.
      TBrowseClipboard::CopyFiles(ParentFolder(NodePath(node)), {ExtractFileName(WithoutTrailingSlash(NodePath(node)))},
                                  cut);
    } else if (ViewKind() == vkFolder && !SelectedNames().empty()) {
      TBrowseClipboard::CopyFiles(FCurrentPath, SelectedNames(), cut);
    } else if (ViewKind() >= vkParameters && !SelectedNames().empty()) {
      TBrowseClipboard::CopyEntries(ContainerFile(), SelectedNames(), cut);
    }
  });
}

bool TBrowseForm::CopyKeyHeld() { return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier); }

// Describes the clipboard as FClipboard last read it, so Paste refreshes before it calls this.
// FClipboard must exist; PasteTarget tests for that first.
TTransfer TBrowseForm::ClipboardTransferNow() const {
  return ClipboardTransfer(FClipboard->Files(), FClipboard->Kind(), FilterRootType());
}

TTargetItem TBrowseForm::NodeTarget(const QTreeWidgetItem* node) {
  if (!node) return {};
  // Indexed by node kind, so the order must follow the node kinds from nkComputer to
  // nkPlaceholder, and a new kind needs its entry at the same place. The clamp keeps the index
  // between those two.
  static const TTargetKind kinds[] = {tkComputer, tkLibrary, tkDrive, tkFolder, tkFile, tkNone};
  return {kinds[std::clamp<int>(Kind(node), nkComputer, nkPlaceholder)], WithoutTrailingSlash(NodePath(node))};
}

// A drive's name in the computer view is already its path; in a folder view the name is joined to
// the shown path. Entry views give an empty item, which leaves ListTarget to decide from the list
// state alone.
TTargetItem TBrowseForm::ListItemTarget(const QTreeWidgetItem* item) const {
  if (!item) return {};
  const std::string name = ToStdString(item->data(0, NameRole).toString());
  if (ViewKind() == vkComputer) return {tkDrive, name};
  if (ViewKind() != vkFolder) return {};
  return {item->data(0, KindRole).toInt() == nkFolder ? tkFolder : tkFile, JoinPath(FCurrentPath, name)};
}

TListState TBrowseForm::ListStateNow() const { return {ViewKind(), FCurrentPath, ContainerFile(), FItemList->ContainerType()}; }

const TFileType* TBrowseForm::FilterRootType() const { return FFilter ? FFilter->RootType() : nullptr; }

std::string TBrowseForm::PasteTargetFor(const TTransfer& transfer) const {
  if (TreeHasFocus()) return TreeTarget(NodeTarget(FTree->currentItem()), transfer);
  // Qt keeps the current item apart from the selection: an item taken out of it with Ctrl+click
  // stays current. Such an item must not become the target, so the first selected one is used in
  // its place. With nothing selected the item is null and the view itself is judged.
  QTreeWidgetItem* item = FList->selectedItems().isEmpty() ? nullptr : FList->currentItem();
  if (item && !item->isSelected()) item = FList->selectedItems().front();
  return ListTarget(ListStateNow(), ListItemTarget(item), transfer);
}

void TBrowseForm::Paste() {
  // The clipboard as it is now: another program may have changed it since the last notification.
  FClipboard->Refresh();
  const TTransfer transfer = ClipboardTransferNow();
  // Worked out from the same transfer that is pasted below, so target and content belong together.
  // An empty target means that this content cannot go where the focus is.
  const std::string target = PasteTargetFor(transfer);
  if (target.empty()) return;
  TMessageBoxQuestions questions;
  RunBrowseOperation([&] {
    if (transfer.Entries)
      FClipboard->PasteEntries(target, transfer.EntriesType, questions);
    else
      FClipboard->PasteFiles(target, questions);
  });
}

// Gathers what the edit commands may do on the focused side, not just where a paste would go.
// UpdateEditCommands takes Cut for Delete and Rename as well. Without a clipboard object the
// default state is returned, before the focus or the selection is looked at.
TBrowseForm::TEditState TBrowseForm::PasteTarget() const {
  TEditState state;
  if (!FClipboard) return state;
  state.PasteTarget = PasteTargetFor(ClipboardTransferNow());
  if (TreeHasFocus()) {
    const QTreeWidgetItem* node = FTree->currentItem();
    state.Copy = state.Cut = node && (Kind(node) == nkFolder || Kind(node) == nkFile);
  } else {
    // The comparison takes in the folder view and the entry views after it; the drives of the
    // computer view cannot be copied.
    state.Copy = !FList->selectedItems().isEmpty() && ViewKind() >= vkFolder;
    // A fractal file's or a MAP palette's entries are made from the file: they can only be copied.
    state.Cut = state.Copy && (ViewKind() == vkFolder || !TEntrySource::IsReadOnlyContainer(ContainerFile()));
  }
  return state;
}

// ---- the commands

namespace {

// Indexed by TEditCommand from ecCut to ecRename. The handlers in BuildCommands and the button
// names in BuildEditButtons follow the same order, so a command put in here must be put in there
// at the same place.
const char* const EditCommandIds[] = {"Browser.Cut", "Browser.Copy", "Browser.Paste", "Browser.Delete",
                                      "Browser.Rename"};
// By rating value and by position of the file-type box.
const char* const RatingIds[] = {"Browser.Rating.Recommended", "Browser.Rating.Average",
                                 "Browser.Rating.NotRecommended"};
// Runs parallel to BoxTexts: the loops that register and build these commands go to the length of
// BoxTexts and index this table, so a new box position needs its id here.
const char* const FileTypeIds[] = {"Browser.FileType.All",         "Browser.FileType.Fractal",
                                   "Browser.FileType.Parameter",   "Browser.FileType.Gradient",
                                   "Browser.FileType.Transformation", "Browser.FileType.Formula",
                                   "Browser.FileType.Coloring",    "Browser.FileType.Class"};
// Registering, building, enabling and the pop-up's New menu all loop over this table, so a new row
// reaches all four. Type is what a dialog compares with the root type of its filter.
const struct {
  const char* Id;
  const char* Caption;
  int Type;
} NewFileCommands[] = {{"Browser.New.Parameter", "&Parameter File", ftParameter},
                       {"Browser.New.Gradient", "&Gradient File", ftGradient},
                       {"Browser.New.Transformation", "&Transformation File", ftTransformation},
                       {"Browser.New.Formula", "Fractal &Formula File", ftFormula},
                       {"Browser.New.Coloring", "&Coloring Algorithm File", ftColoring},
                       {"Browser.New.Library", "Class &Library File", ftClassLibrary}};

}  // namespace

// Makes the ids, captions and shown keys known; each form attaches its own handlers to the same
// ids in BuildCommands. The commands registered with a final true are those whose check
// UpdateViewCommands or BuildPopup sets later.
void RegisterBrowserCommands() {
  // The keys are the form's own (its shortcuts and key filter): the actions only show them.
  Commands().Register({
      {"Browser.Open", "&Open"},
      {"Browser.Cut", "Cu&t", {}, "Ctrl+X"},
      {"Browser.Copy", "&Copy", {}, "Ctrl+C"},
      {"Browser.Paste", "&Paste", {}, "Ctrl+V"},
      {"Browser.Delete", "&Delete", {}, "Del"},
      {"Browser.Rename", "Rena&me", {}, "F2"},
      {"Browser.New.Folder", "&Folder"},
      {"Browser.Refresh", "&Refresh"},
      {"Browser.FindEntries", "&Find Entries..."},
      {"Browser.OpenAsText", "Open &as Text"},
      {"Browser.RenderToDisk", "R&ender to Disk...", {}, "Ctrl+R"},
      {"Browser.GroupByRating", "&Group By Rating", {}, {}, true},
      {"Browser.SelectAll", "Select &All"},
      {"Browser.InvertSelection", "&Invert Selection"},
  });
  for (const auto& command : NewFileCommands) Commands().Register({command.Id, QString::fromLatin1(command.Caption)});
  static const char* const ratingNames[] = {"&Recommended", "&Average", "&Not Recommended"};
  for (int value = 0; value < 3; ++value)
    Commands().Register({RatingIds[value], QString::fromLatin1(ratingNames[value]), {}, {}, true});
  for (int style = vsThumbnails; style <= vsDetails; ++style)
    Commands().Register({ViewStyleIds[style], QString::fromLatin1(ViewStyleNames[style]), {}, {}, true});
  for (int position = 0; position < static_cast<int>(std::size(BoxTexts)); ++position)
    Commands().Register({FileTypeIds[position], QString::fromLatin1(BoxTexts[position]), {}, {}, true});
}

void TBrowseForm::BuildCommands() {
  FCommands = new TCommandSet(this);
  TCommandSet& c = *FCommands;
  c.Add("Browser.Open", [this] { DefaultAction(true); });
  const std::function<void()> edits[] = {[this] { CopyToClipboard(true); }, [this] { CopyToClipboard(false); },
                                         [this] { Paste(); }, [this] { DeleteSelection(); }, [this] { BeginRename(); }};
  // The five edit commands start disabled, until UpdateEditCommands has seen the focus, the
  // selection and the clipboard.
  for (int command = ecCut; command <= ecRename; ++command) c.Add(EditCommandIds[command], edits[command])->setEnabled(false);
  c.Add("Browser.New.Folder", [this] { NewFolder(); });
  for (const auto& command : NewFileCommands)
    c.Add(command.Id, [this, type = command.Type] { NewFile(FileTypeList().GetFileType(type)); });
  c.Add("Browser.Refresh", [this] { Refresh(); });
  c.Add("Browser.FindEntries", [this] { ShowFindEntries(); });
  c.Add("Browser.OpenAsText", [this] { OpenAsText(); });
  for (int value = 0; value < 3; ++value) c.Add(RatingIds[value], [this, value] { SetRating(value); });
  c.Add("Browser.RenderToDisk", [this] { RenderToDisk(); });
  // A QActionGroup is exclusive by default: checking one style takes the check from the others.
  // The file types get a group of their own below, so that both choices stand side by side.
  auto* styles = new QActionGroup(this);
  for (int style = vsThumbnails; style <= vsDetails; ++style)
    styles->addAction(c.Add(ViewStyleIds[style], [this, style] { SetViewStyle(style); }));
  // Qt toggles a checkable action before it reports the trigger, so the check read here is already
  // the new state.
  c.Add("Browser.GroupByRating", [this] { SetGroupByRating(FCommands->Action("Browser.GroupByRating")->isChecked()); });
  auto* types = new QActionGroup(this);
  for (int position = 0; position < static_cast<int>(std::size(BoxTexts)); ++position) {
    QAction* action = c.Add(FileTypeIds[position], [this, position] { SetFileTypeFilter(FileTypeAtBoxPosition(position)); });
    action->setIcon(FileTypeImage(position));
    types->addAction(action);
  }
  c.Add("Browser.SelectAll", [this] { SelectAll(); });
  c.Add("Browser.InvertSelection", [this] { InvertSelection(); });
  // A widget shortcut of a menu or a button never meets the keys: the form's shortcuts run them.
  for (const auto& [id, action] : c.Actions()) action->setShortcutContext(Qt::WidgetShortcut);
}

QAction* TBrowseForm::EditAction(TEditCommand command) const { return FCommands->Action(EditCommandIds[command]); }

// Brings the enabled states in line with the focus, the selection, the clipboard and the form's
// mode. It does nothing before BuildCommands has run, so it may be called while the form is still
// being built.
void TBrowseForm::UpdateEditCommands() {
  if (!FCommands) return;
  const TEditState state = PasteTarget();
  const TCommandSet& c = *FCommands;
  c.SetEnabled("Browser.Cut", state.Cut);
  c.SetEnabled("Browser.Copy", state.Copy);
  c.SetEnabled("Browser.Paste", !state.PasteTarget.empty());
  // Delete and Rename follow Cut: they change the source too, so the entries of a read-only
  // container, which can be copied, are closed to all three.
  c.SetEnabled("Browser.Delete", state.Cut);
  c.SetEnabled("Browser.Rename", state.Cut);
  c.SetEnabled("Browser.Open", !FList->selectedItems().isEmpty());
  const bool newItem = !NewItemFolder().empty();
  c.SetEnabled("Browser.New.Folder", newItem);
  // A dialog makes only the file kind it shows (the colouring file for either side).
  const TFileType* kind = FilterRootType();
  // In a window each kind can be made wherever a new item can. In a dialog that filters for
  // gradients just Browser.New.Gradient is enabled, and in a dialog without a filter none of
  // these, as kind is null.
  for (const auto& command : NewFileCommands)
    c.SetEnabled(command.Id, newItem && (FMode == bmWindow || (kind && kind->GetIndex() == command.Type)));
  const std::vector<std::pair<std::string, std::string>> targets = CommandTargets();
  c.SetEnabled("Browser.OpenAsText", FMode == bmWindow && CanOpenAsText(targets));
  c.SetEnabled("Browser.RenderToDisk", FMode == bmWindow && CanRenderToDisk(targets));
  for (const char* id : RatingIds) c.SetEnabled(id, CanRate(targets));
  for (const char* id : FileTypeIds) c.SetEnabled(id, FMode == bmWindow);
}

void TBrowseForm::UpdateViewCommands() {
  if (!FCommands) return;
  for (int style = vsThumbnails; style <= vsDetails; ++style) FCommands->SetChecked(ViewStyleIds[style], style == ViewStyle());
  QAction* grouping = FCommands->Action("Browser.GroupByRating");
  grouping->setVisible(RatesFormulas());
  grouping->setChecked(FGroupByRating);
  // Checking one is enough: the exclusive group made in BuildCommands unchecks the type checked
  // before.
  FCommands->SetChecked(FileTypeIds[BoxPosition(FFilter)], true);
}

void TBrowseForm::BuildEditButtons(QHBoxLayout* row) {
  // Rename has no button.
  static const char* const buttons[] = {"CutButton", "CopyButton", "PasteButton", "DeleteButton"};
  for (int command = ecCut; command <= ecDelete; ++command) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(buttons[command]));
    // A button with a default action takes over its icon, text and enabled state, so
    // UpdateEditCommands serves the buttons without knowing them.
    button->setDefaultAction(FCommands->Action(EditCommandIds[command]));
    row->addWidget(button);
  }
}

void TBrowseForm::DeleteSelection() {
  TMessageBoxQuestions questions;
  bool deleted = false;
  // The smallest selected row, taken while the items still exist. With rows 2 and 5 of 8 selected
  // it is 2; with none selected it stays at the count.
  int first = FList->topLevelItemCount();
  for (QTreeWidgetItem* item : FList->selectedItems()) first = std::min(first, FList->indexOfTopLevelItem(item));
  RunBrowseOperation([&] {
    // The tree's branch leaves deleted false: the selection step at the end is for the list alone.
    if (TreeHasFocus()) {
      QTreeWidgetItem* node = FTree->currentItem();
      if (!node || (Kind(node) != nkFolder && Kind(node) != nkFile)) return;
      const std::string folder = ParentFolder(NodePath(node));
      // Asked here rather than by DeleteFiles, because the browser has to leave the node before it
      // is deleted and should do so only after a yes.
      if (!questions.Confirm(DeleteNodeQuestion(ToStdString(node->text(0)), Kind(node) == nkFolder))) return;
      // The node goes: show its parent first.
      if (node == FShownNode || (FShownNode && PathIsInside(FCurrentPath, NodePath(node)))) GoToPath(folder);
      // The user has already agreed above, so the question DeleteFiles would put is answered for
      // him instead of being shown twice.
      TScriptedQuestions yes("y");
      DeleteFiles(folder, {ToStdString(node->text(0))}, yes);
    } else if (ViewKind() == vkFolder && !SelectedNames().empty()) {
      // Here DeleteFiles asks by itself, and its result tells whether the list needs a new
      // selection.
      deleted = DeleteFiles(FCurrentPath, SelectedNames(), questions);
    } else if (ViewKind() >= vkParameters && !SelectedNames().empty() &&
               !TEntrySource::IsReadOnlyContainer(ContainerFile())) {
      // An entry is named by its title, as the list shows it.
      std::vector<std::string> captions;
      for (QTreeWidgetItem* item : FList->selectedItems()) captions.push_back(ToStdString(item->text(0)));
      if (!questions.Confirm(DeleteItemsQuestion(captions))) return;
      TEntrySource source(ContainerFile());
      // Declared after the source, so it is destroyed before the source whose collection it works
      // on. It must stay alive until DeleteEntries has returned.
      TEntryAccess access(source.Collection());
      DeleteEntries(source.Collection(), SelectedNames());
      // Reached only when DeleteEntries returned normally; an exception leaves the flag false and
      // the selection alone.
      deleted = true;
    }
  });
  if (!deleted) return;
  // The item now at the place of the first deleted one (or the last) takes the selection, once the
  // list shows what is left.
  QTimer::singleShot(0, this, [this, first] {
    Refresh();
    const int count = FList->topLevelItemCount();
    if (count == 0) return;
    // With rows 6 and 7 of 8 deleted, first is 6 and 6 items are left, so min(6, 5) picks row 5,
    // the new last one. With rows 2 and 5 deleted it picks row 2, which was row 3 before.
    QTreeWidgetItem* item = FList->topLevelItem(std::min(first, count - 1));
    FList->clearSelection();
    FList->setCurrentItem(item);
    item->setSelected(true);
    FList->scrollToItem(item);
  });
}

// Opens the inline editor on the current item of the focused side. The new text is handled in
// FinishRename, and EndRename takes back what is set here. Of several selected list items just the
// current one is renamed.
void TBrowseForm::BeginRename() {
  QTreeWidgetItem* item = nullptr;
  QTreeWidget* view = nullptr;
  if (TreeHasFocus()) {
    item = FTree->currentItem();
    if (!item || (Kind(item) != nkFolder && Kind(item) != nkFile)) return;
    view = FTree;
  } else {
    if (FList->selectedItems().isEmpty() || ViewKind() < vkFolder) return;
    if (ViewKind() >= vkParameters && TEntrySource::IsReadOnlyContainer(ContainerFile())) return;
    item = FList->currentItem();
    view = FList;
  }
  if (!item) return;
  // Set before the editor opens, as FinishRename accepts no other item than this one.
  FRenaming = item;
  {
    // Items are editable just for the time of a rename. Changing the flags makes the view emit
    // itemChanged, the same signal a finished edit gives, so the view's signals are held back
    // meanwhile.
    const QSignalBlocker blocker(view);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  if (view == FList && ViewStyle() != vsDetails) {
    // The icon view edits the same item of the shared model.
    FPreviews->IconView()->edit(FList->model()->index(FList->indexOfTopLevelItem(item), 0));
    return;
  }
  view->editItem(item, 0);
}

// Takes over the text after an edit: it ends the editing state, copies what the rename needs and
// carries the rename out from a timer. The test of FRenaming comes first because item may be any
// changed item.
void TBrowseForm::FinishRename(QTreeWidgetItem* item) {
  // Only the item being edited, never another that came to its address after a refresh.
  if (item != FRenaming || !item->flags().testFlag(Qt::ItemIsEditable)) return;
  // Clears FRenaming at once, so a further change of the same item is no longer taken for the end
  // of an edit.
  EndRename();
  // The rename runs once the editor has closed: its questions and the refresh that follows must not
  // meet an editor that is still open.
  const bool tree = item->treeWidget() == FTree;
  // All that the rename needs is copied now and captured by value. By the time the timer fires, a
  // refresh may have deleted the item and the list may show another place, so the lambda must use
  // neither the item nor the form's current path.
  const std::string text = ToStdString(item->text(0));
  const std::string path = tree ? NodePath(item) : std::string();
  const std::string name = ToStdString(item->data(0, NameRole).toString());
  const bool folder = tree ? Kind(item) == nkFolder : item->data(0, KindRole).toInt() == nkFolder;
  const int viewKind = ViewKind();
  const std::string shownPath = FCurrentPath, container = ContainerFile();
  QTimer::singleShot(0, this, [=, this] {
    TMessageBoxQuestions questions;
    RunBrowseOperation([&] {
      if (tree) {
        // EditedFileName may put a question and gives an empty name when nothing is to be renamed;
        // the refresh below then restores the old text.
        const std::string newName = EditedFileName(ExtractFileName(path), text, folder, questions);
        if (!newName.empty()) RenameItem(ParentFolder(path), ExtractFileName(path), newName);
      } else if (viewKind == vkFolder) {
        const std::string newName = EditedFileName(name, text, folder, questions);
        if (!newName.empty()) RenameItem(shownPath, name, newName);
      } else {
        TEntrySource source(container);
        TEntryAccess access(source.Collection());
        // The entry is looked up by its name, while the typed text becomes its title, which is
        // what the list shows.
        RetitleEntry(source.Collection(), name, text);
      }
    });
    // The tree and the list are read again, also after a refused name, which puts the old one back.
    Refresh();
  });
}

// Ends the editing state and may be called when no rename is going on. It uses the remembered
// item, so it has to run before that item is deleted, for instance by a rebuilt list.
void TBrowseForm::EndRename() {
  QTreeWidgetItem* item = FRenaming;
  // Cleared before the flags are touched, so a call that comes in meanwhile finds nothing left to
  // end.
  FRenaming = nullptr;
  if (!item) return;
  {
    const QSignalBlocker blocker(item->treeWidget());
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
  // The file changes that came during the edit, once the editor has closed.
  if (FFolderTree->ChangesPending()) QTimer::singleShot(0, this, [this] { FFolderTree->ApplyChanges(); });
}

// Qt makes an item's editor a child of the view's viewport. Focus on a widget inside one of the
// three viewports therefore means that a name is being typed, while focus on the view itself does
// not.
bool TBrowseForm::IsEditingLabel() const {
  const QWidget* focus = QApplication::focusWidget();
  for (const QWidget* view : {static_cast<QWidget*>(FTree->viewport()), static_cast<QWidget*>(FList->viewport()),
                              static_cast<QWidget*>(FPreviews->IconView()->viewport())})
    if (focus && focus != view && view->isAncestorOf(focus)) return true;
  return false;
}

// The place for a new item, judged by the focused side, or empty when none can be made there. A
// file node, or a container file shown in the list, has a path that is no folder and so gives an
// empty result. NewFolder, NewFile and the enabled states of the New commands rely on that.
std::string TBrowseForm::NewItemFolder() const {
  std::string folder;
  if (TreeHasFocus()) {
    QTreeWidgetItem* node = FTree->currentItem();
    if (!node || Kind(node) == nkComputer) return {};
    folder = NodePath(node);
  } else {
    folder = FCurrentPath;
  }
  return IsFolder(folder) ? folder : std::string();
}

void TBrowseForm::NewFolder() {
  const std::string folder = NewItemFolder();
  if (folder.empty()) return;
  // Read before the operation and the refresh, either of which may move the focus, so that the
  // editor opens on the side where the command was given.
  const bool tree = TreeHasFocus();
  std::string name;
  // The zv:: is needed: inside the class the member of the same name hides the free function. When
  // the operation fails there is no new item to rename, so the method ends here.
  if (!RunBrowseOperation([&] { name = zv::NewFolder(folder); })) return;
  RenameNewItem(folder, name, tree);
}

void TBrowseForm::NewFile(TFileType* type) {
  const std::string folder = NewItemFolder();
  const std::string defaultName = NewFileDefaultName(type);
  if (folder.empty() || defaultName.empty()) return;
  const bool tree = TreeHasFocus();
  // A dialog keeps its kind: it makes only files that kind shows.
  if (FMode != bmWindow && !AcceptsExtension(defaultName)) return;
  // The new file must show: a filter that leaves it out gives way to its type's, or to none when the
  // library shown is not that type's.
  if (!FFilter || !AcceptsExtension(defaultName)) {
    TFileType* root = type->RootType();
    // Matters only while a single library is shown: its folder is compared with the default folder
    // of the new file's type, without trailing slashes, so that "/f/" and "/f" count as equal.
    // Making a gradient in a formula library thus clears the filter instead of setting the
    // gradient one.
    const bool otherLibrary = FLibraryOnly && WithoutTrailingSlash(FLibraryFolder) !=
                                                  WithoutTrailingSlash(ConfigManager().Folder->GetFolder(
                                                      root->GetDefaultFolderKind()));
    SetFileTypeFilter(otherLibrary ? nullptr : root);
  }
  std::string name;
  if (!RunBrowseOperation([&] { name = zv::NewFile(folder, defaultName); })) return;
  RenameNewItem(folder, name, tree);
}

// Shows the item just made, selects it and opens its name for editing. The refresh comes first,
// since the tree and the list do not hold the item before it. Where the item cannot be reached it
// keeps the name it was made with.
void TBrowseForm::RenameNewItem(const std::string& folder, const std::string& name, bool inTree) {
  Refresh();
  if (inTree) {
    try {
      GoToPath(JoinPath(folder, name));
    } catch (const EBrowseException&) {
      return;  // outside what the tree shows
    }
    // BeginRename picks its item by focus, so the tree must have it first; GoToPath is to have
    // made the new node the current one.
    FTree->setFocus();
    BeginRename();
    return;
  }
  // The list may show another folder than the one the item went into; then there is no row to
  // edit.
  if (FCurrentPath != folder) return;
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    if (ToStdString(FList->topLevelItem(i)->data(0, NameRole).toString()) == name) {
      // BeginRename works on the list's current item and only when the tree has no focus, so
      // focus, current item and selection are all set before it.
      ListView()->setFocus();
      FList->clearSelection();
      FList->setCurrentItem(FList->topLevelItem(i));
      FList->topLevelItem(i)->setSelected(true);
      BeginRename();
    }
}

bool TBrowseForm::IsShownCut(const QTreeWidgetItem* item) { return item->data(0, CutRole).toBool(); }

void TBrowseForm::MarkCut(QTreeWidgetItem* item, bool cut) {
  // More than a shortcut: marking a node cut a second time would store the ghosted icon as the
  // plain one, and the original would be lost.
  if (item->data(0, CutRole).toBool() == cut) return;
  // A change of looks is no edit of the name.
  const QSignalBlocker blocker(item->treeWidget());
  item->setData(0, CutRole, cut);
  // An invalid QVariant removes the item's own colour, so the text goes back to that of the view.
  for (int column = 0; column < item->columnCount(); ++column)
    item->setData(column, Qt::ForegroundRole,
                  cut ? QVariant(palette().brush(QPalette::Disabled, QPalette::Text)) : QVariant());
  // A tree node's icon is ghosted as well, the undimmed one kept to put back. The list's icons are
  // thumbnails that the preview thread replaces, so there the text alone shows it.
  if (item->treeWidget() != FTree) return;
  if (cut) {
    const QIcon icon = item->icon(0);
    item->setData(0, PlainIconRole, icon);
    QIcon ghost;
    // Each size the icon has is drawn in its disabled look. An icon that names no sizes gets a
    // single picture of 16 pixels, as the ghost would otherwise be empty.
    for (const QSize& size : icon.availableSizes()) ghost.addPixmap(icon.pixmap(size, QIcon::Disabled));
    if (icon.availableSizes().isEmpty()) ghost.addPixmap(icon.pixmap(16, QIcon::Disabled));
    item->setIcon(0, ghost);
  } else {
    item->setIcon(0, item->data(0, PlainIconRole).value<QIcon>());
    item->setData(0, PlainIconRole, QVariant());
  }
}

// Sets or clears the mark on the tree nodes and list items that exist now, so it has to run again
// after the clipboard, the tree or the list has changed.
void TBrowseForm::UpdateCutMarks() {
  if (!FClipboard) return;
  const TFilesClipboard& files = FClipboard->Files();
  // A lambda cannot call itself by name, so the recursion goes through a std::function captured by
  // reference.
  std::function<void(QTreeWidgetItem*)> mark = [&](QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QTreeWidgetItem* child = node->child(i);
      if (Kind(child) == nkPlaceholder) continue;
      // Drives are never cut items themselves, but a folder below one may be.
      MarkCut(child, Kind(child) != nkDrive && IsCutPath(files, NodePath(child)));
      mark(child);
    }
  };
  // The root ("My Computer" or "Library") is never marked.
  if (QTreeWidgetItem* root = FTree->topLevelItem(0)) mark(root);
  // Folder view: each item by its path; entry views: every entry when its file is cut.
  const bool containerCut = ViewKind() >= vkParameters && IsCutPath(files, ContainerFile());
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    // In the computer view neither test applies: containerCut is false there, so a drive is shown
    // unmarked.
    const bool cut = ViewKind() == vkFolder ? IsCutPath(files, JoinPath(FCurrentPath, ToStdString(item->data(0, NameRole).toString())))
                                           : containerCut;
    MarkCut(item, cut);
  }
}

void TBrowseForm::ShowPopup(QWidget* view, const QPoint& at) {
  QMenu menu(this);
  const bool tree = view == FTree;
  BuildPopup(menu, tree, tree ? FTree->itemAt(at) != nullptr : ListItemAt(view, at) != nullptr);
  // The point is in viewport coordinates, the same that itemAt takes. exec returns only when the
  // menu has closed, so the states BuildPopup set hold for as long as it is open.
  menu.exec(static_cast<QAbstractItemView*>(view)->viewport()->mapToGlobal(at));
  // The edit commands a pop-up without an item turned off come back.
  UpdateEditCommands();
}

void TBrowseForm::BuildPopup(QMenu& menu, bool fromTree, bool itemUnderMouse) {
  // Both updates must come first: further down the enabled states decide whether the text, rating
  // and render items get into the menu at all.
  UpdateEditCommands();
  UpdateViewCommands();
  const TCommandSet& c = *FCommands;
  // The tree opens its nodes by selecting them: Open is the list's, for the item under the mouse.
  if (!fromTree) {
    c.AddTo(&menu, "Browser.Open")->setEnabled(itemUnderMouse);
    menu.addSeparator();
  }
  // Paste is left out of this: on empty space the shown folder itself can still take the
  // clipboard. The actions are shared with the buttons, which is why ShowPopup updates them again
  // afterwards.
  if (!fromTree && !itemUnderMouse)
    for (const TEditCommand command : {ecCut, ecCopy, ecDelete, ecRename}) EditAction(command)->setEnabled(false);
  for (const TEditCommand command : {ecCut, ecCopy, ecPaste}) menu.addAction(EditAction(command));
  menu.addSeparator();
  menu.addAction(EditAction(ecDelete));
  menu.addAction(EditAction(ecRename));
  QMenu* newMenu = menu.addMenu(QStringLiteral("&New"));
  newMenu->menuAction()->setObjectName(QStringLiteral("NewMenu"));
  // New goes into a folder: the tree's folder, drive or library node, or the list's folder.
  const TNodeKind nodeKind = fromTree && FTree->currentItem() ? Kind(FTree->currentItem()) : nkPlaceholder;
  newMenu->menuAction()->setVisible(fromTree ? nodeKind == nkFolder || nodeKind == nkDrive || nodeKind == nkLibrary
                                             : ViewKind() == vkFolder);
  // Shown by the kind of place, but enabled only when that place is really a folder that can take
  // a new item.
  newMenu->setEnabled(!NewItemFolder().empty());
  c.AddTo(newMenu, "Browser.New.Folder");
  newMenu->addSeparator();
  // A dialog offers only the file kind it shows.
  const TFileType* kind = FilterRootType();
  for (const auto& command : NewFileCommands)
    if (FMode == bmWindow || (kind && kind->GetIndex() == command.Type)) c.AddTo(newMenu, command.Id);
  menu.addSeparator();
  c.AddTo(&menu, "Browser.Refresh");
  c.AddTo(&menu, "Browser.FindEntries");
  // The item commands, where they apply.
  if (c.Action("Browser.OpenAsText")->isEnabled()) {
    menu.addSeparator();
    c.AddTo(&menu, "Browser.OpenAsText");
  }
  if (c.Action(RatingIds[0])->isEnabled()) {
    QMenu* rating = menu.addMenu(QStringLiteral("Rat&ing"));
    // The check follows the overlay the item shows (an entry's own rating counts); none for a selection
    // of several.
    QTreeWidgetItem* shown = fromTree ? FTree->currentItem() : FList->selectedItems().size() == 1 ? FList->selectedItems()[0] : nullptr;
    // The -2 stands for no single item and matches no rating group, so all three checks are
    // cleared.
    const int group = shown ? ItemRatingGroup(shown) : -2;
    // Indexed by rating value, in the order of RatingIds: an item of group rgNone gets its check
    // at value 1, Average.
    static const int groups[] = {rgRecommended, rgNone, rgNotRecommended};
    for (int value = 0; value < 3; ++value) c.AddTo(rating, RatingIds[value])->setChecked(group == groups[value]);
  }
  if (c.Action("Browser.RenderToDisk")->isEnabled()) c.AddTo(&menu, "Browser.RenderToDisk");
  if (!fromTree) {
    menu.addSeparator();
    QMenu* view = menu.addMenu(QStringLiteral("&View"));
    for (const char* id : ViewStyleIds) c.AddTo(view, id);
    c.AddTo(view, "Browser.GroupByRating");
    if (FMode == bmWindow) AddFileTypeItems(menu.addMenu(QStringLiteral("File &Types")));
    c.AddTo(&menu, "Browser.SelectAll");
    c.AddTo(&menu, "Browser.InvertSelection");
  }
}

void TBrowseForm::AddFileTypeItems(QMenu* menu) {
  // Done here as well, so the checks are right without the caller having updated them.
  UpdateViewCommands();
  for (const char* id : FileTypeIds) FCommands->AddTo(menu, id);
}

// Pairs of a file path and an entry name, the name being empty when the whole file is meant. Two
// entries selected in one container give two pairs with the same file. Folders and drives are
// passed over, so a folder and a file selected together give one pair, and a selection of folders
// alone gives none.
std::vector<std::pair<std::string, std::string>> TBrowseForm::CommandTargets() const {
  std::vector<std::pair<std::string, std::string>> targets;
  if (TreeHasFocus()) {
    QTreeWidgetItem* node = FTree->currentItem();
    if (node && Kind(node) == nkFile) targets.emplace_back(NodePath(node), std::string());
    return targets;
  }
  for (QTreeWidgetItem* item : FList->selectedItems()) {
    const std::string name = ToStdString(item->data(0, NameRole).toString());
    if (ViewKind() == vkFolder && item->data(0, KindRole).toInt() == nkFile)
      targets.emplace_back(JoinPath(FCurrentPath, name), std::string());
    else if (ViewKind() >= vkParameters)
      targets.emplace_back(ContainerFile(), name);
  }
  return targets;
}

// One file of an unrated kind rules out the whole selection. An empty list passes the loop
// untested, so the last line has to refuse it; CanRenderToDisk works the same way.
bool TBrowseForm::CanRate(const std::vector<std::pair<std::string, std::string>>& targets) {
  for (const auto& [file, entry] : targets)
    if (!BrowseKindOfFile(file).Rated) return false;
  return !targets.empty();
}

bool TBrowseForm::CanRenderToDisk(const std::vector<std::pair<std::string, std::string>>& targets) {
  for (const auto& [file, entry] : targets)
    if (!BrowseKindOfFile(file).Rendered) return false;
  return !targets.empty();
}

void TBrowseForm::OpenAsText() {
  const std::vector<std::pair<std::string, std::string>> targets = CommandTargets();
  if (FMode != bmWindow || !CanOpenAsText(targets)) return;
  RunBrowseOperation([&] {
    const auto& [file, entry] = targets.front();
    // The document is opened before the entry is sought in it. The jump is made for parameter and
    // gradient entries, and only when its hook is installed.
    Hooks().OpenTextDocument(file);
    if (!entry.empty() && (ViewKind() == vkParameters || ViewKind() == vkGradient) && Hooks().GoToEditorEntry.Installed())
      Hooks().GoToEditorEntry(file, entry);
  });
}

void TBrowseForm::SetRating(int rating) {
  const std::vector<std::pair<std::string, std::string>> targets = CommandTargets();
  RunBrowseOperation([&] {
    // An empty entry name rates the file itself. The targets were gathered before the operation,
    // and the refresh after it brings the list up to date even when the operation failed part way.
    for (const auto& [file, entry] : targets) FormulaRatings().SetRating(rating, file, entry);
  });
  Refresh();
}

void TBrowseForm::RenderToDisk() {
  const std::vector<std::pair<std::string, std::string>> targets = CommandTargets();
  if (FMode != bmWindow || !CanRenderToDisk(targets)) return;
  RunBrowseOperation([&] {
    for (const auto& [file, entry] : targets) {
      // The root type picks the hook: a fractal file is rendered as it is, a parameter file as a
      // whole when no entry is named, else by entry. RenderParameterEntry takes the entry before
      // the file, the reverse of the order in a target.
      const int root = FileTypeList().FindByExtension(file)->RootType()->GetIndex();
      if (root == ftFractal) Hooks().RenderFractalFile(file);
      else if (entry.empty()) Hooks().RenderParameterFile(file);
      else Hooks().RenderParameterEntry(entry, file);
    }
  });
}

void TBrowseForm::SelectAll() {
  // The commands take their targets from the focused side, so without this they would go on acting
  // on the tree's node after the list was selected.
  ListView()->setFocus();
  FList->selectAll();
}

void TBrowseForm::InvertSelection() {
  ListView()->setFocus();
  // Each setSelected would report a changed selection. With the signals held back, the single call
  // at the end does that work once, whatever the number of items.
  const QSignalBlocker blocker(FList);
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    FList->topLevelItem(i)->setSelected(!FList->topLevelItem(i)->isSelected());
  ListSelectionChanged();
}

// ---- drag and drop

TBrowseDragData TBrowseForm::DragData(bool fromTree) const {
  TBrowseDragData data;
  if (fromTree) {
    QTreeWidgetItem* node = FTree->currentItem();
    // Data without names means that there is nothing to drag; the computer, library, drive and
    // placeholder nodes end here.
    if (!node || (Kind(node) != nkFolder && Kind(node) != nkFile)) return data;
    const std::string path = NodePath(node);
    const size_t slash = path.find_last_of('/');
    // "/a/b" gives the source "/a". For "/a" the slash is at 0 and the part before it would be
    // empty, so the root is named outright.
    data.SourcePath = slash == 0 ? "/" : path.substr(0, slash);
    data.Names = {ExtractFileName(path)};
    TFileType* type = Kind(node) == nkFile ? FileTypeList().FindByExtension(path) : nullptr;
    data.FileType = type ? type->GetIndex() : -1;
    return data;
  }
  data.Names = SelectedNames();
  if (ViewKind() == vkFolder) {
    data.SourcePath = FCurrentPath;
    for (const std::string& name : data.Names) {
      TFileType* type = FileTypeList().FindByExtension(name);
      const int index = type ? type->GetIndex() : -1;
      // The type shared by all the names, or -1. The first name, known by its address, sets it and
      // each later one must agree: types 3, 3, 5 give 3, 3, -1. Once it is -1 no known type can
      // bring it back.
      data.FileType = &name == &data.Names.front() || data.FileType == index ? index : -1;
    }
  } else if (ViewKind() >= vkParameters) {
    // Entries have their container file as the source, not the folder it lies in.
    data.SourcePath = ContainerFile();
    data.FileType = FItemList->ContainerType() ? FItemList->ContainerType()->GetIndex() : -1;
    data.Entries = true;
    data.ReadOnly = TEntrySource::IsReadOnlyContainer(ContainerFile());
  } else {
    // Drives are not dragged, so the computer view hands out no names.
    data.Names.clear();
  }
  return data;
}

QTreeWidgetItem* TBrowseForm::ListItemAt(QWidget* view, const QPoint& at) const {
  if (view == FList) return FList->itemAt(at);
  const QModelIndex index = FPreviews->IconView()->indexAt(at);
  // The list is flat: a row of the model is a top-level item.
  return index.isValid() ? FList->topLevelItem(index.row()) : nullptr;
}

// Follows the rules of PasteTargetFor, with the transfer made from the drag data instead of the
// clipboard and the item under the pointer in place of the selected one. An empty result means
// that nothing can be dropped there.
std::string TBrowseForm::DropTarget(QWidget* view, const QPoint& at, const TBrowseDragData& data, bool copy) const {
  const TTransfer transfer = DragTransfer(data, FilterRootType(), copy);
  if (view == FTree) return TreeTarget(NodeTarget(FTree->itemAt(at)), transfer);
  return ListTarget(ListStateNow(), ListItemTarget(ListItemAt(view, at)), transfer);
}

bool TBrowseForm::DropItemsOn(const TBrowseDragData& data, const std::string& target, bool copy) {
  TMessageBoxQuestions questions;
  // Stays false when the operation breaks off, so the caller learns whether the drop was carried
  // out. The refresh follows in either case.
  bool done = false;
  RunBrowseOperation([&] { done = DropItems(data, target, copy, questions); });
  Refresh();
  return done;
}

// ---- find entries

void TBrowseForm::ShowFindEntries() {
  // The dialog is made on first use and brought forward again on later calls. OnClosed clears the
  // pointer, so the next call after closing makes a new one.
  if (!FFindForm) {
    FFindForm = new TFindEntriesForm(this);
    FFindForm->SetBrowserMode(true);
    FFindForm->SetBaseClass(FBaseClass);
    FFindForm->OnSelect = [this](const std::string& file, const std::string& entry) { FindSelectionChanged(file, entry); };
    FFindForm->OnClosed = [this] { FFindForm = nullptr; };
  }
  // The dialog searches what the browser shows, an inside or outside colouring filter with its side.
  FFindForm->SetSearchType(FFilter ? FFilter : FileTypeList().GetFileType(ftParameter));
  // The type, this lock and the folder are set on each call, so a dialog still open follows what
  // the browser shows now. Without a filter the search is for parameter files and the type stays
  // free.
  FFindForm->SetTypeFixed(FMode != bmWindow && FFilter);
  // While a file's entries are shown FCurrentPath names the file, so the search folder is derived
  // from it. An empty path, with no folder shown, becomes the root.
  const std::string location = FShownNode && Kind(FShownNode) == nkFile ? CurrentSaveFolder(FCurrentPath)
                                                                          : FCurrentPath;
  FFindForm->SetLocation(location.empty() ? "/" : location);
  FFindForm->show();
  FFindForm->raise();
  FFindForm->activateWindow();
}

void TBrowseForm::FindSelectionChanged(const std::string& file, const std::string& entry) {
  try {
    // The found file must show: a filter of another type gives way to the found type first.
    TFileType* found = FFindForm ? FFindForm->SearchType() : nullptr;
    // Only a window changes its filter; a dialog keeps the kind it was opened for.
    if (found && found != FFilter && FMode == bmWindow) SetFileTypeFilter(found);
    GoToPath(file);
    // The order counts: the filter must let the file show before GoToPath can reach it, and its
    // entries must be listed before one can be selected. A file that cannot be reached is reported
    // to the user, and no entry is selected.
    SelectEntry(entry);
  } catch (const EBrowseException& error) {
    ShowError(error.what());
  }
}

}  // namespace zv
