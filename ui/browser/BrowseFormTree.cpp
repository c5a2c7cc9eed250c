// The browser form's folder tree: the drives, the type filter and the library, reading folders, navigation by path, refreshes after file changes, and the location box.
#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

std::vector<TBrowseDrive> BrowseDrives() {
  std::vector<TBrowseDrive> drives = {{"/", "/", dkFixed}};
  const std::string home = WithoutTrailingDelimiter(HomeFolder());
  if (!home.empty() && home != "/") drives.push_back({home, "Home", dkFixed});
  std::string table;
  try {
    table = ReadSmallTextFile("/proc/self/mounts");
  } catch (const std::exception&) {
    // No mount table: the root and the home folder.
  }
  for (const TMountEntry& mount : ParseMountTable(table)) {
    if (IsPseudoFileSystem(QByteArray::fromStdString(mount.FileSystem))) continue;
    const std::string path = WithoutTrailingDelimiter(mount.MountPoint);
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
  // Files changed (here or in another window), reported from any thread.
  static_cast<TBrowseForm*>(self)->FFolderTree->PathsChanged(files);
}

void TBrowseForm::ChangesApplied(bool currentGone) {
  // The shown node went: the list shows what is there now.
  if (currentGone) Refresh();
  // Only a change of what the list shows rebuilds it: a rebuild between the two clicks of a double
  // click would lose the item clicked.
  if (TFileAge::Of(ShownSource()) != FShownAge) Refresh();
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
  if (WithoutTrailingDelimiter(FLibraryFolder).empty()) FLibraryOnly = false;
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
    UpdateViewCommands();
    return;
  }
  if (libraryOnly && !FFilter) {
    TFileType* type = FileTypeList().FindByExtension(FCurrentPath);
    SetFileTypeFilter(type ? type->RootType() : FileTypeList().GetFileType(TFileTypeIndex::ftParameter));
  }
  if (libraryOnly && WithoutTrailingDelimiter(FLibraryFolder).empty()) libraryOnly = false;
  FLibraryOnly = libraryOnly;
  UpdateViewCommands();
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
  const std::string library = WithoutTrailingDelimiter(FLibraryFolder);
  return !library.empty() && PathIsInside(WithoutTrailingDelimiter(path), library);
}

bool TBrowseForm::AcceptsExtension(const std::string& fileName) const { return FilterAcceptsFile(FFilter, fileName); }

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
  const std::string folders[] = {WithoutTrailingDelimiter(ConfigManager().Folder->GetFolder(kind)),
                                 WithoutTrailingDelimiter(GetMyDocumentsFolder()),
                                 WithoutTrailingDelimiter(HomeFolder())};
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
  const bool library = FLibraryOnly && FFilter;
  QTreeWidgetItem* root = FFolderTree->Root();
  // The computer's tree stays and is read again in place, so a new filter leaves open what was open;
  // the library of a type is a root of its own.
  if (root && !library && Kind(root) == nkComputer) {
    FFolderTree->ReadDrivesAgain();
  } else {
    root = FFolderTree->Reset(library, FLibraryFolder);
    if (Kind(root) == nkLibrary) FFolderTree->ReadFolder(root);
  }
  root->setExpanded(true);
}

void TBrowseForm::GoToPath(const std::string& path) {
  const std::string expanded = WithoutTrailingDelimiter(ExpandFolder(path));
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
  // The selection survives a refresh, without the title an entry's selection puts in the save panel.
  RefreshAt(FCurrentPath, SelectedNames());
}

void TBrowseForm::RefreshAt(const std::string back, const std::vector<std::string>& selected) {
  FormulaRatings().Reload();
  const std::string selectedFile = FSelectedFile, selectedEntry = FSelectedEntry;
  QTreeWidgetItem* root = FTree->topLevelItem(0);
  if (root && Kind(root) == nkLibrary) FFolderTree->ReadFolder(root);
  // Every read node is read again; the tree keeps what was expanded.
  FFolderTree->ReadDrivesAgain();
  FShownNode = nullptr;
  FCurrentPath.clear();
  try {
    GoToPath(back);
  } catch (const EBrowseException&) {
    NavigateToDefault();
    return;
  }
  {
    const QSignalBlocker blocker(FList);
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = FList->topLevelItem(i);
      if (std::find(selected.begin(), selected.end(), ToStdString(item->data(0, NameRole).toString())) == selected.end())
        continue;
      if (!item->isSelected() && FList->selectedItems().isEmpty()) {
        FList->setCurrentItem(item);
        FList->scrollToItem(item);
      }
      item->setSelected(true);
    }
  }
  if (FList->selectedItems().isEmpty()) return;
  FSelectedFile = selectedFile;
  FSelectedEntry = selectedEntry;
  // What shows the selection follows it as after a click: the text pane, the preview, the status bar
  // and the edit commands.
  FItemList->SelectionChanged();
  FEditCommands->UpdateEditCommands();
}

// ---- showing a node

std::string TBrowseForm::ShownSource() const { return ContainerFile().empty() ? FCurrentPath : ContainerFile(); }

void TBrowseForm::ShowNode(QTreeWidgetItem* node) {
  FShownNode = node;
  FCurrentPath = Kind(node) == nkComputer ? std::string() : NodePath(node);
  if (Kind(node) == nkLibrary) FCurrentPath = WithoutTrailingDelimiter(FLibraryFolder);
  UpdateLocationBox(node);
  // The list's items go, with a name edited among them.
  FEditCommands->ViewClearing(FList);
  FSelectedEntry.clear();
  if (Kind(node) != nkComputer && Kind(node) != nkFile && !node->data(0, ReadRole).toBool()) FFolderTree->ReadFolder(node);
  FItemList->Fill(node, FCurrentPath);
  if (FMode == bmSave && Kind(node) == nkFile) FileNameInput()->setText(ToQString(ExtractFileName(NodePath(node))));
  FEditCommands->UpdateCutMarks();
  FEditCommands->UpdateEditCommands();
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
  for (const TBrowseFolderTree::TLocationItem& item : FFolderTree->LocationItems(node, selected)) {
    FLocation->addItem(item.Icon, item.Text, item.Path);
    FLocation->setItemData(FLocation->count() - 1, item.Level, LocationLevelRole);
  }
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
