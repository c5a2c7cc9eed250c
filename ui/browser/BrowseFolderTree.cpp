// The browser's folder tree: its root, its nodes, finding the node of a path, reading folders and the
// changes reported to them.
#include "ui/browser/BrowseFolderTree.h"

#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

TBrowseFolderTree::TBrowseFolderTree(QWidget* parent) : FView(new TAdvTreeView(parent)) {
  // The lookup in FindChild and the refresh in ApplyChanges go through this hook, so a handler put
  // in its place serves both. ReadFolder's own descent and ReadDrivesAgain call ReadFolder
  // directly and bypass it.
  OnReadNode = [this](QTreeWidgetItem* node) { ReadFolder(node); };
  FView->setObjectName(QStringLiteral("Tree"));
  FView->setHeaderHidden(true);
  // No lines or button at the root: "My Computer" or "Library" stays open.
  FView->setRootIsDecorated(false);
  FView->setMinimumWidth(120);
  // A long folder name reads whole: the tree scrolls sideways rather than cut it.
  FView->header()->setStretchLastSection(false);
  FView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

QTreeWidgetItem* TBrowseFolderTree::Root() const { return FView->topLevelItem(0); }

TBrowseFolderTree::TNodeKind TBrowseFolderTree::Kind(const QTreeWidgetItem* node) {
  return static_cast<TNodeKind>(node->data(0, KindRole).toInt());
}

std::string TBrowseFolderTree::NodePath(const QTreeWidgetItem* node) {
  return ToStdString(node->data(0, PathRole).toString());
}

// Starts the tree over; pointers to earlier nodes are dead afterwards, and OnNodeGoing does not
// run for them. A library root comes back unread, so the first FindChild on it reads its folder.
QTreeWidgetItem* TBrowseFolderTree::Reset(bool library, const std::string& libraryFolder) {
  FView->clear();
  auto* root = new QTreeWidgetItem(FView);
  if (library) {
    root->setText(0, QStringLiteral("Library"));
    root->setData(0, KindRole, nkLibrary);
    // Without the trailing delimiter, NodeForPath can cut a path at this length: with "/srv/lib",
    // the path "/srv/lib/a" leaves "/a".
    root->setData(0, PathRole, ToQString(WithoutTrailingDelimiter(libraryFolder)));
    root->setIcon(0, StyleIcon(QStyle::SP_DirHomeIcon));
  } else {
    root->setText(0, QStringLiteral("My Computer"));
    root->setData(0, KindRole, nkComputer);
    root->setData(0, PathRole, QStringLiteral("My Computer"));
    root->setIcon(0, StyleIcon(QStyle::SP_ComputerIcon));
    for (const TBrowseDrive& drive : BrowseDrives()) {
      QTreeWidgetItem* node = AddNode(root, root->childCount(), nkDrive, drive.Name, drive.Path);
      node->setToolTip(0, ToQString(drive.Path));
      node->setData(0, DriveKindRole, drive.ImageIndex);
      node->setIcon(0, StyleIcon(drive.ImageIndex == dkCDROM      ? QStyle::SP_DriveCDIcon
                                 : drive.ImageIndex == dkRemovable ? QStyle::SP_DriveFDIcon
                                                                   : QStyle::SP_DriveHDIcon));
    }
    // The drives just added are all the children this root has. Marked as read, it is not passed
    // to OnReadNode by FindChild, which would treat "My Computer" as a folder path.
    root->setData(0, ReadRole, true);
  }
  return root;
}

QTreeWidgetItem* TBrowseFolderTree::AddNode(QTreeWidgetItem* parent, int index, TNodeKind kind,
                                            const std::string& text, const std::string& path) {
  auto* node = new QTreeWidgetItem();
  // Inserted by index rather than through the parent's constructor, which would append it;
  // ReadFolder needs new nodes at their sorted position.
  parent->insertChild(index, node);
  node->setText(0, ToQString(text));
  node->setToolTip(0, ToQString(text));
  node->setData(0, KindRole, kind);
  node->setData(0, PathRole, ToQString(path));
  QStyle::StandardPixmap icon = QStyle::SP_FileIcon;
  if (kind == nkDrive) icon = QStyle::SP_DriveHDIcon;
  if (kind == nkFolder) icon = QStyle::SP_DirIcon;
  node->setIcon(0, StyleIcon(icon));
  if (kind == nkFile) SetRatedIcon(node, FileImage(path), RatingGroup(FormulaRatings().GetRating(path, "", 3)));
  // The placeholder child gives an unread folder its expand arrow without touching the disk.
  // ReadFolder deletes it, so a folder that turns out to be empty loses the arrow.
  if (kind == nkDrive || kind == nkFolder) {
    auto* placeholder = new QTreeWidgetItem(node);
    placeholder->setData(0, KindRole, nkPlaceholder);
  }
  return node;
}

// Moves a child within its parent and keeps what is open below it. The target index counts the
// children after the removal; ReadFolder only moves towards the front, where the removal shifts
// nothing.
void TBrowseFolderTree::MoveNode(QTreeWidgetItem* parent, int from, int to) {
  std::vector<QTreeWidgetItem*> expanded;
  std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* item) {
    if (item->isExpanded()) expanded.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) collect(item->child(i));
  };
  QTreeWidgetItem* child = parent->child(from);
  // The expanded state belongs to the view and is lost once the item is taken out, so it has to be
  // collected before takeChild.
  collect(child);
  const bool current = FView->currentItem() == child;
  parent->takeChild(from);
  parent->insertChild(to, child);
  for (QTreeWidgetItem* item : expanded) item->setExpanded(true);
  if (current) FView->setCurrentItem(child);
}

// Finds a child by name, reading the folder first if that has not happened yet. An exact match
// wins at once; a match that differs only in ASCII case counts only when it is the sole one. With
// children "Foo" and "FOO", "foo" gives null; with "Foo" alone it gives that node.
QTreeWidgetItem* TBrowseFolderTree::FindChild(QTreeWidgetItem* node, const std::string& name) {
  if (!node->data(0, ReadRole).toBool() && OnReadNode) OnReadNode(node);
  QTreeWidgetItem* folded = nullptr;
  int foldedCount = 0;
  for (int i = 0; i < node->childCount(); ++i) {
    QTreeWidgetItem* child = node->child(i);
    const std::string text = ToStdString(child->text(0));
    if (text == name) return child;
    if (SameTextAscii(text, name)) {
      folded = child;
      ++foldedCount;
    }
  }
  return foldedCount == 1 ? folded : nullptr;
}

// Walks from the root down to the node of a path, or returns null when some part has no node.
// Folders on the way are read as needed through FindChild, so a lookup can add nodes to the tree.
QTreeWidgetItem* TBrowseFolderTree::NodeForPath(const std::string& path) {
  QTreeWidgetItem* root = Root();
  if (!root) return nullptr;
  QTreeWidgetItem* node = nullptr;
  std::string rest;
  if (Kind(root) == nkLibrary) {
    node = root;
    if (!SameTextAscii(path, "Library")) {
      const std::string library = NodePath(root);
      if (!PathIsInside(path, library)) return nullptr;
      rest = path.substr(library.size());
    }
  } else if (path.empty() || SameTextAscii(path, "My Computer")) {
    node = root;
  } else {
    if (path[0] != '/') return nullptr;
    // The drive that holds the path most closely.
    size_t best = 0;
    for (int i = 0; i < root->childCount(); ++i) {
      const std::string drive = NodePath(root->child(i));
      // The longest matching drive wins: with drives "/" and "/mnt/data", the path "/mnt/data/x"
      // matches both, the second raises best from 1 to 9, and "/x" is left to walk.
      if (PathIsInside(path, drive) && (!node || drive.size() > best)) {
        node = root->child(i);
        best = drive.size();
      }
    }
    if (!node) return nullptr;
    rest = path.substr(best == 1 ? 1 : best);
  }
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string component = rest.substr(start, end - start);
    start = end + 1;
    // Leading, doubled and trailing slashes give empty components, so "/x" and "x" walk the same
    // way.
    if (component.empty()) continue;
    // Nothing lies below a file, and FindChild would otherwise try to read it as a folder.
    if (Kind(node) == nkFile) return nullptr;
    node = FindChild(node, component);
    if (!node) return nullptr;
  }
  return node;
}

// Compares addresses only and never looks into the given node, so it can be asked about one that
// may already have been deleted. ApplyChanges depends on this.
bool TBrowseFolderTree::Holds(const QTreeWidgetItem* node) const {
  std::function<bool(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* at) {
    if (at == node) return true;
    for (int i = 0; i < at->childCount(); ++i)
      if (find(at->child(i))) return true;
    return false;
  };
  for (int i = 0; i < FView->topLevelItemCount(); ++i)
    if (find(FView->topLevelItem(i))) return true;
  return false;
}

// Collects the nodes a change makes stale. A change to "/a/b" touches "/a", whose listing may
// differ, and "/a/b" itself. Unread folders are left out because they list the disk when first
// read. Parents come before their children, an order ApplyChanges needs.
std::vector<QTreeWidgetItem*> TBrowseFolderTree::TouchedNodes(const std::vector<std::string>& paths) const {
  std::vector<QTreeWidgetItem*> touched;
  std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* node) {
    const TNodeKind kind = Kind(node);
    if ((kind == nkFolder || kind == nkDrive || kind == nkLibrary) && node->data(0, ReadRole).toBool()) {
      const std::string folder = WithoutTrailingDelimiter(NodePath(node));
      for (const std::string& path : paths) {
        const std::string changed = WithoutTrailingDelimiter(path);
        if (changed == folder || ParentFolder(changed) == folder) {
          touched.push_back(node);
          break;
        }
      }
    }
    for (int i = 0; i < node->childCount(); ++i) visit(node->child(i));
  };
  for (int i = 0; i < FView->topLevelItemCount(); ++i) visit(FView->topLevelItem(i));
  return touched;
}

// Builds the rows from the root to the node, which must not be null; under "My Computer" the other
// drives are listed too. With drives "/" and "/mnt/data" and the node "/mnt/data/x", the rows are
// the root, both drives and "x" at depth 2, so selected is 3.
std::vector<TBrowseFolderTree::TLocationItem> TBrowseFolderTree::LocationItems(QTreeWidgetItem* node,
                                                                             int& selected) const {
  std::vector<TLocationItem> items;
  std::vector<QTreeWidgetItem*> chain;
  for (QTreeWidgetItem* n = node; n; n = n->parent()) chain.insert(chain.begin(), n);
  QTreeWidgetItem* root = chain.front();
  selected = 0;
  const auto add = [&](QTreeWidgetItem* item, int depth) {
    const std::string path = Kind(item) == nkComputer ? std::string("My Computer") : NodePath(item);
    items.push_back({item->icon(0), ToQString(AbbreviateFolder(path)), ToQString(path), depth});
    if (item == node) selected = static_cast<int>(items.size()) - 1;
  };
  add(root, 0);
  if (Kind(root) == nkLibrary) {
    for (size_t i = 1; i < chain.size(); ++i) add(chain[i], static_cast<int>(i));
  } else {
    for (int i = 0; i < root->childCount(); ++i) {
      QTreeWidgetItem* drive = root->child(i);
      add(drive, 1);
      if (chain.size() > 1 && chain[1] == drive)
        for (size_t k = 2; k < chain.size(); ++k) add(chain[k], static_cast<int>(k));
    }
  }
  return items;
}

void TBrowseFolderTree::Select(QTreeWidgetItem* node) {
  for (QTreeWidgetItem* parent = node->parent(); parent; parent = parent->parent()) parent->setExpanded(true);
  {
    // Slots connected to the view do not hear of this selection, so a caller that wants the folder
    // shown must do that itself.
    const QSignalBlocker blocker(FView);
    FView->setCurrentItem(node);
  }
  FView->scrollToItem(node);
}

void TBrowseFolderTree::ReadFolder(QTreeWidgetItem* node) {
  const std::string folder = NodePath(node);
  std::vector<TListedName> names = ListNames(folder);
  const bool group = GroupByRating && GroupByRating();
  TFileType* const filter = Filter ? Filter() : nullptr;
  // Folders first, then files by rating group (recommended, unrated and average, not recommended).
  const auto key = [&](const TListedName& name) {
    if (name.Folder) return std::string(" ");
    const int rating = group ? FormulaRatings().GetRating(JoinPath(folder, name.Name), "", 3) : 3;
    // The keys sort as text: the space of folders comes before "A", "B" and "C". Without grouping
    // each file has rating 3 and so key "B", which leaves the order to the names alone.
    return std::string(rating == 0 ? "A" : rating == 2 ? "C" : "B");
  };
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const TListedName& n) { return !n.Folder && !FilterAcceptsFile(filter, n.Name); }),
              names.end());
  std::vector<std::pair<std::string, TListedName>> keyed;
  // The key is computed before the name is moved from: std::move only casts here, and the pair is
  // built inside emplace_back, after both arguments are evaluated.
  for (TListedName& name : names) keyed.emplace_back(key(name), std::move(name));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    // Names equal but for case fall back to an exact comparison, so "B.zpr" always precedes
    // "b.zpr" and repeated reads do not shuffle them.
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
  // Runs backwards because a deletion shifts the children after it. Among children with the same
  // kind and name, the last one is kept.
  for (int i = node->childCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* child = node->child(i);
    // A node whose name was edited in place shows the new name over its old path: it goes, and the
    // name on disk comes back as a node of its own.
    if (Kind(child) == nkPlaceholder || !listed.count(nameOf(child)) ||
        NodePath(child) != JoinPath(folder, ToStdString(child->text(0))) || !kept.insert(nameOf(child)).second)
      DeleteNode(child);
  }
  int position = 0;
  for (const auto& sorted : keyed) {
    const TListedName& name = sorted.second;
    const TNodeName wanted(name.Folder, name.Name);
    if (!kept.count(wanted)) {
      AddNode(node, position++, name.Folder ? nkFolder : nkFile, name.Name, JoinPath(folder, name.Name));
      continue;
    }
    // Children before position are already in final order, so a kept name must lie at or after it
    // and the search ends. With children a, c and the listing a, b, c, b is inserted at 1 and c is
    // then found at 2 without a move.
    int found = position;
    while (nameOf(node->child(found)) != wanted) ++found;
    QTreeWidgetItem* child = node->child(found);
    // Only a new rating order moves a child; what was open below it opens again.
    if (found != position) MoveNode(node, found, position);
    ++position;
    // Only folders read before are descended into; the others keep their placeholder and cost no
    // disk access.
    if (name.Folder && child->data(0, ReadRole).toBool()) ReadFolder(child);
    if (!name.Folder) {
      // A file's rating may have changed; its cut mark is put back below.
      if (MarkCut) MarkCut(child, false);
      SetRatedIcon(child, FileImage(NodePath(child)), RatingGroup(FormulaRatings().GetRating(NodePath(child), "", 3)));
    }
  }
  if (MarkCut && IsCut)
    for (int i = 0; i < node->childCount(); ++i) MarkCut(node->child(i), IsCut(NodePath(node->child(i))));
  node->setData(0, ReadRole, true);
}

// Does nothing for a library root. Drives not read yet are skipped, as they list the disk on first
// use.
void TBrowseFolderTree::ReadDrivesAgain() {
  QTreeWidgetItem* root = Root();
  if (!root || Kind(root) != nkComputer) return;
  for (int i = 0; i < root->childCount(); ++i) {
    QTreeWidgetItem* drive = root->child(i);
    if (Kind(drive) == nkDrive && drive->data(0, ReadRole).toBool()) ReadFolder(drive);
  }
}

void TBrowseFolderTree::DeleteNode(QTreeWidgetItem* node) {
  // Runs while the node and its children still exist, so the handler can look through them. It is
  // called once for the whole branch, not for each node below, which the delete takes along.
  if (OnNodeGoing) OnNodeGoing(node);
  delete node;
}

void TBrowseFolderTree::PathsChanged(const std::vector<std::string>& paths) {
  {
    const std::lock_guard<std::mutex> lock(FChangedLock);
    FChangedPaths.insert(FChangedPaths.end(), paths.begin(), paths.end());
  }
  // Only the first report queues a call; later ones just add their paths until ApplyChanges clears
  // the flag, so a burst of a hundred changes leads to one refresh.
  if (FChangesPending.exchange(true)) return;
  // Queued to the view's event loop, so the tree is changed in the view's thread even when the
  // report comes from another.
  QMetaObject::invokeMethod(FView, [this] { ApplyChanges(); }, Qt::QueuedConnection);
}

// When it returns early the flag stays set and PathsChanged queues nothing more, so whatever ends
// the wait has to call this again.
void TBrowseFolderTree::ApplyChanges() {
  // A name edited in place keeps its editor: the changes wait, still pending, until the edit ends.
  if (MayApplyChanges && !MayApplyChanges()) return;
  // Cleared before the paths are taken: a path added after the swap then queues a new call. In the
  // reverse order, one added in between would sit in the list with no call coming.
  FChangesPending = false;
  std::vector<std::string> changed;
  {
    const std::lock_guard<std::mutex> lock(FChangedLock);
    changed.swap(FChangedPaths);
  }
  // Every folder node already read that a change touches (the path itself, or the folder it lies in)
  // is read again, whether the list shows it or not.
  const std::vector<QTreeWidgetItem*> touched = TouchedNodes(changed);
  // The node the list shows stays the current one, without showing another meanwhile.
  QTreeWidgetItem* current = touched.empty() ? nullptr : FView->currentItem();
  if (!touched.empty()) {
    const QSignalBlocker blocker(FView);
    // Outer nodes first: reading a node again may replace the nodes below it.
    for (QTreeWidgetItem* node : touched)
      if (Holds(node)) OnReadNode(node);
    if (current && Holds(current)) FView->setCurrentItem(current);
  }
  // The argument is true when the refresh deleted the node that was current, which tells the
  // handler that the folder shown has lost its node.
  if (OnChangesApplied) OnChangesApplied(current && !Holds(current));
}

}  // namespace zv
