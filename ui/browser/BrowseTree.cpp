// The browser form's folder tree: the drives, the type filter and the library, reading folders, navigation by path, refreshes after file changes, and the location box.
#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

std::vector<TBrowseDrive> BrowseDrives() {
  std::vector<TBrowseDrive> drives = {{"/", "/", dkFixed}};
  const std::string home = WithoutTrailingSlash(HomeFolder());
  if (!home.empty() && home != "/") drives.push_back({home, "Home", dkFixed});
  std::string table;
  try {
    table = ReadSmallTextFile("/proc/self/mounts");
  } catch (const std::exception&) {
    // No mount table: the root and the home folder.
  }
  for (const TMountEntry& mount : ParseMountTable(table)) {
    if (IsPseudoFileSystem(QByteArray::fromStdString(mount.FileSystem))) continue;
    const std::string path = WithoutTrailingSlash(mount.MountPoint);
    struct stat info {};
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (PathIsInside(path, "/proc") || PathIsInside(path, "/sys") || PathIsInside(path, "/dev") ||
        PathIsInside(path, "/run") || PathIsInside(path, "/boot"))
      continue;
    const int kind = DriveKind(mount, ReadSysfsLine);
    const auto known = std::find_if(drives.begin(), drives.end(), [&](const TBrowseDrive& d) { return d.Path == path; });
    if (known != drives.end()) {
      // "/" mounted from removable media is still that medium.
      known->ImageIndex = kind;
      continue;
    }
    const std::string name = ToStdString(QStorageInfo(ToQString(path)).displayName());
    drives.push_back({path, name.empty() || name == path ? ExtractFileName(path) : name, kind});
  }
  return drives;
}

void TBrowseForm::FilesChanged(void* self, TFileManager&, const std::vector<std::string>& files) {
  // Files changed (here or in another window): the tree and the list are read again once, later, so a
  // change announced in the middle of an operation never rebuilds what the operation is using.
  // Announcements may come from any thread: the refresh is posted to the form's own.
  auto* form = static_cast<TBrowseForm*>(self);
  {
    const std::lock_guard<std::mutex> lock(form->FChangedLock);
    form->FChangedPaths.insert(form->FChangedPaths.end(), files.begin(), files.end());
  }
  if (form->FRefreshPending.exchange(true)) return;
  QMetaObject::invokeMethod(form, [form] { form->ApplyFileChanges(); }, Qt::QueuedConnection);
}

void TBrowseForm::ApplyFileChanges() {
  // A name edited in place keeps its editor: the changes wait, still pending, until the edit ends
  // (EndRename applies them).
  if (FEditCommands->IsRenaming()) return;
  FRefreshPending = false;
  std::vector<std::string> changed;
  {
    const std::lock_guard<std::mutex> lock(FChangedLock);
    changed.swap(FChangedPaths);
  }
  // Every folder node already read that a change touches (the path itself, or the folder it lies in)
  // is read again, whether the list shows it or not.
  RefreshTouchedNodes(changed);
  // Only a change of what the list shows rebuilds it: a rebuild between the two clicks of a double
  // click would lose the item clicked.
  if (TFileAge::Of(ShownSource()) != FShownAge) Refresh();
}

void TBrowseForm::RefreshTouchedNodes(const std::vector<std::string>& paths) {
  const std::vector<QTreeWidgetItem*> touched = FFolderTree->TouchedNodes(paths);
  if (touched.empty()) return;
  // The node the list shows stays the current one, without showing another meanwhile.
  QTreeWidgetItem* current = FTree->currentItem();
  {
    const QSignalBlocker blocker(FTree);
    // Outer nodes first: reading a node again may replace the nodes below it.
    for (QTreeWidgetItem* node : touched)
      if (FFolderTree->Holds(node)) FillFolderNode(node);
    if (current && FFolderTree->Holds(current)) FTree->setCurrentItem(current);
  }
  // The shown node went: the list shows what is there now.
  if (current && !FFolderTree->Holds(current)) Refresh();
}

// ---- type filter and library

void TBrowseForm::SetFileTypeFilter(TFileType* type) {
  if (type == FFilter && !FCreating) return;
  // A dialog shows the one kind its caller asked for, whatever is done inside it.
  if (FMode != bmWindow && !FCreating) return;
  if (!type) FLibraryOnly = false;
  FFilter = type;
  FFileTypeBox->setCurrentIndex(BoxPosition(type));
  FLibraryFolder = type ? ConfigManager().Folder->GetFolder(type->GetDefaultFolderKind()) : std::string();
  if (WithoutTrailingSlash(FLibraryFolder).empty()) FLibraryOnly = false;
  FLibraryButton->setEnabled(type != nullptr);
  FLibraryButton->setChecked(FLibraryOnly);
  FSavePanel->ShowChoicesFor(type);
  if (!FCreating) {
    // Where to return is decided under the new filter: in the library, the new type's library.
    const std::string back = DefaultLocation();
    BuildTree();
    FCurrentPath.clear();
    FShownNode = nullptr;
    try {
      GoToPath(back);
    } catch (const EBrowseException&) {
      NavigateToDefault();
    }
  }
  UpdateViewCommands();
  SetCaption();
}

void TBrowseForm::SetLibraryOnly(bool libraryOnly) {
  if (libraryOnly == FLibraryOnly) {
    FLibraryButton->setChecked(FLibraryOnly);
    return;
  }
  if (libraryOnly && !FFilter) {
    TFileType* type = FileTypeList().FindByExtension(FCurrentPath);
    SetFileTypeFilter(type ? type->RootType() : FileTypeList().GetFileType(ftParameter));
  }
  if (libraryOnly && WithoutTrailingSlash(FLibraryFolder).empty()) libraryOnly = false;
  FLibraryOnly = libraryOnly;
  FLibraryButton->setChecked(FLibraryOnly);
  const std::string back = DefaultLocation();
  BuildTree();
  FCurrentPath.clear();
  FShownNode = nullptr;
  if (FCreating) return;
  try {
    GoToPath(back);
  } catch (const EBrowseException&) {
    NavigateToDefault();
  }
}

bool TBrowseForm::IsInLibrary(const std::string& path) const {
  if (SameTextAscii(path, "Library")) return true;
  const std::string library = WithoutTrailingSlash(FLibraryFolder);
  return !library.empty() && PathIsInside(WithoutTrailingSlash(path), library);
}

bool TBrowseForm::AcceptsExtension(const std::string& fileName) const {
  TFileType* type = FileTypeList().FindByExtension(fileName);
  if (!type) return false;
  if (!FFilter) return true;
  TFileType* root = FFilter->RootType();
  return root->Includes(type) || root == type->RootType();
}

std::string TBrowseForm::DefaultLocation() const {
  if (FLibraryOnly && !IsInLibrary(FCurrentPath)) return FLibraryFolder;
  struct stat info {};
  const bool folder = ::stat(FCurrentPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!folder && !FCurrentPath.empty() && FCurrentPath[0] == '/' && !AcceptsExtension(FCurrentPath))
    return CurrentSaveFolder(FCurrentPath);
  return FCurrentPath;
}

void TBrowseForm::NavigateToDefault() {
  const int kind = FFilter ? FFilter->GetDefaultFolderKind() : fkOpen;
  // Without a folder of that kind the documents folder, then the home folder: a dialog never starts at
  // the computer's drives.
  const std::string folders[] = {WithoutTrailingSlash(ConfigManager().Folder->GetFolder(kind)),
                                 WithoutTrailingSlash(GetMyDocumentsFolder()), WithoutTrailingSlash(HomeFolder())};
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    FCurrentPath.clear();
    FShownNode = nullptr;
    try {
      GoToPath(folder);
      return;
    } catch (const EBrowseException&) {
    }
  }
  FCurrentPath.clear();
  FShownNode = nullptr;
  GoToPath(std::string());
}

// ---- the tree

void TBrowseForm::BuildTree() {
  TWaitCursor wait;
  const QSignalBlocker blocker(FTree);
  FShownNode = nullptr;
  QTreeWidgetItem* root = FFolderTree->Reset(FLibraryOnly && FFilter, FLibraryFolder);
  if (Kind(root) == nkLibrary) FillFolderNode(root);
  root->setExpanded(true);
}

void TBrowseForm::FillFolderNode(QTreeWidgetItem* node) {
  const std::string folder = NodePath(node);
  std::vector<TListedName> names = ListNames(folder);
  const bool group = FGroupByRating;
  // Folders first, then files by rating group (recommended, unrated and average, not recommended).
  const auto key = [&](const TListedName& name) {
    if (name.Folder) return std::string(" ");
    const int rating = group ? FormulaRatings().GetRating(JoinPath(folder, name.Name), "", 3) : 3;
    return std::string(rating == 0 ? "A" : rating == 2 ? "C" : "B");
  };
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const TListedName& n) { return !n.Folder && !AcceptsExtension(n.Name); }),
              names.end());
  std::vector<std::pair<std::string, TListedName>> keyed;
  for (TListedName& name : names) keyed.emplace_back(key(name), std::move(name));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const std::string la = LowerAscii(a.second.Name), lb = LowerAscii(b.second.Name);
    return la != lb ? la < lb : a.second.Name < b.second.Name;
  });
  // The new listing is merged into the children in place: a child taken out of the tree and put back
  // would come back collapsed, with every folder below it.
  using TNodeName = std::pair<bool, std::string>;  // a folder?, the name
  const auto nameOf = [](QTreeWidgetItem* child) { return TNodeName(Kind(child) == nkFolder, ToStdString(child->text(0))); };
  std::set<TNodeName> listed;
  for (const auto& sorted : keyed) listed.emplace(sorted.second.Folder, sorted.second.Name);
  std::set<TNodeName> kept;
  for (int i = node->childCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* child = node->child(i);
    if (Kind(child) == nkPlaceholder || !listed.count(nameOf(child)) || !kept.insert(nameOf(child)).second)
      DeleteNode(child);
  }
  int position = 0;
  for (const auto& sorted : keyed) {
    const TListedName& name = sorted.second;
    const TNodeName wanted(name.Folder, name.Name);
    if (!kept.count(wanted)) {
      FFolderTree->AddNode(node, position++, name.Folder ? nkFolder : nkFile, name.Name, JoinPath(folder, name.Name));
      continue;
    }
    int found = position;
    while (nameOf(node->child(found)) != wanted) ++found;
    QTreeWidgetItem* child = node->child(found);
    // Only a new rating order moves a child; what was open below it opens again.
    if (found != position) FFolderTree->MoveNode(node, found, position);
    ++position;
    if (name.Folder && child->data(0, ReadRole).toBool()) FillFolderNode(child);
    if (!name.Folder) {
      // A file's rating may have changed; its cut mark is put back below.
      FEditCommands->MarkCut(child, false);
      SetRatedIcon(child, StyleIcon(QStyle::SP_FileIcon), RatingGroup(FormulaRatings().GetRating(NodePath(child), "", 3)));
    }
  }
  for (int i = 0; i < node->childCount(); ++i)
    FEditCommands->MarkCut(node->child(i), FEditCommands->IsCut(NodePath(node->child(i))));
  node->setData(0, ReadRole, true);
}

void TBrowseForm::DeleteNode(QTreeWidgetItem* node) {
  for (QTreeWidgetItem* up = FShownNode; up; up = up->parent())
    if (up == node) FShownNode = nullptr;
  FEditCommands->NodeGoing(node);
  delete node;
}

void TBrowseForm::GoToPath(const std::string& path) {
  const std::string expanded = WithoutTrailingSlash(ExpandFolder(path));
  if (FShownNode && expanded == FCurrentPath) return;
  // A path outside the library shows the whole computer.
  if (Kind(FFolderTree->Root()) == nkLibrary && !SameTextAscii(expanded, "Library") && !IsInLibrary(expanded)) {
    SetLibraryOnly(false);
    GoToPath(expanded);
    return;
  }
  QTreeWidgetItem* node = FFolderTree->NodeForPath(expanded);
  if (!node) throw EBrowseException(path);
  FFolderTree->Select(node);
  ShowNode(node);
}

void TBrowseForm::GoUp() {
  if (!FShownNode || !FShownNode->parent()) return;
  QTreeWidgetItem* parent = FShownNode->parent();
  {
    const QSignalBlocker blocker(FTree);
    FTree->setCurrentItem(parent);
  }
  FTree->scrollToItem(parent);
  ShowNode(parent);
}

void TBrowseForm::Refresh() {
  FormulaRatings().Reload();
  const std::string back = FCurrentPath;
  // The selection survives a refresh, without the title an entry's selection puts in the save panel.
  const std::vector<std::string> selected = SelectedNames();
  const std::string selectedFile = FSelectedFile, selectedEntry = FSelectedEntry;
  QTreeWidgetItem* root = FTree->topLevelItem(0);
  if (root && Kind(root) == nkLibrary) FillFolderNode(root);
  // Every read node is read again; the tree keeps what was expanded.
  std::function<void(QTreeWidgetItem*)> refresh = [&](QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QTreeWidgetItem* child = node->child(i);
      if (Kind(child) == nkDrive && child->data(0, ReadRole).toBool()) FillFolderNode(child);
    }
  };
  if (root && Kind(root) == nkComputer) refresh(root);
  FShownNode = nullptr;
  FCurrentPath.clear();
  try {
    GoToPath(back);
  } catch (const EBrowseException&) {
    NavigateToDefault();
    return;
  }
  const QSignalBlocker blocker(FList);
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    if (std::find(selected.begin(), selected.end(), ToStdString(item->data(0, NameRole).toString())) == selected.end())
      continue;
    if (!item->isSelected() && FList->selectedItems().isEmpty()) FList->setCurrentItem(item);
    item->setSelected(true);
  }
  if (!FList->selectedItems().isEmpty()) {
    FSelectedFile = selectedFile;
    FSelectedEntry = selectedEntry;
  }
}

// ---- showing a node

std::string TBrowseForm::ShownSource() const { return FContainerFile.empty() ? FCurrentPath : FContainerFile; }

void TBrowseForm::ShowNode(QTreeWidgetItem* node) {
  FShownNode = node;
  FCurrentPath = Kind(node) == nkComputer ? std::string() : NodePath(node);
  if (Kind(node) == nkLibrary) FCurrentPath = WithoutTrailingSlash(FLibraryFolder);
  UpdateLocationBox(node);
  FillList(node);
  FShownAge = TFileAge::Of(ShownSource());
  SetCaption();
  if (FMode == bmWindow) ConfigManager().Browser->LastLocation = FCurrentPath;
}

void TBrowseForm::SetCaption() {
  QString caption;
  const std::string noun = FFilter ? FFilter->GetEntryNoun() : std::string("File");
  if (FMode == bmOpen) caption = ToQString("Select " + noun);
  else if (FMode == bmSave) caption = ToQString("Save " + noun);
  else caption = QStringLiteral("Browsing - ") + (FShownNode ? FShownNode->text(0) : QString());
  if (OnCaptionChanged) OnCaptionChanged(caption);
}

void TBrowseForm::UpdateLocationBox(QTreeWidgetItem* node) {
  const QSignalBlocker blocker(FLocation);
  FLocation->clear();
  int selected = 0;
  for (const TBrowseFolderTree::TLocationItem& item : FFolderTree->LocationItems(node, selected))
    FLocation->addItem(item.Icon, item.Text, item.Path);
  FLocation->setCurrentIndex(selected);
  FLocation->setEditText(ToQString(Kind(node) == nkComputer ? std::string("My Computer") : AbbreviateFolder(FCurrentPath)));
  FUpButton->setEnabled(node->parent() != nullptr);
}

void TBrowseForm::LocationChosen(const std::string& text) {
  std::string path = text;
  while (!path.empty() && path.front() == ' ') path.erase(0, 1);
  try {
    GoToPath(path);
  } catch (const EBrowseException& error) {
    FLocation->setEditText(ToQString(FShownNode && Kind(FShownNode) == nkComputer ? std::string("My Computer")
                                                                             : AbbreviateFolder(FCurrentPath)));
    ShowError(error.what());
  }
}

void TBrowseForm::ShowError(const std::string& text) {
  AdvMessageDlg(text, mtError, MsgDlgButtons({mbOK}), 0);
}

}  // namespace zv
