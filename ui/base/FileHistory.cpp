/*
 * Keeps the history of opened documents, newest first, fills the File menu's numbered places from
 * it and opens files by their kind. PutFront moves or adds an item at the front and marks it
 * pending. The next document window takes it in RestorePlacement, which links item and document;
 * DetachDocument later stores the window's place and flags in the item and cuts the link. Load and
 * Save pass the list through the configuration. OpenItem and the Open dialog hand files to the
 * same lookup, which asks the file's type and then its parents for an opener.
 */
#include "ui/base/FileHistory.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "foundation/GenUtils.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/Serializers.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "platform/AsciiText.h"
#include "ui/base/Hooks.h"

namespace zv {

namespace {

// One digit numbers each place, HistoryItem1 to HistoryItem9, and serves as its menu shortcut.
constexpr int MenuItems = 9;

bool SameEntry(const std::string& a, const std::string& b) { return LowerAscii(a) == LowerAscii(b); }

// A browser window keeps its place under an item without a file whose entry names the window.
bool IsBrowserItem(const TFileHistoryItem& item) {
  return item.FileName.empty() && StartsWithAscii(item.Entry, "Browser:");
}

// What a menu item can open: a file, an entry of a file, or a browser window.
bool CanOpen(const TFileHistoryItem& item) { return !item.FileName.empty() || IsBrowserItem(item); }

}  // namespace

void TFileHistoryItem::Serialize(TStructuredSerializer& serializer) {
  serializer.SerializeStringValue("FileName", FileName, "", FileName);
  serializer.SerializeStringValue("Entry", Entry, "", Entry);
  serializer.SerializeStringValue("Title", Title, "", Title);
  // -1 stands for no stored flags, and the zero defaults of the place form an empty rectangle,
  // which RestorePlacement refuses to apply.
  Flags = serializer.SerializeIntegerValue("Flags", Flags, -1);
  Left = serializer.SerializeIntegerValue("Left", Left, 0);
  Top = serializer.SerializeIntegerValue("Top", Top, 0);
  Right = serializer.SerializeIntegerValue("Right", Right, 0);
  Bottom = serializer.SerializeIntegerValue("Bottom", Bottom, 0);
}

TFileHistoryManager::TFileHistoryManager() {
  ConfigManager().Add(MakeMethod<&TFileHistoryManager::ConfigurationChanged>(this));
}

TFileHistoryManager::~TFileHistoryManager() {
  ConfigManager().Remove(MakeMethod<&TFileHistoryManager::ConfigurationChanged>(this));
}

void TFileHistoryManager::ConfigurationChanged(TObject*) { Notify(); }

// An item already in the list moves to the front with its title, flags and place, so a reopened
// file can get its old window position back. Untitled documents are not merged; each gets a new
// item.
void TFileHistoryManager::PutFront(const std::string& fileName, const std::string& entry, bool untitled) {
  auto found = FItems.end();
  if (!untitled)
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
      if (!(*it)->Untitled() && (*it)->FileName == fileName && SameEntry((*it)->Entry, entry)) {
        found = it;
        break;
      }
  std::unique_ptr<TFileHistoryItem> item;
  if (found != FItems.end()) {
    item = std::move(*found);
    FItems.erase(found);
  } else {
    item = std::make_unique<TFileHistoryItem>();
    item->FileName = fileName;
    item->Entry = entry;
  }
  // A reused item may still name a document; without the reset RestorePlacement would refuse it to
  // the new window.
  item->Document = nullptr;
  FItems.insert(FItems.begin(), std::move(item));
  while (FItems.size() > MaxItems) FItems.pop_back();
  FFrontPending = true;
  FKeepSize = false;
}

void TFileHistoryManager::AddDocument(const std::string& fileName, const std::string& entry) {
  PutFront(fileName, entry, false);
  Notify();
}

void TFileHistoryManager::AddUntitled() {
  PutFront("", "", true);
  Notify();
}

void TFileHistoryManager::DetachDocument(IDocument& document, std::int32_t flags) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    TFileHistoryItem& item = **it;
    if (item.Document != &document) continue;
    // Erasing invalidates the iterator, so whether this is the front item is settled first.
    const bool front = it == FItems.begin();
    if (item.Untitled()) {
      FItems.erase(it);
      if (front) FFrontPending = false;
      Notify();
      return;
    }
    TDocumentPlace place;
    // A window that is maximized or minimized reports no place, and the item keeps the one stored
    // before.
    if (document.GetNormalPlace(place)) {
      item.Left = place.Left;
      item.Top = place.Top;
      item.Right = place.Right;
      item.Bottom = place.Bottom;
    }
    item.Document = nullptr;
    item.Flags = flags;
    // With its document gone, a front item left pending would be claimed by whichever window asks
    // next.
    if (front) FFrontPending = false;
    return;
  }
}

void TFileHistoryManager::DocumentSaved(IDocument& document, const std::string& fileName, const std::string& entry,
                                        const std::string& title) {
  TFileHistoryItem* item = nullptr;
  for (auto& candidate : FItems)
    if (candidate->Document == &document) item = candidate.get();
  if (!item) return;
  // Saving under an unchanged name and title alters nothing, so the history order stays.
  if (item->FileName == fileName && SameEntry(item->Entry, entry) && SameEntry(item->Title, title)) return;
  // After saving a.zfr as b.zfr, the item of a.zfr stays in the list with the window's place, and
  // b.zfr gets the front. An untitled item is destroyed here, so the pointer item must not be used
  // below.
  DetachDocument(document, -1);
  PutFront(fileName, entry, false);
  FItems.front()->Title = title;
  // The link is made here because the document is already open; with Document set,
  // RestorePlacement does not hand the item to another window.
  FItems.front()->Document = &document;
  Notify();
}

bool TFileHistoryManager::RestorePlacement(IDocument& document) {
  if (!FFrontPending || FItems.empty() || FItems.front()->Document) return false;
  TFileHistoryItem& item = *FItems.front();
  // The link is made even when no usable place is stored, since DetachDocument and DocumentSaved
  // find the item through it.
  item.Document = &document;
  if (item.Left >= item.Right || item.Top >= item.Bottom) return false;
  document.SetPlace({item.Left, item.Top, item.Right, item.Bottom}, FKeepSize);
  return true;
}

void TFileHistoryManager::SetTitle(const std::string& title) {
  if (FItems.empty()) return;
  FItems.front()->Title = title;
  Notify();
}

std::int32_t TFileHistoryManager::GetFlags() const {
  return FFrontPending && !FItems.empty() ? FItems.front()->Flags : -1;
}

void TFileHistoryManager::FillMenu(QMenu* fileMenu) const {
  if (!fileMenu) return;
  std::vector<QAction*> places(MenuItems, nullptr);
  QAction* separator = nullptr;
  for (QAction* action : fileMenu->actions()) {
    const QString name = action->objectName();
    if (name == QLatin1String("HistorySeparator")) separator = action;
    if (name.startsWith(QLatin1String("HistoryItem"))) {
      // "HistoryItem" has 11 letters, so "HistoryItem3" gives 3; a name without a number gives 0
      // and is passed over.
      const int n = name.mid(11).toInt();
      if (n >= 1 && n <= MenuItems) places[static_cast<std::size_t>(n - 1)] = action;
    }
  }
  // A setting of 20 shows at most 9 items, a negative one shows none.
  const int limit = std::clamp(ConfigManager().General->FileHistorySize, 0, MenuItems);
  int shown = 0;
  for (int index = 0; index < Count() && shown < limit; ++index) {
    const TFileHistoryItem& item = Item(index);
    if (item.Untitled() || !CanOpen(item)) continue;
    QAction* action = places[static_cast<std::size_t>(shown)];
    // A place whose action is absent from the menu is still used up, so the number shown keeps
    // matching the action's name.
    ++shown;
    if (!action) continue;
    const std::string folder = AbbreviateFolder(item.FileName);
    std::string caption, hint;
    if (!item.Entry.empty()) {
      caption = item.Title.empty() ? item.Entry : item.Title;
      hint = "Opens '" + caption + "' in '" + folder + "'.";
    } else {
      caption = EllipsizePath(folder, 150);
      hint = "Opens '" + folder + "'.";
    }
    // The caption is inserted last, so a percent sign in it is not taken for a placeholder.
    action->setText(QStringLiteral("&%1 %2").arg(shown).arg(MenuText(caption)));
    action->setStatusTip(QString::fromStdString(hint));
    action->setToolTip(QString::fromStdString(hint));
    // Skipped items make the menu number and the history index differ, so the index is kept with
    // the action.
    action->setData(index);
    action->setVisible(true);
  }
  for (int n = shown; n < MenuItems; ++n)
    if (QAction* action = places[static_cast<std::size_t>(n)]) action->setVisible(false);
  if (separator) separator->setVisible(shown > 0);
}

void TFileHistoryManager::OpenItem(int index) {
  if (index < 0 || index >= Count()) return;
  // Copies, because opening a document can reorder or shorten FItems and leave a reference
  // dangling.
  const std::string fileName = Item(index).FileName;
  const std::string entry = Item(index).Entry;
  if (IsBrowserItem(Item(index))) {
    // A new browser window, which takes the item and its place.
    Hooks().NewBrowserWindow();
    return;
  }
  if (!CanOpen(Item(index))) return;
  if (entry.empty())
    OpenDocumentFile(fileName);
  else
    OpenDocumentEntry(fileName, entry);
}

void TFileHistoryManager::Serialize(TStructuredSerializer& serializer) {
  SerializeItemList(serializer, "Item",
                    {[this] { FItems.clear(); },
                     [this](TStructuredSerializer& item) {
                       // Stored items beyond MaxItems are ignored, which keeps the limit that
                       // PutFront sets.
                       if (FItems.size() >= MaxItems) return;
                       auto added = std::make_unique<TFileHistoryItem>();
                       added->Serialize(item);
                       FItems.push_back(std::move(added));
                     },
                     [this] { return Count(); },
                     [this](TStructuredSerializer& item, std::int32_t index) {
                       FItems.at(static_cast<std::size_t>(index))->Serialize(item);
                     }});
}

void TFileHistoryManager::Load() {
  Serialize(*ConfigManager().OpenReader(Key));
  // The first loaded item was not put there for a window about to open, so the next window must
  // not claim its place.
  FFrontPending = false;
  Notify();
}

void TFileHistoryManager::Save() {
  TSerializerRef writer = ConfigManager().OpenWriter(Key);
  Serialize(*writer);
  (*writer).Flush();
}

TFileHistoryManager& FileHistoryManager() {
  static TFileHistoryManager* manager = [] {
    // Freed never: document windows unsubscribe from it until the very end of the program.
    auto* created = new TFileHistoryManager;
    // This runs while the static is being initialised, so nothing reached from Load may call
    // FileHistoryManager itself.
    created->Load();
    return created;
  }();
  return *manager;
}

namespace {

// Opens a file or an entry of it as its kind's opener says; false where the opener leaves it to the
// parent kind. A history entry of a parameter or gradient file shows the file in the browser.
bool OpenAs(TKindOpener opener, const std::string& fileName, const std::string& entry) {
  const bool whole = entry.empty();
  switch (opener) {
    case TKindOpener::koFractal:
      // An entry cannot be opened as a fractal; false sends OpenByKind on to the parent type.
      if (!whole) return false;
      Hooks().OpenFractalFile(fileName);
      return true;
    case TKindOpener::koParameterSet:
      if (whole) Hooks().BrowseToFile(fileName);
      else Hooks().OpenParameterEntry(fileName, entry);
      return true;
    case TKindOpener::koGradient:
      if (whole) Hooks().BrowseToFile(fileName);
      else Hooks().OpenGradientEntry(fileName, entry);
      return true;
    case TKindOpener::koMapPalette:
      if (!whole) return false;
      Hooks().OpenMapPalette(fileName);
      return true;
    case TKindOpener::koRenderJob:
      if (!whole) return false;
      Hooks().RestoreRenderJob(fileName);
      return true;
    case TKindOpener::koByParent: return false;
  }
  return false;
}

// Whether the file's kind, or one of its parents, opened it. A file of no kind that opens is shown as
// text, an entry of one is taken for a gradient.
bool OpenByKind(const std::string& fileName, const std::string& entry) {
  for (TFileType* type = FileTypeList().FindByExtension(fileName); type; type = type->GetParent())
    if (OpenAs(type->Opener(), fileName, entry)) return true;
  return false;
}

}  // namespace

void OpenDocumentFile(const std::string& fileName) {
  if (!OpenByKind(fileName, {})) Hooks().OpenTextDocument(fileName);
}

void OpenDocumentEntry(const std::string& fileName, const std::string& entry) {
  if (!OpenByKind(fileName, entry)) Hooks().OpenGradientEntry(fileName, entry);
}

namespace {

// "Fractal files (*.zfr)|*.zfr|..." as the dialog's filters, one per pair.
QStringList DialogFilters(const std::string& filter) {
  // "Pictures (*.a;*.b)|*.a;*.b" becomes "Pictures (*.a *.b)", since Qt reads the patterns from
  // the parentheses and separates them by spaces.
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString title = parts[i];
    const int open = title.indexOf(QLatin1String(" ("));
    if (open >= 0) title.truncate(open);
    // As a wildcard "*.*" would miss names without a dot, so it becomes "*".
    filters << QStringLiteral("%1 (%2)").arg(title, patterns == QLatin1String("*.*") ? QStringLiteral("*") : patterns);
  }
  return filters;
}

}  // namespace

void ShowOpenDialog(QWidget* parent) {
  TConfigManager& config = ConfigManager();
  QFileDialog dialog(parent, QStringLiteral("Open"), QString::fromStdString(config.Folder->GetFolder(0)));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setDefaultSuffix(QStringLiteral("zfr"));
  const QStringList filters = DialogFilters(FileTypeList().GetFilter());
  dialog.setNameFilters(filters);
  // The stored index counts from 1, as the filter list's first entry is 1.
  const int index = config.General->OpenFormat;
  if (index >= 1 && index <= filters.size()) dialog.selectNameFilter(filters[index - 1]);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  // A filter that is not in the list gives -1 + 1 = 0, which the range test above rejects at the
  // next opening.
  config.General->OpenFormat = static_cast<std::int32_t>(filters.indexOf(dialog.selectedNameFilter()) + 1);
  if (config.Folder->RememberOpenFolder && !files.isEmpty())
    config.Folder->SetFolder(0, QFileInfo(files.front()).absolutePath().toStdString() + "/");
  for (const QString& file : files) OpenDocumentFile(file.toStdString());
}

}  // namespace zv
