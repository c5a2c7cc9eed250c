// The browser form's item list: filling it with drives, folder contents or entries, the selection and the text pane, columns and sorting, view styles, previews and the status bar.
#include "ui/browser/BrowseFormParts.h"

namespace zv {

using namespace browseform;

int TBrowseForm::ViewKindOf(const std::string& fileName) const { return BrowseKindOfFile(fileName).ViewKind; }

// Callers must have settled the view kind first. An empty caption list still leaves one column,
// because the count is raised to at least 1.
void TBrowseForm::SetColumns(int viewKind) {
  const QStringList captions = ColumnCaptions(viewKind);
  // The header keeps columns beyond its labels: the count goes first.
  FList->setColumnCount(std::max<int>(1, static_cast<int>(captions.size())));
  FList->setHeaderLabels(captions);
}

// Refills the list for a tree node in a fixed order: save the old columns, clear, add items by
// node kind, load the new columns' settings, sort, then restart the thumbnails. The list's signals
// stay blocked until the method returns, so nothing connected to its selection runs meanwhile.
// That is why the text pane, status bar and preview are reset here by hand.
void TBrowseForm::FillList(QTreeWidgetItem* node) {
  const QSignalBlocker blocker(FList);
  const int kind = Kind(node) == nkComputer ? vkComputer : Kind(node) == nkFile ? ViewKindOf(NodePath(node)) : vkFolder;
  // The old widths must be written while the header still has the old columns, since SetColumns
  // changes their count below. A refill of the same kind skips both this and the later read, and
  // keeps the widths and sort order now in use.
  if (kind != FColumnsKind) WriteColumnSettings();
  // This has to run while the items still exist: clear() deletes them, and a pointer to one is
  // dangling afterwards.
  FEditCommands->ViewClearing(FList);
  FList->clear();
  FMemo->clear();
  // The container fields are emptied for every node kind, and only FillEntries sets them again. In
  // the drive and folder views they therefore stay empty.
  FContainerFile.clear();
  FContainerType = nullptr;
  FSelectedEntry.clear();
  switch (Kind(node)) {
    case nkComputer: {
      FViewKind = vkComputer;
      SetColumns(vkComputer);
      for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* drive = node->child(i);
        const std::string path = NodePath(drive);
        const int kind = drive->data(0, DriveKindRole).isValid() ? drive->data(0, DriveKindRole).toInt() : dkFixed;
        // Only a fixed disk tells its size: a medium may be slow to wake or gone.
        struct statvfs disk {};
        // The kind is tested first, so statvfs is not called at all for other drives. If it fails
        // on a fixed disk, both sizes stay 0.
        const bool known = kind == dkFixed && ::statvfs(path.c_str(), &disk) == 0;
        // Block counts are in units of f_frsize: 1,000,000 blocks of 4096 bytes make 4,096,000,000
        // bytes. The cast comes before the multiplication so that the product is computed in 64
        // bits even where the fields are narrower.
        const uint64_t total = known ? static_cast<uint64_t>(disk.f_blocks) * disk.f_frsize : 0;
        // f_bavail counts the blocks an ordinary user may still fill, so space reserved for the
        // superuser is not shown as free.
        const uint64_t free = known ? static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize : 0;
        QStringList texts{drive->text(0), QString::fromLatin1(DriveKindText(kind))};
        // A fixed disk that did not answer gets two empty texts rather than a size of zero. Other
        // drives get no size texts at all.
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
      // FViewKind has to be set before FillEntries runs, which takes its columns and the layout of
      // its rows from it.
      FViewKind = ViewKindOf(NodePath(node));
      FillEntries(NodePath(node));
      if (FMode == bmSave) FileNameInput()->setText(ToQString(ExtractFileName(NodePath(node))));
      break;
    default: {
      FViewKind = vkFolder;
      SetColumns(vkFolder);
      // A folder node not read yet is filled in the tree first. The list's own items do not come
      // from the node's children but from ListNames below.
      if (!node->data(0, ReadRole).toBool()) FillFolderNode(node);
      const std::string folder = NodePath(node);
      std::vector<TListedName> names = ListNames(folder);
      // Folders come first, then names compared without regard to ASCII case. Names that differ
      // only in case fall back to the exact comparison, so "A.txt" comes before "a.txt" and the
      // order does not depend on how the folder was read.
      std::sort(names.begin(), names.end(), [](const TListedName& a, const TListedName& b) {
        if (a.Folder != b.Folder) return a.Folder;
        const std::string la = LowerAscii(a.Name), lb = LowerAscii(b.Name);
        return la != lb ? la < lb : a.Name < b.Name;
      });
      for (const TListedName& name : names) {
        if (!name.Folder && !AcceptsExtension(name.Name)) continue;
        TFileType* type = name.Folder ? nullptr : FileTypeList().FindByExtension(name.Name);
        // A type without a name of its own shows its parent's.
        const std::string typeText = name.Folder ? "Folder" : type->GetName().empty() ? type->GetParent()->GetName()
                                                                                       : type->GetName();
        auto* item = new TListItem(FList,
                                   {ToQString(name.Name), name.Folder ? QString() : ToQString(FormatKilobytes(name.Size)),
                                    ToQString(typeText), ToQString(FormatTime(name.Modified))},
                                   vkFolder);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // What a role holds depends on the view: ValueRole is the modification time here, but the
        // free bytes in the drive view. Code that reads it must know the view kind.
        item->setData(0, ValueRole, static_cast<double>(name.Modified));
        SetRatedIcon(item, StyleIcon(name.Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon),
                     name.Folder ? rgNone : RatingGroup(FormulaRatings().GetRating(JoinPath(folder, name.Name), "", 3)));
        item->setData(0, NameRole, ToQString(name.Name));
        item->setData(0, KindRole, name.Folder ? nkFolder : nkFile);
        item->setData(0, SizeRole, static_cast<qulonglong>(name.Folder ? 0 : name.Size));
        item->setData(0, FolderRole, name.Folder);
      }
      break;
    }
  }
  // This must follow SetColumns, because the widths are applied to columns that exist, and come
  // before the sort, because it loads the sort column and direction.
  if (FViewKind != FColumnsKind) ReadColumnSettings();
  // A sort column beyond the present columns falls back to the first one. FSortColumn itself keeps
  // its value.
  FList->sortItems(FSortColumn < FList->columnCount() ? FSortColumn : 0,
                   FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  FList->header()->setSortIndicator(FList->sortColumn(), FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  FEditCommands->UpdateCutMarks();
  FEditCommands->UpdateEditCommands();
  UpdateStatusBar();
  // The thumbnails start only after the sort, since their run follows the list's order. The empty
  // request then clears the preview of the item shown before.
  FPreviews->RestartThumbnails();
  FPreviews->ShowPreviewNow({});
}

// Turns a document file into rows, one for each entry that passes the tests below, or a single row
// for a fractal file or MAP palette. FillList calls it with the list already cleared and FViewKind
// set.
void TBrowseForm::FillEntries(const std::string& fileName) {
  FContainerFile = fileName;
  FContainerType = FileTypeList().FindByExtension(fileName);
  // A file is of its root kind (a colouring file holds both sides), except a MAP palette, which is read
  // whole.
  if (FContainerType && FContainerType->GetIndex() != ftGradientVariant2) FContainerType = FContainerType->RootType();
  SetColumns(FViewKind);
  // A file of unknown type leaves an empty list, but with the columns of its view already in
  // place.
  if (!FContainerType) return;
  const int root = FContainerType->RootType()->GetIndex();
  // Adds one row and copies everything it needs into the item, so the entry may go away
  // afterwards. The order of the texts must match the column captions of the view kind: title,
  // name and kind, then author and date for parameters only, and the description last.
  const auto addEntry = [&](TEntryData& entry, TFileType* type, const std::string& typeName) {
    const std::string name = entry.GetName();
    const std::string body(entry.GetBody());
    QStringList texts{ToQString(entry.GetTitle()), ToQString(name),
                      ToQString(root == ftGradient ? GradientKindText(body) : typeName)};
    double date = 0;
    if (FViewKind == vkParameters) {
      date = entry.GetDate();
      texts << ToQString(entry.GetAuthor()) << (date > 0 ? ToQString(FormatDateLong(date)) : QString());
    }
    texts << ToQString(FlattenWhitespace(entry.GetDescription()));
    auto* item = new TListItem(FList, texts, FViewKind);
    // In entry views SizeRole carries the entry's date, not a size. It is 0 outside the parameters
    // view and for entries without a date.
    item->setData(0, SizeRole, date);
    SetRatedIcon(item, StyleIcon(QStyle::SP_FileIcon),
                 FViewKind == vkFormula ? RatingGroup(FormulaRatings().GetRating(fileName, name, entry.GetRating()))
                                        : rgNone);
    item->setData(0, NameRole, ToQString(name));
    item->setData(0, TypeRole, type->GetIndex());
    // The whole entry is put together once, with its closing brace added, so ListSelectionChanged
    // can show it without reading the file again.
    item->setData(0, TextRole, ToQString(FormatEntryHeader(name, entry.GetParenthesizedText(), entry.IsClass()) + body + "}"));
  };
  try {
    if (root == ftFractal) {
      // A fractal file lists its parameters as one set.
      const std::unique_ptr<TEntryReader> reader = ReadFractalFileParameters(fileName);
      if (reader && reader->Count() > 0) addEntry(*reader->GetEntry(0), FContainerType, "Fractal");
      return;
    }
    if (FContainerType->GetIndex() == ftGradientVariant2) {
      // A MAP palette is one gradient, named after its file, with the texts beside its colours.
      const std::string text = ReadSmallTextFile(fileName);
      const std::string base = ExtractBaseName(fileName);
      auto* item = new TListItem(FList, {ToQString(base), ToQString(base), QStringLiteral("Color Gradient"),
                                         ToQString(MapPaletteComments(text))}, FViewKind);
      SetRatedIcon(item, StyleIcon(QStyle::SP_FileIcon), rgNone);
      item->setData(0, NameRole, ToQString(base));
      item->setData(0, TypeRole, FContainerType->GetIndex());
      item->setData(0, TextRole, ToQString(text));
      return;
    }
    TEntryFileHandle file = FileManager().OpenFileLoaded(fileName, false);
    TEntryAccess access(*file);
    for (int i = 0; i < file->Count(); ++i) {
      TEntryData& entry = *file->GetEntry(i);
      // Parameter and gradient files are exempt from the class test below: their entries stay
      // whatever IsClass says.
      if (entry.IsComment()) continue;
      // Class entries are listed only in class libraries, and there only those of the base class.
      if (root == ftClassLibrary
              ? !entry.IsClass() || !EntryDerivesFrom(entry, fileName, FBaseClass, ConfigManager().Folder->GetSearchList())
              : entry.IsClass() && root != ftParameter && root != ftGradient)
        continue;
      const std::string name = entry.GetName();
      // Parameter files keep their embedded formulas as entries with ":" in the name: not sets.
      if (root == ftParameter && name.find(':') != std::string::npos) continue;
      // With an inside filter, an "inside" entry has the filter's type and stays, an entry naming
      // no side has the container's type and stays, and an "outside" entry is dropped. In files
      // other than colourings the type is the container's, so the filter removes nothing.
      TFileType* type = EntryType(entry);
      // Under an inside or outside colouring filter the other side's entries are left out.
      if (FFilter && (FFilter->GetIndex() == ftInsideColoring || FFilter->GetIndex() == ftOutsideColoring) &&
          type != FContainerType && type != FFilter)
        continue;
      addEntry(entry, type, type->GetName().empty() ? type->RootType()->GetName() : type->GetName());
    }
  } catch (const std::exception& error) {
    // A file that cannot be read lists nothing and says why below.
    FMemo->setPlainText(ToQString(error.what()));
  }
}

// Works in entry views only; the comparison relies on the drive and folder kinds being numbered
// below vkParameters. The first match wins, and a name that is not listed, perhaps because a
// filter left it out, leaves the selection as it was.
void TBrowseForm::SelectEntry(const std::string& name) {
  if (FViewKind < vkParameters || name.empty()) return;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    if (SameTextAscii(ToStdString(item->data(0, NameRole).toString()), name)) {
      FList->setCurrentItem(item);
      // Whether setCurrentItem also selects the item depends on the selection mode, so it is
      // selected explicitly.
      item->setSelected(true);
      FList->scrollToItem(item);
      return;
    }
  }
}

void TBrowseForm::SetTitle(const std::string& text) {
  FTitle = text;
  // The field is written only when its text differs, so a title that is already there does not
  // disturb it.
  if (ToStdString(TitleInput()->text()) != text) TitleInput()->setText(ToQString(text));
}

void TBrowseForm::SetSaveOptions(bool saveFormulas, bool saveColor, bool saveOpacity) {
  FSavePanel->SetChoices(saveFormulas, saveColor, saveOpacity);
}

void TBrowseForm::ListSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = FList->selectedItems();
  QTreeWidgetItem* item = selected.isEmpty() ? nullptr : FList->currentItem();
  // The current item need not be selected, for instance after it was toggled off while others stay
  // selected. The first selected item then stands in for it.
  if (item && !item->isSelected()) item = selected.front();
  if (FViewKind >= vkParameters) {
    FMemo->setPlainText(item ? item->data(0, TextRole).toString() : QString());
    // With nothing selected, FSelectedFile and FSelectedEntry keep the last entry chosen; only the
    // text pane is emptied.
    if (item) {
      FSelectedFile = FContainerFile;
      FSelectedEntry = ToStdString(item->data(0, NameRole).toString());
      if (FMode == bmSave) SetTitle(ToStdString(item->text(0)));
    }
  } else if (FViewKind == vkFolder) {
    // Clicking a folder while saving leaves the file name typed so far alone.
    if (item && FMode == bmSave && item->data(0, KindRole).toInt() == nkFile) FileNameInput()->setText(item->text(0));
    if (!ShowFileText(item)) {
      // A file that cannot be read shows nothing, not even a preview.
      UpdateStatusBar();
      FPreviews->ShowPreviewLater({});
      return;
    }
  }
  UpdateStatusBar();
  FPreviews->ShowPreviewLater(item ? PreviewRequestFor(item) : TPreviewRequest{});
}

// Returns true also when there is nothing to show: no item, a folder, or a file of another kind.
// False means that reading threw, and the caller then drops the preview too.
bool TBrowseForm::ShowFileText(QTreeWidgetItem* item) {
  FMemo->clear();
  if (!item || item->data(0, KindRole).toInt() != nkFile) return true;
  const std::string path = JoinPath(FCurrentPath, ToStdString(item->data(0, NameRole).toString()));
  TFileType* type = FileTypeList().FindByExtension(path);
  try {
    if (type && type->GetIndex() == ftFractal) {
      // A fractal file shows its parameter set as an entry.
      const std::unique_ptr<TEntryReader> reader = ReadFractalFileParameters(path);
      if (reader && reader->Count() > 0) {
        TEntryData& entry = *reader->GetEntry(0);
        FMemo->setPlainText(ToQString(FormatEntryHeader(entry.GetName(), entry.GetParenthesizedText(), entry.IsClass()) +
                                 std::string(entry.GetBody()) + "}"));
      }
    } else if (type && type->GetIndex() == ftGradientVariant2) {
      FMemo->setPlainText(ToQString(ReadSmallTextFile(path)));
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// ---- views, previews and the status bar

std::string TBrowseForm::ColumnKey(int viewKind, const std::string& suffix) const {
  // Both tables are indexed by the enum values, so their order must follow the enums. Mode index
  // 1, view index 3 and suffix "Sort" give "ColumnOpenParametersSort"; mode 0, view 2 and suffix
  // "1" give "ColumnFolder1". Changing a word here orphans the settings already saved under it.
  static const char* const views[] = {"", "Computer", "Folder", "Parameters", "Gradient", "Formula"};
  static const char* const modes[] = {"", "Open", "Save"};
  return std::string("Column") + modes[std::clamp(FMode, 0, 2)] + views[std::clamp(viewKind, 0, 5)] + suffix;
}

void TBrowseForm::ReadColumnSettings() {
  FColumnsKind = FViewKind;
  const std::vector<TListColumn>& columns = ListColumns(FViewKind);
  TSerializerRef reader = ConfigManager().OpenReader("Browser");
  TStructuredSerializer& settings = *reader;
  for (size_t i = 0; i < columns.size() && static_cast<int>(i) < FList->columnCount(); ++i) {
    const int width = settings.SerializeIntegerValue(ColumnKey(FViewKind, std::to_string(i)), columns[i].Width,
                                                     columns[i].Width);
    // The clamp keeps a column from vanishing or growing out of reach: a stored width of 0 becomes
    // 8, and 5000 becomes 2000.
    FList->header()->resizeSection(static_cast<int>(i), std::clamp(width, 8, 2000));
  }
  // With four columns a stored index of 9 becomes 3. The inner max keeps the upper bound at 0 for
  // a view without columns, since clamp needs bounds that are in order.
  FSortColumn = std::clamp(settings.SerializeIntegerValue(ColumnKey(FViewKind, "Sort"), 0, 0), 0,
                           std::max(static_cast<int>(columns.size()) - 1, 0));
  FSortAscending = SerializeBooleanDefault(settings, ColumnKey(FViewKind, "SortDir"), true, true);
}

// Saves under FColumnsKind, the kind whose settings the header carries, and so must run before the
// columns are changed. Before the first fill that kind is vkNone and nothing is written.
void TBrowseForm::WriteColumnSettings() {
  if (FColumnsKind == vkNone) return;
  const std::vector<TListColumn>& columns = ListColumns(FColumnsKind);
  TSerializerRef writer = ConfigManager().OpenWriter("Browser");
  TStructuredSerializer& settings = *writer;
  for (size_t i = 0; i < columns.size() && static_cast<int>(i) < FList->columnCount(); ++i)
    settings.SerializeIntegerValue(ColumnKey(FColumnsKind, std::to_string(i)),
                                   FList->header()->sectionSize(static_cast<int>(i)), columns[i].Width);
  settings.SerializeIntegerValue(ColumnKey(FColumnsKind, "Sort"), FSortColumn, 0);
  SerializeBooleanDefault(settings, ColumnKey(FColumnsKind, "SortDir"), FSortAscending, true);
  settings.Flush();
}

void TBrowseForm::SortByColumn(int column) {
  FSortAscending = column == FSortColumn ? !FSortAscending : true;
  FSortColumn = column;
  const Qt::SortOrder order = FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
  FList->sortItems(column, order);
  FList->header()->setSortIndicator(column, order);
  // Sorting moves the rows, so the current item is brought back into view.
  if (QTreeWidgetItem* item = FList->currentItem()) FList->scrollToItem(item);
  WriteColumnSettings();
  // The run follows the list's order.
  FPreviews->RestartThumbnails();
}

QWidget* TBrowseForm::ListView() const { return FPreviews->CurrentView(); }

void TBrowseForm::ApplyEntryFont(TObject*) {
  // The text pane shows entries in the font the options set for them, else the application's.
  FMemo->setFont(FontFromSettings(ConfigManager().Browser->EntryFont, QApplication::font(FMemo)));
}

// One file that is not text rules out the whole set, and so does an empty set.
bool TBrowseForm::CanOpenAsText(const std::vector<std::pair<std::string, std::string>>& targets) {
  // A fractal file is binary: the editor has nothing to show.
  for (const auto& [file, entry] : targets)
    if (!BrowseKindOfFile(file).Text) return false;
  return !targets.empty();
}

// The cast is unchecked: the text pane must remain a direct child of a QSplitter. Putting another
// widget between them would break this.
QSplitter* TBrowseForm::PreviewSplitter() const { return static_cast<QSplitter*>(FMemo->parentWidget()); }

int TBrowseForm::ViewStyle() const { return FPreviews->ViewStyle(); }

// Without a filter formulas may be among the files shown, so ratings count as relevant.
bool TBrowseForm::RatesFormulas() const {
  return !FFilter || BrowseKindOf(FFilter).Rated;
}

void TBrowseForm::SetGroupByRating(bool on) {
  // Setting the same value again neither writes the settings nor refreshes.
  if (on == FGroupByRating) return;
  FGroupByRating = on;
  FList->setProperty(GroupByRatingProperty, on);
  {
    // The enclosing block releases the writer before Refresh runs.
    TSerializerRef writer = ConfigManager().OpenWriter("Browser");
    TStructuredSerializer& settings = *writer;
    SerializeBooleanDefault(settings, "GroupByRating", on, true);
    settings.Flush();
  }
  UpdateViewCommands();
  // The tree's order follows on a refresh; the list sorts again.
  Refresh();
}

void TBrowseForm::SetViewStyle(int style) {
  const int old = ViewStyle();
  FPreviews->SetViewStyle(style);
  UpdateViewCommands();
  // The style is read back from FPreviews and compared with the old one, instead of trusting the
  // argument. The view commands are updated before this return, so they are brought in line even
  // when nothing changed.
  if (ViewStyle() == old) return;
  {
    TSerializerRef writer = ConfigManager().OpenWriter("Browser");
    TStructuredSerializer& settings = *writer;
    settings.SerializeIntegerValue("ViewStyleEx", ViewStyle(), 0);
    settings.Flush();
  }
  // Thumbnails replace the icons: to or from them the list is filled again.
  if (!FCreating && (old == vsThumbnails || ViewStyle() == vsThumbnails)) Refresh();
}

// Needs FContainerType to be set; FillEntries calls it only after its null check. Text naming
// neither side, or none at all, yields the container's type.
TFileType* TBrowseForm::EntryType(const TEntryData& entry) const {
  // In a colouring file the entry's "(...)" text tells its side.
  if (FContainerType->RootType()->GetIndex() == ftColoring) {
    const std::string side = LowerAscii(entry.GetParenthesizedText());
    if (side == "outside") return FileTypeList().GetFileType(ftOutsideColoring);
    if (side == "inside") return FileTypeList().GetFileType(ftInsideColoring);
  }
  return FContainerType;
}

// An empty request means that there is nothing to show. A file in a folder is requested by its
// path, a whole-file container by the container's path without an entry name, and an entry by
// container, name and type.
TPreviewRequest TBrowseForm::PreviewRequestFor(QTreeWidgetItem* item) const {
  TPreviewRequest request;
  if (!item) return request;
  const std::string name = ToStdString(item->data(0, NameRole).toString());
  if (FViewKind == vkFolder && item->data(0, KindRole).toInt() == nkFile) {
    // Of whole files only fractal files and MAP palettes show a picture.
    TFileType* type = FileTypeList().FindByExtension(name);
    if (BrowseKindOf(type).WholeFile) request = {JoinPath(FCurrentPath, name), {}, type};
    return request;
  }
  if (FViewKind < vkParameters || !FContainerType) return request;
  if (BrowseKindOf(FContainerType).WholeFile) return {FContainerFile, {}, FContainerType};
  // This is the type index that addEntry stored, so a colouring's side is known here without
  // parsing the entry again.
  TFileType* type = FileTypeList().GetFileType(item->data(0, TypeRole).toInt());
  // Class entries have no preview.
  if (!BrowseKindOf(type).EntryPreview) return request;
  // A colouring for either side shows as the side the dialog asks for.
  if (type->GetIndex() == ftColoring)
    type = FileTypeList().GetFileType(FFilter && FFilter->GetIndex() == ftInsideColoring ? ftInsideColoring
                                                                                          : ftOutsideColoring);
  return {FContainerFile, name, type};
}

void TBrowseForm::UpdateStatusBar() { FStatusBar->Show(*FList, FViewKind == vkFolder, FCurrentPath); }

}  // namespace zv
