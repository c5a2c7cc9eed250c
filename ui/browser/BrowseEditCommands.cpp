// The browser's file and entry commands: the clipboard, paste targets, delete, rename in place, new
// items, cut marks, the pop-up menu, the item commands, and drag and drop.
#include "ui/browser/BrowseEditCommands.h"
#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

namespace {

using TNodeKind = TBrowseFolderTree::TNodeKind;
using enum TBrowseFolderTree::TNodeKind;

}  // namespace

TBrowseEditCommands::TBrowseEditCommands(TBrowseForm& form) : FForm(form) {
  FClipboard = std::make_unique<TBrowseClipboard>([this] {
    UpdateCutMarks();
    UpdateEditCommands();
  });
}

TBrowseEditCommands::~TBrowseEditCommands() {
  if (FFindForm) FFindForm->DetachOwner();
}

QTreeWidget* TBrowseEditCommands::Tree() const { return FForm.Tree(); }

QTreeWidget* TBrowseEditCommands::List() const { return FForm.List(); }

bool TBrowseEditCommands::TreeHasFocus() const { return Tree()->hasFocus(); }

void TBrowseEditCommands::CopyToClipboard(bool cut) {
  RunBrowseOperation([&] {
    if (TreeHasFocus()) {
      QTreeWidgetItem* node = Tree()->currentItem();
      if (!node || (NodeKind(node) != nkFolder && NodeKind(node) != nkFile)) return;
      const std::string path = NodePath(node);
      TBrowseClipboard::CopyFiles(ParentFolder(path), {ExtractFileName(WithoutTrailingDelimiter(path))}, cut);
    } else if (FForm.ViewKind() == vkFolder && !FForm.SelectedNames().empty()) {
      TBrowseClipboard::CopyFiles(FForm.CurrentPath(), FForm.SelectedNames(), cut);
    } else if (FForm.ViewKind() >= vkParameters && !FForm.SelectedNames().empty()) {
      TBrowseClipboard::CopyEntries(FForm.ContainerFile(), FForm.SelectedNames(), cut);
    }
  });
}

bool TBrowseEditCommands::CopyKeyHeld() { return DropCopyKeyHeld(); }

TTransfer TBrowseEditCommands::ClipboardTransferNow() const {
  return ClipboardTransfer(FClipboard->Files(), FClipboard->Kind(), FilterRootType());
}

TTargetItem TBrowseEditCommands::NodeTarget(const QTreeWidgetItem* node) {
  if (!node) return {};
  static const TTargetKind kinds[] = {tkComputer, tkLibrary, tkDrive, tkFolder, tkFile, tkNone};
  return {kinds[std::clamp<int>(NodeKind(node), nkComputer, nkPlaceholder)], WithoutTrailingDelimiter(NodePath(node))};
}

TTargetItem TBrowseEditCommands::ListItemTarget(const QTreeWidgetItem* item) const {
  if (!item) return {};
  const std::string name = ToStdString(item->data(0, NameRole).toString());
  if (FForm.ViewKind() == vkComputer) return {tkDrive, name};
  if (FForm.ViewKind() != vkFolder) return {};
  return {item->data(0, KindRole).toInt() == nkFolder ? tkFolder : tkFile, JoinPath(FForm.CurrentPath(), name)};
}

TListState TBrowseEditCommands::ListStateNow() const {
  return {FForm.ViewKind(), FForm.CurrentPath(), FForm.ContainerFile(), FForm.ContainerType()};
}

const TFileType* TBrowseEditCommands::FilterRootType() const {
  return FForm.FileTypeFilter() ? FForm.FileTypeFilter()->RootType() : nullptr;
}

std::string TBrowseEditCommands::PasteTargetFor(const TTransfer& transfer) const {
  if (TreeHasFocus()) return TreeTarget(NodeTarget(Tree()->currentItem()), transfer);
  QTreeWidgetItem* item = List()->selectedItems().isEmpty() ? nullptr : List()->currentItem();
  if (item && !item->isSelected()) item = List()->selectedItems().front();
  return ListTarget(ListStateNow(), ListItemTarget(item), transfer);
}

void TBrowseEditCommands::Paste() {
  // The clipboard as it is now: another program may have changed it since the last notification.
  FClipboard->Refresh();
  const TTransfer transfer = ClipboardTransferNow();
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

TBrowseEditCommands::TEditState TBrowseEditCommands::PasteTarget() const {
  TEditState state;
  state.PasteTarget = PasteTargetFor(ClipboardTransferNow());
  if (TreeHasFocus()) {
    const QTreeWidgetItem* node = Tree()->currentItem();
    state.Copy = state.Cut = node && (NodeKind(node) == nkFolder || NodeKind(node) == nkFile);
  } else {
    state.Copy = !List()->selectedItems().isEmpty() && FForm.ViewKind() >= vkFolder;
    // A fractal file's or a MAP palette's entries are made from the file: they can only be copied.
    state.Cut =
        state.Copy && (FForm.ViewKind() == vkFolder || !TEntrySource::IsReadOnlyContainer(FForm.ContainerFile()));
  }
  return state;
}

QAction* TBrowseEditCommands::EditAction(TEditCommand command) const {
  return FForm.CommandSet().Action(EditCommandIds[command]);
}

void TBrowseEditCommands::UpdateEditCommands() {
  const TEditState state = PasteTarget();
  const TCommandSet& c = FForm.CommandSet();
  c.SetEnabled("Browser.Cut", state.Cut);
  c.SetEnabled("Browser.Copy", state.Copy);
  c.SetEnabled("Browser.Paste", !state.PasteTarget.empty());
  c.SetEnabled("Browser.Delete", state.Cut);
  c.SetEnabled("Browser.Rename", state.Cut);
  c.SetEnabled("Browser.Open", !List()->selectedItems().isEmpty());
  const bool newItem = !NewItemFolder().empty();
  c.SetEnabled("Browser.New.Folder", newItem);
  // A dialog makes only the file kind it shows (the colouring file for either side).
  const TFileType* kind = FilterRootType();
  for (const auto& command : NewFileCommands)
    c.SetEnabled(command.Id, newItem && (FForm.Mode() == bmWindow || (kind && kind->GetKind() == command.Type)));
  c.SetEnabled("Browser.OpenAsText", !CommandTargets(icOpenAsText).empty());
  c.SetEnabled("Browser.RenderToDisk", !CommandTargets(icRenderToDisk).empty());
  for (const char* id : RatingIds) c.SetEnabled(id, !CommandTargets(icRating).empty());
  for (const char* id : FileTypeIds) c.SetEnabled(id, FForm.Mode() == bmWindow);
}

void TBrowseEditCommands::DeleteSelection() {
  TMessageBoxQuestions questions;
  bool deleted = false;
  int first = List()->topLevelItemCount();
  for (QTreeWidgetItem* item : List()->selectedItems()) first = std::min(first, List()->indexOfTopLevelItem(item));
  RunBrowseOperation([&] {
    if (TreeHasFocus()) {
      QTreeWidgetItem* node = Tree()->currentItem();
      if (!node || (NodeKind(node) != nkFolder && NodeKind(node) != nkFile)) return;
      const std::string folder = ParentFolder(NodePath(node));
      if (!questions.Confirm(DeleteNodeQuestion(ToStdString(node->text(0)), NodeKind(node) == nkFolder))) return;
      // The node goes: show its parent first.
      const QTreeWidgetItem* shown = FForm.ShownNode();
      if (node == shown || (shown && PathIsInside(FForm.CurrentPath(), NodePath(node)))) FForm.GoToPath(folder);
      TScriptedQuestions yes("y");
      DeleteFiles(folder, {ToStdString(node->text(0))}, yes);
    } else if (FForm.ViewKind() == vkFolder && !FForm.SelectedNames().empty()) {
      deleted = DeleteFiles(FForm.CurrentPath(), FForm.SelectedNames(), questions);
    } else if (FForm.ViewKind() >= vkParameters && !FForm.SelectedNames().empty() &&
               !TEntrySource::IsReadOnlyContainer(FForm.ContainerFile())) {
      // An entry is named by its title, as the list shows it.
      std::vector<std::string> captions;
      for (QTreeWidgetItem* item : List()->selectedItems()) captions.push_back(ToStdString(item->text(0)));
      if (!questions.Confirm(DeleteItemsQuestion(captions))) return;
      TEntrySource source(FForm.ContainerFile());
      TEntryAccess access(source.Collection());
      DeleteEntries(source.Collection(), FForm.SelectedNames());
      deleted = true;
    }
  });
  if (!deleted) return;
  // The item now at the place of the first deleted one (or the last) takes the selection, once the
  // list shows what is left.
  QTimer::singleShot(0, &FForm, [this, first] {
    FForm.Refresh();
    const int count = List()->topLevelItemCount();
    if (count == 0) return;
    QTreeWidgetItem* item = List()->topLevelItem(std::min(first, count - 1));
    List()->clearSelection();
    List()->setCurrentItem(item);
    item->setSelected(true);
    List()->scrollToItem(item);
  });
}

void TBrowseEditCommands::BeginRename() {
  QTreeWidgetItem* item = nullptr;
  QTreeWidget* view = nullptr;
  if (TreeHasFocus()) {
    item = Tree()->currentItem();
    if (!item || (NodeKind(item) != nkFolder && NodeKind(item) != nkFile)) return;
    view = Tree();
  } else {
    if (List()->selectedItems().isEmpty() || FForm.ViewKind() < vkFolder) return;
    if (FForm.ViewKind() >= vkParameters && TEntrySource::IsReadOnlyContainer(FForm.ContainerFile())) return;
    item = List()->currentItem();
    view = List();
  }
  if (!item) return;
  FRenaming = item;
  FRenamingText = item->text(0);
  {
    const QSignalBlocker blocker(view);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  if (view == List() && FForm.ViewStyle() != vsDetails) {
    // The icon view edits the same item of the shared model.
    FForm.Previews()->IconView()->edit(List()->model()->index(List()->indexOfTopLevelItem(item), 0));
    return;
  }
  view->editItem(item, 0);
}

void TBrowseEditCommands::FinishRename(QTreeWidgetItem* item) {
  // Only the item being edited, never another that came to its address after a refresh; and only its
  // new name: a thumbnail or a mark that arrives while the name is edited changes the item too.
  if (item != FRenaming || !item->flags().testFlag(Qt::ItemIsEditable) || item->text(0) == FRenamingText) return;
  EndRename();
  // The rename runs once the editor has closed: its questions and the refresh that follows must not
  // meet an editor that is still open.
  const bool tree = item->treeWidget() == Tree();
  const std::string text = ToStdString(item->text(0));
  const std::string path = tree ? NodePath(item) : std::string();
  const std::string name = ToStdString(item->data(0, NameRole).toString());
  const bool folder = tree ? NodeKind(item) == nkFolder : item->data(0, KindRole).toInt() == nkFolder;
  const int viewKind = FForm.ViewKind();
  const std::string shownPath = FForm.CurrentPath(), container = FForm.ContainerFile();
  QTimer::singleShot(0, &FForm, [=, this] {
    TMessageBoxQuestions questions;
    // The tree goes to the renamed node, the list selects the renamed item.
    std::string shownAfter = FForm.CurrentPath();
    std::vector<std::string> selectedAfter = FForm.SelectedNames();
    RunBrowseOperation([&] {
      if (tree) {
        const std::string newName = EditedFileName(ExtractFileName(path), text, folder, questions);
        shownAfter = WithoutTrailingDelimiter(path);
        if (!newName.empty()) shownAfter = RenameItem(ParentFolder(path), ExtractFileName(path), newName);
      } else if (viewKind == vkFolder) {
        const std::string newName = EditedFileName(name, text, folder, questions);
        if (!newName.empty()) {
          RenameItem(shownPath, name, newName);
          selectedAfter = {newName};
        }
      } else {
        TEntrySource source(container);
        TEntryAccess access(source.Collection());
        RetitleEntry(source.Collection(), name, text);
      }
    });
    // The tree and the list are read again, also after a refused name, which puts the old one back.
    FForm.RefreshAt(shownAfter, selectedAfter);
    if (tree) Tree()->setFocus();
  });
}

void TBrowseEditCommands::EndRename() {
  QTreeWidgetItem* item = FRenaming;
  FRenaming = nullptr;
  if (!item) return;
  {
    const QSignalBlocker blocker(item->treeWidget());
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
  if (OnRenameEnded) OnRenameEnded();
}

void TBrowseEditCommands::NodeGoing(const QTreeWidgetItem* node) {
  for (const QTreeWidgetItem* up = FRenaming; up; up = up->parent())
    if (up == node) FRenaming = nullptr;
}

void TBrowseEditCommands::ViewClearing(const QTreeWidget* view) {
  if (FRenaming && FRenaming->treeWidget() == view) FRenaming = nullptr;
}

bool TBrowseEditCommands::IsEditingLabel() const {
  const QWidget* focus = QApplication::focusWidget();
  for (const QWidget* view : {static_cast<QWidget*>(Tree()->viewport()), static_cast<QWidget*>(List()->viewport()),
                              static_cast<QWidget*>(FForm.Previews()->IconView()->viewport())})
    if (focus && focus != view && view->isAncestorOf(focus)) return true;
  return false;
}

std::string TBrowseEditCommands::NewItemFolder() const {
  std::string folder;
  if (TreeHasFocus()) {
    QTreeWidgetItem* node = Tree()->currentItem();
    if (!node || NodeKind(node) == nkComputer) return {};
    folder = NodePath(node);
  } else {
    folder = FForm.CurrentPath();
  }
  return IsFolder(folder) ? folder : std::string();
}

void TBrowseEditCommands::NewFolder() {
  const std::string folder = NewItemFolder();
  if (folder.empty()) return;
  const bool tree = TreeHasFocus();
  std::string name;
  if (!RunBrowseOperation([&] { name = zv::NewFolder(folder); })) return;
  RenameNewItem(folder, name, tree);
}

void TBrowseEditCommands::NewFile(TFileType* type) {
  const std::string folder = NewItemFolder();
  const std::string defaultName = NewFileDefaultName(type);
  if (folder.empty() || defaultName.empty()) return;
  const bool tree = TreeHasFocus();
  // A dialog keeps its kind: it makes only files that kind shows.
  if (FForm.Mode() != bmWindow && !FForm.AcceptsExtension(defaultName)) return;
  // The new file must show: a filter that leaves it out gives way to its type's, or to none when the
  // library shown is not that type's.
  if (!FForm.FileTypeFilter() || !FForm.AcceptsExtension(defaultName)) {
    TFileType* root = type->RootType();
    const bool otherLibrary = FForm.LibraryOnly() && WithoutTrailingDelimiter(FForm.LibraryFolder()) !=
                                                  WithoutTrailingDelimiter(ConfigManager().Folder->GetFolder(
                                                      root->GetDefaultFolderKind()));
    FForm.SetFileTypeFilter(otherLibrary ? nullptr : root);
  }
  std::string name;
  if (!RunBrowseOperation([&] { name = zv::NewFile(folder, defaultName); })) return;
  RenameNewItem(folder, name, tree);
}

void TBrowseEditCommands::RenameNewItem(const std::string& folder, const std::string& name, bool inTree) {
  FForm.Refresh();
  if (inTree) {
    try {
      FForm.GoToPath(JoinPath(folder, name));
    } catch (const EBrowseException&) {
      return;  // outside what the tree shows
    }
    Tree()->setFocus();
    BeginRename();
    return;
  }
  if (FForm.CurrentPath() != folder) return;
  for (int i = 0; i < List()->topLevelItemCount(); ++i)
    if (ToStdString(List()->topLevelItem(i)->data(0, NameRole).toString()) == name) {
      FForm.ListView()->setFocus();
      List()->clearSelection();
      List()->setCurrentItem(List()->topLevelItem(i));
      List()->topLevelItem(i)->setSelected(true);
      BeginRename();
    }
}

bool TBrowseEditCommands::IsShownCut(const QTreeWidgetItem* item) { return item->data(0, CutRole).toBool(); }

void TBrowseEditCommands::MarkCut(QTreeWidgetItem* item, bool cut) {
  if (item->data(0, CutRole).toBool() == cut) return;
  // A change of looks is no edit of the name.
  const QSignalBlocker blocker(item->treeWidget());
  item->setData(0, CutRole, cut);
  for (int column = 0; column < item->columnCount(); ++column)
    item->setData(column, Qt::ForegroundRole,
                  cut ? QVariant(FForm.palette().brush(QPalette::Disabled, QPalette::Text)) : QVariant());
  // A tree node's icon is ghosted as well, the undimmed one kept to put back. The list's icons are
  // thumbnails that the preview thread replaces, so there the text alone shows it.
  if (item->treeWidget() != Tree()) return;
  if (cut) {
    const QIcon icon = item->icon(0);
    item->setData(0, PlainIconRole, icon);
    QIcon ghost;
    for (const QSize& size : icon.availableSizes()) ghost.addPixmap(icon.pixmap(size, QIcon::Disabled));
    if (icon.availableSizes().isEmpty()) ghost.addPixmap(icon.pixmap(16, QIcon::Disabled));
    item->setIcon(0, ghost);
  } else {
    item->setIcon(0, item->data(0, PlainIconRole).value<QIcon>());
    item->setData(0, PlainIconRole, QVariant());
  }
}

bool TBrowseEditCommands::IsCut(const std::string& path) const { return IsCutPath(FClipboard->Files(), path); }

void TBrowseEditCommands::UpdateCutMarks() {
  const TFilesClipboard& files = FClipboard->Files();
  std::function<void(QTreeWidgetItem*)> mark = [&](QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QTreeWidgetItem* child = node->child(i);
      if (NodeKind(child) == nkPlaceholder) continue;
      // Drives are never cut items themselves, but a folder below one may be.
      MarkCut(child, NodeKind(child) != nkDrive && IsCutPath(files, NodePath(child)));
      mark(child);
    }
  };
  // The root ("My Computer" or "Library") is never marked.
  if (QTreeWidgetItem* root = Tree()->topLevelItem(0)) mark(root);
  // Folder view: each item by its path; entry views: every entry when its file is cut.
  const bool containerCut = FForm.ViewKind() >= vkParameters && IsCutPath(files, FForm.ContainerFile());
  for (int i = 0; i < List()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = List()->topLevelItem(i);
    const std::string name = ToStdString(item->data(0, NameRole).toString());
    MarkCut(item, FForm.ViewKind() == vkFolder ? IsCutPath(files, JoinPath(FForm.CurrentPath(), name)) : containerCut);
  }
}

void TBrowseEditCommands::ShowPopup(QWidget* view, const QPoint& at) {
  QMenu menu(&FForm);
  const bool tree = view == Tree();
  BuildPopup(menu, tree, tree ? Tree()->itemAt(at) : ListItemAt(view, at));
  // The place of the tree's node the pop-up's commands act on (Find Entries looks there).
  QTreeWidgetItem* node = tree ? Tree()->currentItem() : nullptr;
  FPopupPath = node && NodeKind(node) != nkComputer ? NodePath(node) : std::string();
  menu.exec(static_cast<QAbstractItemView*>(view)->viewport()->mapToGlobal(at));
  FPopupPath.clear();
  // The edit commands a pop-up without an item turned off come back.
  UpdateEditCommands();
}

void TBrowseEditCommands::BuildPopup(QMenu& menu, bool fromTree, QTreeWidgetItem* underMouse) {
  const bool itemUnderMouse = underMouse != nullptr;
  UpdateEditCommands();
  FForm.UpdateViewCommands();
  const TCommandSet& c = FForm.CommandSet();
  // The tree opens its nodes by selecting them: Open is the list's, shown for an item under the mouse.
  if (!fromTree && itemUnderMouse) {
    c.AddTo(&menu, "Browser.Open");
    menu.addSeparator();
  }
  if (!fromTree && !itemUnderMouse)
    for (const TEditCommand command : {ecCut, ecCopy, ecDelete, ecRename}) EditAction(command)->setEnabled(false);
  for (const TEditCommand command : {ecCut, ecCopy, ecPaste}) menu.addAction(EditAction(command));
  menu.addSeparator();
  menu.addAction(EditAction(ecDelete));
  menu.addAction(EditAction(ecRename));
  QMenu* newMenu = menu.addMenu(QStringLiteral("&New"));
  newMenu->menuAction()->setObjectName(QStringLiteral("NewMenu"));
  // New goes into a folder: the tree's folder, drive or library node, or the list's folder.
  const TNodeKind nodeKind = fromTree && Tree()->currentItem() ? NodeKind(Tree()->currentItem()) : nkPlaceholder;
  newMenu->menuAction()->setVisible(fromTree ? nodeKind == nkFolder || nodeKind == nkDrive || nodeKind == nkLibrary
                                             : FForm.ViewKind() == vkFolder);
  newMenu->setEnabled(!NewItemFolder().empty());
  c.AddTo(newMenu, "Browser.New.Folder");
  newMenu->addSeparator();
  // A dialog offers only the file kind it shows.
  const TFileType* kind = FilterRootType();
  for (const auto& command : NewFileCommands)
    if (FForm.Mode() == bmWindow || (kind && kind->GetKind() == command.Type)) c.AddTo(newMenu, command.Id);
  menu.addSeparator();
  c.AddTo(&menu, "Browser.Refresh");
  c.AddTo(&menu, "Browser.FindEntries");
  // The item commands that the tree's node or the item under the mouse takes, whatever else is
  // selected; they act on every selected item that takes them.
  std::optional<TItemTarget> target;
  if (fromTree) target = NodeCommandTarget(Tree()->currentItem());
  else if (underMouse) target = ListCommandTarget(underMouse);
  const auto offers = [&](TItemCommand command) { return target && Takes(command, *target); };
  if (offers(icOpenAsText)) {
    menu.addSeparator();
    c.AddTo(&menu, "Browser.OpenAsText");
  }
  if (offers(icRating)) {
    QMenu* rating = menu.addMenu(QStringLiteral("Rat&ing"));
    // The check follows the overlay the item shows (an entry's own rating counts); none for a selection
    // of several.
    QTreeWidgetItem* shown = Tree()->currentItem();
    if (!fromTree) shown = List()->selectedItems().size() == 1 ? List()->selectedItems()[0] : nullptr;
    const int group = shown ? ItemRatingGroup(shown) : -2;
    static const int groups[] = {rgRecommended, rgNone, rgNotRecommended};
    for (int value = 0; value < 3; ++value) c.AddTo(rating, RatingIds[value])->setChecked(group == groups[value]);
  }
  if (offers(icRenderToDisk)) c.AddTo(&menu, "Browser.RenderToDisk");
  if (!fromTree) {
    menu.addSeparator();
    AddViewItems(menu.addMenu(QStringLiteral("&View")), false);
    if (FForm.Mode() == bmWindow) AddFileTypeItems(menu.addMenu(QStringLiteral("File T&ypes")));
    c.AddTo(&menu, "Browser.SelectAll");
    c.AddTo(&menu, "Browser.InvertSelection");
  }
}

void TBrowseEditCommands::AddViewItems(QMenu* menu, bool windowMenu) {
  FForm.UpdateViewCommands();
  const TCommandSet& c = FForm.CommandSet();
  for (const char* id : ViewStyleIds) c.AddTo(menu, id);
  menu->addSeparator();
  c.AddTo(menu, "Browser.GroupByRating");
  menu->addSeparator();
  if (windowMenu) {
    QMenu* types = menu->addMenu(QStringLiteral("File T&ypes"));
    types->menuAction()->setObjectName(QStringLiteral("FileTypesMenu"));
    AddFileTypeItems(types);
  }
  c.AddTo(menu, "Browser.LibraryOnly");
  if (windowMenu) {
    menu->addSeparator();
    c.AddTo(menu, "Browser.View.Refresh");
  }
}

void TBrowseEditCommands::AddFileTypeItems(QMenu* menu) {
  FForm.UpdateViewCommands();
  for (const char* id : FileTypeIds) FForm.CommandSet().AddTo(menu, id);
}

std::optional<TBrowseEditCommands::TItemTarget> TBrowseEditCommands::NodeCommandTarget(const QTreeWidgetItem* node) {
  if (!node || NodeKind(node) != nkFile) return std::nullopt;
  return TItemTarget{NodePath(node), std::string()};
}

std::optional<TBrowseEditCommands::TItemTarget> TBrowseEditCommands::ListCommandTarget(const QTreeWidgetItem* item) const {
  const std::string name = ToStdString(item->data(0, NameRole).toString());
  if (FForm.ViewKind() == vkFolder && item->data(0, KindRole).toInt() == nkFile)
    return TItemTarget{JoinPath(FForm.CurrentPath(), name), std::string()};
  if (FForm.ViewKind() >= vkParameters) return TItemTarget{FForm.ContainerFile(), name};
  return std::nullopt;
}

bool TBrowseEditCommands::Takes(TItemCommand command, const TItemTarget& target) const {
  const TBrowseKind& kind = BrowseKindOfFile(target.first);
  switch (command) {
    // A fractal file is binary: the editor has nothing to show.
    case icOpenAsText: return FForm.Mode() == bmWindow && OpensAsText(target.first);
    case icRating: return kind.Rated;
    case icRenderToDisk: return FForm.Mode() == bmWindow && kind.Rendered;
  }
  return false;
}

std::vector<TBrowseEditCommands::TItemTarget> TBrowseEditCommands::CommandTargets(TItemCommand command) const {
  std::vector<TItemTarget> targets;
  const auto add = [&](const std::optional<TItemTarget>& target) {
    if (target && Takes(command, *target)) targets.push_back(*target);
  };
  if (TreeHasFocus()) {
    add(NodeCommandTarget(Tree()->currentItem()));
    return targets;
  }
  // The current item first: Open as Text opens the one the user last clicked (also with the right button).
  QTreeWidgetItem* current = List()->currentItem();
  if (current && current->isSelected()) add(ListCommandTarget(current));
  for (QTreeWidgetItem* item : List()->selectedItems())
    if (item != current) add(ListCommandTarget(item));
  return targets;
}

void TBrowseEditCommands::OpenAsText() {
  const std::vector<TItemTarget> targets = CommandTargets(icOpenAsText);
  if (targets.empty()) return;
  RunBrowseOperation([&] {
    const auto& [file, entry] = targets.front();
    Hooks().OpenTextDocument(file);
    const int viewKind = FForm.ViewKind();
    if (!entry.empty() && (viewKind == vkParameters || viewKind == vkGradient) && Hooks().GoToEditorEntry.Installed())
      Hooks().GoToEditorEntry(file, entry);
  });
}

void TBrowseEditCommands::SetRating(int rating) {
  const std::vector<TItemTarget> targets = CommandTargets(icRating);
  RunBrowseOperation([&] {
    for (const auto& [file, entry] : targets) FormulaRatings().SetRating(rating, file, entry);
  });
  FForm.Refresh();
}

void TBrowseEditCommands::RenderToDisk() {
  const std::vector<TItemTarget> targets = CommandTargets(icRenderToDisk);
  RunBrowseOperation([&] {
    for (const auto& [file, entry] : targets) {
      const TFileTypeIndex root = FileTypeList().FindByExtension(file)->RootType()->GetKind();
      if (root == TFileTypeIndex::ftFractal) Hooks().RenderFractalFile(file);
      else if (entry.empty()) Hooks().RenderParameterFile(file);
      else Hooks().RenderParameterEntry(entry, file);
    }
  });
}

void TBrowseEditCommands::SelectAll() {
  FForm.ListView()->setFocus();
  List()->selectAll();
}

void TBrowseEditCommands::InvertSelection() {
  FForm.ListView()->setFocus();
  QTreeWidget* list = List();
  const int count = list->topLevelItemCount();
  if (count == 0) return;
  // One change of the selection, so the form hears of it once.
  const QAbstractItemModel* model = list->model();
  list->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(count - 1, 0)),
                                 QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

// ---- drag and drop

TBrowseDragData TBrowseEditCommands::DragData(bool fromTree) const {
  TBrowseDragData data;
  if (fromTree) {
    QTreeWidgetItem* node = Tree()->currentItem();
    if (!node || (NodeKind(node) != nkFolder && NodeKind(node) != nkFile)) return data;
    const std::string path = NodePath(node);
    const size_t slash = path.find_last_of('/');
    data.SourcePath = slash == 0 ? "/" : path.substr(0, slash);
    data.Names = {ExtractFileName(path)};
    TFileType* type = NodeKind(node) == nkFile ? FileTypeList().FindByExtension(path) : nullptr;
    data.FileType = type ? type->GetKind() : ftNoType;
    return data;
  }
  data.Names = FForm.SelectedNames();
  if (FForm.ViewKind() == vkFolder) {
    data.SourcePath = FForm.CurrentPath();
    for (const std::string& name : data.Names) {
      TFileType* type = FileTypeList().FindByExtension(name);
      const TFileTypeIndex index = type ? type->GetKind() : ftNoType;
      data.FileType = &name == &data.Names.front() || data.FileType == index ? index : ftNoType;
    }
  } else if (FForm.ViewKind() >= vkParameters) {
    data.SourcePath = FForm.ContainerFile();
    data.FileType = FForm.ContainerType() ? FForm.ContainerType()->GetKind() : ftNoType;
    data.Entries = true;
    data.ReadOnly = TEntrySource::IsReadOnlyContainer(FForm.ContainerFile());
  } else {
    data.Names.clear();
  }
  return data;
}

QTreeWidgetItem* TBrowseEditCommands::ListItemAt(QWidget* view, const QPoint& at) const {
  if (view == List()) return List()->itemAt(at);
  const QModelIndex index = FForm.Previews()->IconView()->indexAt(at);
  // The list is flat: a row of the model is a top-level item.
  return index.isValid() ? List()->topLevelItem(index.row()) : nullptr;
}

std::string TBrowseEditCommands::DropTarget(QWidget* view, const QPoint& at, const TBrowseDragData& data,
                                            bool copy) const {
  const TTransfer transfer = DragTransfer(data, FilterRootType(), copy);
  if (view == Tree()) return TreeTarget(NodeTarget(Tree()->itemAt(at)), transfer);
  return ListTarget(ListStateNow(), ListItemTarget(ListItemAt(view, at)), transfer);
}

bool TBrowseEditCommands::DropItemsOn(const TBrowseDragData& data, const std::string& target, bool copy) {
  TMessageBoxQuestions questions;
  bool done = false;
  RunBrowseOperation([&] { done = DropItems(data, target, copy, questions); });
  FForm.Refresh();
  return done;
}


// ---- find entries

void TBrowseEditCommands::ShowFindEntries() {
  if (!FFindForm) {
    FFindForm = new TFindEntriesForm(&FForm);
    FFindForm->SetBrowserMode(true);
    FFindForm->SetBaseClass(FForm.BaseClass());
    FFindForm->OnSelect = [this](const std::string& file, const std::string& entry) { FindSelectionChanged(file, entry); };
    FFindForm->OnClosed = [this] { FFindForm = nullptr; };
  }
  // The dialog searches what the browser shows, an inside or outside colouring filter with its side;
  // without a filter it keeps the type it has (parameter sets at first).
  TFileType* filter = FForm.FileTypeFilter();
  FFindForm->SetSearchType(filter);
  FFindForm->SetTypeFixed(FForm.Mode() != bmWindow && filter);
  // The pop-up's node, else what the list shows: a folder, the folder of a document file, or none for
  // the drives.
  const QTreeWidgetItem* shown = FForm.ShownNode();
  std::string location = FForm.CurrentPath();
  if (!FPopupPath.empty()) location = FPopupPath;
  else if (FForm.ViewKind() == vkComputer) location.clear();
  else if (shown && NodeKind(shown) == nkFile) location = CurrentSaveFolder(FForm.CurrentPath());
  FFindForm->SetLocation(location);
  FFindForm->show();
  FFindForm->raise();
  FFindForm->activateWindow();
}

void TBrowseEditCommands::FindSelectionChanged(const std::string& file, const std::string& entry) {
  try {
    // The found file must show: a filter of another type gives way to the found type first.
    TFileType* found = FFindForm ? FFindForm->SearchType() : nullptr;
    if (found && found != FForm.FileTypeFilter() && FForm.Mode() == bmWindow) FForm.SetFileTypeFilter(found);
    FForm.GoToPath(file);
    FForm.SelectEntry(entry);
  } catch (const EBrowseException& error) {
    TBrowseForm::ShowError(error.what());
  }
}

}  // namespace zv
