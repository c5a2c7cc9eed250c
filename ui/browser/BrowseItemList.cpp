// The browser's item list: filling it with drives, folder contents or entries, the selection and the text
// pane, columns and sorting, previews and the status bar.
#include "ui/browser/BrowseItemList.h"

#include "ui/browser/BrowseFormParts.h"

namespace zv {
using enum TFileTypeIndex;

using namespace browseform;

using enum TBrowseFolderTree::TNodeKind;

// The tree is created inside the stack before the previews, because TBrowsePreviews is handed the
// list, the stack and the text pane's parent together. Fill must run before the list shows
// anything, as columns and rows depend on the node.
TBrowseItemList::TBrowseItemList(QWidget* listParent, QWidget* textParent, TContext context)
    : FContext(std::move(context)) {
  auto* stack = new QStackedWidget(listParent);
  FList = new TAdvTreeView(stack);
  stack->addWidget(FList);
  FList->setObjectName(QStringLiteral("List"));
  FList->setRootIsDecorated(false);
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Qt's own sorting stays off so rows stay where they are added while Fill runs. Fill and
  // SortByColumn sort explicitly instead, and the header settings below supply the arrow and the
  // clicks.
  FList->setSortingEnabled(false);
  FList->setMinimumWidth(160);
  FMemo = new QPlainTextEdit(textParent);
  FMemo->setObjectName(QStringLiteral("Memo"));
  FMemo->setReadOnly(true);
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FPreviews = new TBrowsePreviews(FList, stack, textParent);
  // The request is worked out when a thumbnail is asked for, not when the row is made, so it uses
  // the view kind, folder and container file of that moment.
  FPreviews->ThumbnailRequest = [this](QTreeWidgetItem* item) { return PreviewRequestFor(item); };
  // Every column keeps its own width, the last one too.
  FList->header()->setStretchLastSection(false);
  FList->header()->setSortIndicatorShown(true);
  FList->header()->setSectionsClickable(true);
  QObject::connect(FList->header(), &QHeaderView::sectionClicked, FList, [this](int column) { SortByColumn(column); });
}

void TBrowseItemList::SetColumns(int viewKind) {
  // At least one column is kept even for a view kind without captions.
  const QStringList captions = ColumnCaptions(viewKind);
  // The header keeps columns beyond its labels: the count goes first.
  FList->setColumnCount(std::max<int>(1, static_cast<int>(captions.size())));
  FList->setHeaderLabels(captions);
  const std::vector<TListColumn>& columns = ListColumns(viewKind);
  for (size_t column = 0; column < columns.size(); ++column)
    FList->headerItem()->setTextAlignment(static_cast<int>(column), (columns[column].RightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

// Rebuilds the list for one node in a fixed order: save the old columns, clear, add rows, restore
// the new kind's columns, sort, then start thumbnails and the text pane. The list's signals are
// blocked throughout, so the pane and preview are set by the ShowNodeFile call at the end.
void TBrowseItemList::Fill(QTreeWidgetItem* node, const std::string& shownPath) {
  const QSignalBlocker blocker(FList);
  const int kind = NodeKind(node) == nkComputer ? vkComputer
                   : NodeKind(node) == nkFile   ? BrowseKindOfFile(NodePath(node)).ViewKind
                                            : vkFolder;
  // This has to happen before SetColumns changes the column count, since the widths are read from
  // the live header. Moving between two folders keeps the kind, so nothing is saved or read again
  // and the user's widths simply stay.
  if (kind != FColumnsKind) WriteColumnSettings();
  FList->clear();
  FMemo->clear();
  // Drives and folders never set these again, so without the reset ShowNodeFile and
  // PreviewRequestFor would go on using the last opened file.
  FContainerFile.clear();
  FContainerType = nullptr;
  FFileText.clear();
  FFileRequest = {};
  FFolder = shownPath;
  switch (NodeKind(node)) {
    case nkComputer: {
      FViewKind = vkComputer;
      SetColumns(vkComputer);
      for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* drive = node->child(i);
        const std::string path = NodePath(drive);
        // A drive node without a stored kind counts as fixed.
        const int kind = drive->data(0, DriveKindRole).isValid() ? drive->data(0, DriveKindRole).toInt() : dkFixed;
        // Only a fixed disk tells its size: a medium may be slow to wake or gone.
        struct statvfs disk {};
        const bool known = kind == dkFixed && ::statvfs(path.c_str(), &disk) == 0;
        // Block counts are in units of f_frsize and are widened before multiplying: 2,000,000
        // blocks of 4096 bytes give 8,192,000,000, which does not fit in 32 bits. Free space uses
        // f_bavail, the part open to ordinary users.
        const uint64_t total = known ? static_cast<uint64_t>(disk.f_blocks) * disk.f_frsize : 0;
        const uint64_t free = known ? static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize : 0;
        QStringList texts{drive->text(0), QString::fromLatin1(DriveKindText(kind))};
        // A fixed disk that cannot be queried gets two empty texts, other drives get none; in both
        // cases the stored sizes are 0.
        if (kind == dkFixed) texts << (known ? ToQString(FormatSize(total)) : QString()) << (known ? ToQString(FormatSize(free)) : QString());
        auto* item = new TListItem(FList, texts, vkComputer);
        item->setIcon(0, drive->icon(0));
        item->setData(0, NameRole, ToQString(path));
        item->setData(0, DriveKindRole, kind);
        item->setData(0, SizeRole, static_cast<qulonglong>(total));
        item->setData(0, ValueRole, static_cast<qulonglong>(free));
        item->setToolTip(0, ToQString(path));
      }
      break;
    }
    case nkFile:
      // Set before FillEntries, which chooses its columns, row texts and images by FViewKind.
      FViewKind = BrowseKindOfFile(NodePath(node)).ViewKind;
      FillEntries(NodePath(node));
      break;
    default: {
      FViewKind = vkFolder;
      SetColumns(vkFolder);
      const std::string folder = NodePath(node);
      std::vector<TListedName> names = ListNames(folder);
      // Folders come first, then names without regard to ASCII case. The exact name breaks a tie,
      // so "A" and "a" have a definite order: "A" first. The user's sort column is applied later
      // by sortItems.
      std::sort(names.begin(), names.end(), [](const TListedName& a, const TListedName& b) {
        if (a.Folder != b.Folder) return a.Folder;
        const std::string la = LowerAscii(a.Name), lb = LowerAscii(b.Name);
        return la != lb ? la < lb : a.Name < b.Name;
      });
      for (const TListedName& name : names) {
        // Folders pass whatever the filter is, so the user can still walk through them to matching
        // files.
        if (!name.Folder && !FilterAcceptsFile(FContext.Filter(), name.Name)) continue;
        TFileType* type = name.Folder ? nullptr : FileTypeList().FindByExtension(name.Name);
        // A type without a name of its own is shown under its parent's name.
        const std::string typeText = name.Folder ? "Folder" : type->GetName().empty() ? type->GetParent()->GetName()
                                                                                       : type->GetName();
        auto* item = new TListItem(FList,
                                   {ToQString(name.Name), name.Folder ? QString() : ToQString(FormatKilobytes(name.Size)),
                                    ToQString(typeText), FormatTime(name.Modified)},
                                   vkFolder);
        item->setData(0, ValueRole, static_cast<double>(name.Modified));
        SetRatedIcon(item, name.Folder ? StyleIcon(QStyle::SP_DirIcon) : FileImage(name.Name),
                     name.Folder ? rgNone : RatingGroup(FormulaRatings().GetRating(JoinPath(folder, name.Name), "", 3)));
        // The bare name is stored, and ShowFileText and PreviewRequestFor join it to FFolder. They
        // also test KindRole, so a file row without it would show neither text nor preview.
        item->setData(0, NameRole, ToQString(name.Name));
        item->setData(0, KindRole, name.Folder ? nkFolder : nkFile);
        item->setData(0, SizeRole, static_cast<qulonglong>(name.Folder ? 0 : name.Size));
        item->setData(0, FolderRole, name.Folder);
      }
      break;
    }
  }
  // Must follow SetColumns, because only sections that exist can be resized. It also loads the
  // sort column and direction used on the next line.
  if (FViewKind != FColumnsKind) ReadColumnSettings();
  // A sort column the list does not have falls back to the first one.
  FList->sortItems(FSortColumn < FList->columnCount() ? FSortColumn : 0,
                   FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  FList->header()->setSortIndicator(FList->sortColumn(), FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  UpdateStatusBar();
  FPreviews->RestartThumbnails();
  ShowNodeFile();
}

// Shows what belongs to the open file rather than to a row. FillEntries sets both values; for
// drives and folders they are empty, so this clears the pane and the preview. SelectionChanged
// comes back here when the last entry is deselected.
void TBrowseItemList::ShowNodeFile() {
  FMemo->setPlainText(FFileText);
  FPreviews->ShowPreviewNow(FFileRequest);
}

void TBrowseItemList::FillEntries(const std::string& fileName) {
  FContainerFile = fileName;
  FContainerType = FileTypeList().FindByExtension(fileName);
  // A file is of its root kind (a colouring file holds both sides), except a MAP palette, which is read
  // whole.
  if (FContainerType && FContainerType->GetKind() != ftGradientVariant2) FContainerType = FContainerType->RootType();
  // Columns are set before the type is checked, so a file of unknown type still gets the right
  // header over an empty list.
  SetColumns(FViewKind);
  if (!FContainerType) return;
  // Taken from the root type separately, since a MAP palette keeps its own type in FContainerType.
  const TFileTypeIndex root = FContainerType->RootType()->GetKind();
  TFileType* const filter = FContext.Filter();
  // Adds one row and stores in it all that later steps need: NameRole and TypeRole for
  // PreviewRequestFor, TextRole for SelectionChanged. Selecting an entry therefore never reads the
  // file again.
  const auto addEntry = [&](TEntryData& entry, TFileType* type, const std::string& typeName) {
    const std::string name = entry.GetName();
    const std::string body(entry.GetBody());
    QStringList texts{ToQString(entry.GetTitle()), ToQString(name),
                      ToQString(root == ftGradient ? GradientKindText(body) : typeName)};
    double date = 0;
    // Parameter rows have author and date between the type and the description, six texts in all;
    // other entry rows have four. A date of 0 or less is shown as empty.
    if (FViewKind == vkParameters) {
      date = entry.GetDate();
      texts << ToQString(entry.GetAuthor()) << (date > 0 ? ToQString(FormatDateLong(date)) : QString());
    }
    texts << ToQString(FlattenWhitespace(entry.GetDescription()));
    auto* item = new TListItem(FList, texts, FViewKind);
    // For entries SizeRole holds the date, while in folder and drive views it holds bytes, so its
    // meaning depends on the view kind.
    item->setData(0, SizeRole, date);
    // Sets and gradients show their kind's image, formula entries their file's.
    const QIcon image = FViewKind == vkParameters ? FileTypeImage(2)
                        : FViewKind == vkGradient ? FileTypeImage(3)
                                                  : FileImage(fileName);
    SetRatedIcon(item, image,
                 FViewKind == vkFormula ? RatingGroup(FormulaRatings().GetRating(fileName, name, entry.GetRating()))
                                        : rgNone);
    item->setData(0, NameRole, ToQString(name));
    item->setData(0, TypeRole, KindNumber(type->GetKind()));
    item->setData(0, TextRole, ToQString(FormatEntryHeader(name, entry.GetParenthesizedText(), entry.IsClass()) + body + "}"));
  };
  try {
    if (root == ftFractal) {
      // A fractal file lists its parameters as one set, and shows them as the file's own.
      const std::unique_ptr<TEntryReader> reader = ReadFractalFileParameters(fileName);
      if (reader && reader->Count() > 0) {
        // Fill has cleared the list, so the row added here is item 0. Its text and request become
        // the file's own, which shows them even with nothing selected.
        addEntry(*reader->GetEntry(0), FContainerType, "Fractal");
        FFileText = FList->topLevelItem(0)->data(0, TextRole).toString();
        FFileRequest = PreviewRequestFor(FList->topLevelItem(0));
      }
      return;
    }
    if (FContainerType->GetKind() == ftGradientVariant2) {
      // A MAP palette is one gradient, named after its file, with the texts beside its colours.
      const std::string text = ReadSmallTextFile(fileName);
      const std::string base = ExtractBaseName(fileName);
      auto* item = new TListItem(FList, {ToQString(base), ToQString(base), QStringLiteral("Color Gradient"),
                                         ToQString(MapPaletteComments(text))}, FViewKind);
      SetRatedIcon(item, FileTypeImage(3), rgNone);
      item->setData(0, NameRole, ToQString(base));
      item->setData(0, TypeRole, KindNumber(FContainerType->GetKind()));
      item->setData(0, TextRole, ToQString(text));
      FFileText = ToQString(text);
      // The entry name is left empty, because the request is for the whole file.
      FFileRequest = {fileName, {}, FContainerType};
      return;
    }
    // The handle and the access object live until the loop ends, as entries are used by reference.
    // Rows keep only copied texts and numbers, so they stay valid after the file is released.
    TEntryFileHandle file = FileManager().OpenFileLoaded(fileName, false);
    TEntryAccess access(*file);
    for (int i = 0; i < file->Count(); ++i) {
      TEntryData& entry = *file->GetEntry(i);
      if (entry.IsComment()) {
        // The file's own text, shown while no entry is selected.
        FFileText = ToQString(FormatEntryHeader(entry.GetName(), entry.GetParenthesizedText(), entry.IsClass()) +
                              std::string(entry.GetBody()) + "}");
        continue;
      }
      // Class entries are listed only in class libraries, and there only those of the base class.
      if (root == ftClassLibrary
              ? !entry.IsClass() || !EntryDerivesFrom(entry, fileName, FContext.BaseClass, ConfigManager().Folder->GetSearchList())
              : entry.IsClass() && root != ftParameter && root != ftGradient)
        continue;
      const std::string name = entry.GetName();
      // Parameter files keep their embedded formulas as entries with ":" in the name: not sets.
      if (root == ftParameter && name.find(':') != std::string::npos) continue;
      TFileType* type = EntryType(entry);
      // Under an inside or outside colouring filter the other side's entries are left out.
      if (filter && (filter->GetKind() == ftInsideColoring || filter->GetKind() == ftOutsideColoring) &&
          type != FContainerType && type != filter)
        continue;
      // The kind's display name: "Parameter Set", "Inside Coloring Algorithm", "Class".
      addEntry(entry, type, type->GetEntryNoun().empty() ? type->RootType()->GetEntryNoun() : type->GetEntryNoun());
    }
  } catch (const std::exception& error) {
    // A file that cannot be read lists nothing and says why below.
    FMemo->setPlainText(ToQString(error.what()));
  }
}

// The current item can be unselected, for example after a Ctrl+click takes it out of a selection
// of three; then the first selected item is used. Returns null when nothing is selected.
QTreeWidgetItem* TBrowseItemList::SelectedItem() const {
  const QList<QTreeWidgetItem*> selected = FList->selectedItems();
  QTreeWidgetItem* item = selected.isEmpty() ? nullptr : FList->currentItem();
  return item && !item->isSelected() ? selected.front() : item;
}

void TBrowseItemList::SelectionChanged() {
  QTreeWidgetItem* item = SelectedItem();
  // The comparison relies on the enum's order: kinds from vkParameters on list entries, those
  // below list drives or files. PreviewRequestFor makes the same assumption.
  if (FViewKind >= vkParameters && !item) {
    UpdateStatusBar();
    ShowNodeFile();
    return;
  }
  if (FViewKind >= vkParameters) {
    FMemo->setPlainText(item->data(0, TextRole).toString());
  } else if (FViewKind == vkFolder && !ShowFileText(item)) {
    // A file that cannot be read shows nothing, not even a preview.
    UpdateStatusBar();
    // An empty request replaces the one for the row selected before.
    FPreviews->ShowPreviewLater({});
    return;
  }
  UpdateStatusBar();
  FPreviews->ShowPreviewLater(item ? PreviewRequestFor(item) : TPreviewRequest{});
}

// Returns false only when reading fails. No selection, a folder or a file kind without text here
// gives true with an empty pane, so SelectionChanged still goes on to the preview.
bool TBrowseItemList::ShowFileText(QTreeWidgetItem* item) {
  FMemo->clear();
  if (!item || item->data(0, KindRole).toInt() != nkFile) return true;
  const std::string path = JoinPath(FFolder, ToStdString(item->data(0, NameRole).toString()));
  TFileType* type = FileTypeList().FindByExtension(path);
  try {
    if (type && type->GetKind() == ftFractal) {
      // A fractal file shows its parameter set as an entry.
      const std::unique_ptr<TEntryReader> reader = ReadFractalFileParameters(path);
      if (reader && reader->Count() > 0) {
        TEntryData& entry = *reader->GetEntry(0);
        FMemo->setPlainText(ToQString(FormatEntryHeader(entry.GetName(), entry.GetParenthesizedText(), entry.IsClass()) +
                                 std::string(entry.GetBody()) + "}"));
      }
    } else if (type && type->GetKind() == ftGradientVariant2) {
      FMemo->setPlainText(ToQString(ReadSmallTextFile(path)));
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// ---- columns, sorting and previews

std::string TBrowseItemList::ColumnKey(int viewKind, const std::string& suffix) const {
  // Both tables are indexed by number, so their order must follow the view kinds and modes. Mode
  // 1, view 2 and "Sort" give "ColumnOpenFolderSort"; mode 0, view 3 and "0" give
  // "ColumnParameters0". Values out of range are clamped, and renaming a part loses the saved
  // settings.
  static const char* const views[] = {"", "Computer", "Folder", "Parameters", "Gradient", "Formula"};
  static const char* const modes[] = {"", "Open", "Save"};
  return std::string("Column") + modes[std::clamp(FContext.Mode, 0, 2)] + views[std::clamp(viewKind, 0, 5)] + suffix;
}

void TBrowseItemList::ReadColumnSettings() {
  // Records whose widths the header now holds, so that WriteColumnSettings later saves them under
  // the right key.
  FColumnsKind = FViewKind;
  const std::vector<TListColumn>& columns = ListColumns(FViewKind);
  TSerializerRef reader = ConfigManager().OpenReader("Browser");
  TStructuredSerializer& settings = *reader;
  for (size_t i = 0; i < columns.size() && static_cast<int>(i) < FList->columnCount(); ++i) {
    const int width = settings.SerializeIntegerValue(ColumnKey(FViewKind, std::to_string(i)), columns[i].Width,
                                                     columns[i].Width);
    // Keeps a bad stored width from hiding a column or filling the screen: 0 becomes 8 and 5000
    // becomes 2000.
    FList->header()->resizeSection(static_cast<int>(i), std::clamp(width, 8, 2000));
  }
  // With four columns a stored 9 becomes 3. The size is cast before subtracting, so an empty
  // column list gives -1, raised to 0, and not a huge unsigned number.
  FSortColumn = std::clamp(settings.SerializeIntegerValue(ColumnKey(FViewKind, "Sort"), 0, 0), 0,
                           std::max(static_cast<int>(columns.size()) - 1, 0));
  FSortAscending = SerializeBooleanDefault(settings, ColumnKey(FViewKind, "SortDir"), true, true);
}

void TBrowseItemList::WriteColumnSettings() {
  // No columns have been loaded yet, so there is nothing to save.
  if (FColumnsKind == vkNone) return;
  const std::vector<TListColumn>& columns = ListColumns(FColumnsKind);
  // Keys and defaults mirror those in ReadColumnSettings; change both together or saved values
  // will not be found again.
  WriteBrowserSetting([&](TStructuredSerializer& settings) {
    for (size_t i = 0; i < columns.size() && static_cast<int>(i) < FList->columnCount(); ++i)
      settings.SerializeIntegerValue(ColumnKey(FColumnsKind, std::to_string(i)),
                                     FList->header()->sectionSize(static_cast<int>(i)), columns[i].Width);
    settings.SerializeIntegerValue(ColumnKey(FColumnsKind, "Sort"), FSortColumn, 0);
    SerializeBooleanDefault(settings, ColumnKey(FColumnsKind, "SortDir"), FSortAscending, true);
  });
}

void TBrowseItemList::SortByColumn(int column) {
  // A click on another column starts ascending, a second click on the same one turns it round.
  FSortAscending = column == FSortColumn ? !FSortAscending : true;
  FSortColumn = column;
  const Qt::SortOrder order = FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
  FList->sortItems(column, order);
  FList->header()->setSortIndicator(column, order);
  if (QTreeWidgetItem* item = FList->currentItem()) FList->scrollToItem(item);
  WriteColumnSettings();
  // The run follows the list's order.
  FPreviews->RestartThumbnails();
}

// Needs a container type, which FillEntries has checked before it calls this. In a colouring file
// "Outside" and "outside" both count; any other text leaves the entry with the container's type.
TFileType* TBrowseItemList::EntryType(const TEntryData& entry) const {
  // In a colouring file the entry's "(...)" text tells its side.
  if (FContainerType->RootType()->GetKind() == ftColoring) {
    const std::string side = LowerAscii(entry.GetParenthesizedText());
    if (side == "outside") return FileTypeList().GetFileType(ftOutsideColoring);
    if (side == "inside") return FileTypeList().GetFileType(ftInsideColoring);
  }
  return FContainerType;
}

// Turns a row into the file, entry name and type to draw. An empty request means no preview, and
// is the answer for folders, drives and other rows without a picture.
TPreviewRequest TBrowseItemList::PreviewRequestFor(QTreeWidgetItem* item) const {
  TPreviewRequest request;
  if (!item) return request;
  const std::string name = ToStdString(item->data(0, NameRole).toString());
  if (FViewKind == vkFolder && item->data(0, KindRole).toInt() == nkFile) {
    // Of whole files only fractal files and MAP palettes show a picture.
    TFileType* type = FileTypeList().FindByExtension(name);
    if (BrowseKindOf(type).WholeFile) request = {JoinPath(FFolder, name), {}, type};
    return request;
  }
  if (FViewKind < vkParameters || !FContainerType) return request;
  if (BrowseKindOf(FContainerType).WholeFile) return {FContainerFile, {}, FContainerType};
  TFileType* type = FileTypeList().FindFileType(item->data(0, TypeRole).toInt());
  // Class entries have no preview.
  if (!BrowseKindOf(type).EntryPreview) return request;
  // A colouring for either side shows as the side the dialog asks for.
  if (type->GetKind() == ftColoring) {
    const TFileType* filter = FContext.Filter();
    // Only an inside filter gives the inside type; an outside filter, another filter or none gives
    // outside.
    type = FileTypeList().GetFileType(filter && filter->GetKind() == ftInsideColoring ? ftInsideColoring
                                                                                        : ftOutsideColoring);
  }
  return {FContainerFile, name, type};
}

void TBrowseItemList::UpdateStatusBar() {
  // The status bar is optional. It is given the list itself, so this has to be called after the
  // rows or the selection have changed.
  if (FStatusBar) FStatusBar->Show(*FList, FViewKind == vkFolder, FFolder);
}

}  // namespace zv
