#include "ui/browser/FileOperations.h"

#include <QGuiApplication>
#include <QStringList>
#include <QVariant>

#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/controls/Commands.h"
#include "ui/base/ClipboardManager.h"

namespace zv {

// ---- clipboard

namespace {

// The entries this program last copied, as the clipboard got them, and the file they came from: pasted
// into that file while the clipboard still holds them, they become copies. (The clipboard's text names
// no file, and entries that were cut have left theirs.)
struct TCopiedEntries {
  std::string Text;
  std::string SourceFile;
};

TCopiedEntries& CopiedEntries() {
  static TCopiedEntries copied;
  return copied;
}

}  // namespace

TBrowseClipboard::TBrowseClipboard(std::function<void()> onChange) : FOnChange(std::move(onChange)) {
  ClipboardManager().Add(MakeMethod<&TBrowseClipboard::ClipboardChanged>(this));
  Refresh();
}

TBrowseClipboard::~TBrowseClipboard() {
  ClipboardManager().Remove(MakeMethod<&TBrowseClipboard::ClipboardChanged>(this));
}

TClipboardKind TBrowseClipboard::Kind() const { return ClipboardManager().Kind(); }

void TBrowseClipboard::Refresh() {
  FFiles = {};
  if (ClipboardManager().Kind() != ckFiles) return;
  try {
    FFiles = ParseFilesClipboard(ClipboardManager().GetText());
  } catch (const Exception&) {
    // The clipboard emptied meanwhile: no files.
  }
}

void TBrowseClipboard::ClipboardChanged(TObject*) {
  Refresh();
  if (FOnChange) FOnChange();
}

void TBrowseClipboard::CopyFiles(const std::string& container, const std::vector<std::string>& items, bool cut) {
  if (items.empty()) return;
  ClipboardManager().SetText(FilesClipboardText({container, items, cut}), ckFiles);
}

void TBrowseClipboard::CopyEntries(const std::string& containerFile, const std::vector<std::string>& names, bool cut) {
  if (names.empty()) return;
  TClipboardKind kind = ckNone;
  const std::string text = EntriesToClipboard(containerFile, names, cut, kind);
  ClipboardManager().SetText(text, kind);
  CopiedEntries() = {ClipboardManager().GetText(), cut ? std::string() : containerFile};
}

bool TBrowseClipboard::PasteFiles(const std::string& targetFolder, IOperationQuestions& questions) {
  // The clipboard as it is now: another program may have changed it since the last notification.
  Refresh();
  if (FFiles.IsEmpty()) return false;
  const TFilesClipboard files = FFiles;
  const TFileChangesHeld held;
  const bool done = zv::PasteFiles(files, targetFolder, questions);
  // Cut items are moved once; their names on the clipboard name nothing any more.
  if (done && files.Cut) ClipboardManager().Clear();
  return done;
}

bool TBrowseClipboard::PasteEntries(const std::string& targetFile, const TFileType* entriesType,
                                    IOperationQuestions& questions) {
  if (!IsEntriesClipboardKind(ClipboardManager().Kind())) return false;
  const std::string text = ClipboardManager().GetText();
  const TCopiedEntries& copied = CopiedEntries();
  return PasteEntriesFromText(text, targetFile, entriesType, questions, text == copied.Text ? copied.SourceFile : std::string());
}

// ---- drags

TBrowseDragObject::TBrowseDragObject(TBrowseDragData data) : FData(std::move(data)) {
  QStringList names;
  for (const std::string& name : FData.Names) names << QString::fromStdString(name);
  setProperty("browseSource", QString::fromStdString(FData.SourcePath));
  setProperty("browseNames", names);
  setProperty("browseFileType", KindNumber(FData.FileType));
  setProperty("browseReadOnly", FData.ReadOnly);
  setProperty("browseEntries", FData.Entries);
}

Qt::DropAction TBrowseDragObject::ActionOver(const QWidget* target, Qt::DropAction proposed) const {
  if (!target || !target->property(BrowserTargetProperty).toBool()) return proposed;
  return FData.ReadOnly || DropCopyKeyHeld() ? Qt::CopyAction : Qt::MoveAction;
}

bool DropCopyKeyHeld() { return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier); }

TBrowseDragObject* BrowseDragObjectOf(QObject* source) { return qobject_cast<TBrowseDragObject*>(source); }

// ---- running an operation

bool RunBrowseOperation(const std::function<void()>& operation) {
  bool done = false;
  RunCommand([&] {
    const TWaitCursor wait;
    const TFileChangesHeld held;
    operation();
    done = true;
  });
  return done;
}

}  // namespace zv
