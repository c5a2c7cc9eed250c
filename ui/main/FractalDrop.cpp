#include "ui/main/FractalDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include "document/FracParReaders.h"
#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/controls/AdvDrag.h"
#include "platform/AsciiText.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/base/FractalManager.h"
#include "ui/base/FractalWindow.h"
#include "ui/main/FractalForm.h"

namespace zv {

TFractalDrop::TFractalDrop(TFractalForm& form) : FForm(form) {}

namespace {

// The one local file a drag carries, or empty.
std::string DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  return urls.front().toLocalFile().toStdString();
}

bool IsFractalFileName(const std::string& fileName) {
  return fileName.size() > 4 && SameTextAscii(fileName.substr(fileName.size() - 4), ".zfr");
}

// What a drag from the browser carries for a fractal window: a parameter entry (file and entry), or a
// fractal file (entry empty). The browser's drag object tells through its properties.
bool DroppedBrowseItem(const QMimeData* data, std::string& fileName, std::string& entry) {
  const TAdvDragObject* object = AdvDragObjectOf(data);
  if (!object || !object->property("browseSource").isValid()) return false;
  const QStringList names = object->property("browseNames").toStringList();
  if (names.size() != 1) return false;
  const std::string source = object->property("browseSource").toString().toStdString();
  const std::string name = names.front().toStdString();
  if (!object->property("browseEntries").toBool()) {
    fileName = JoinPath(source, name);
    entry.clear();
    return IsFractalFileName(fileName);
  }
  fileName = source;
  entry = IsFractalFileName(source) ? std::string() : name;
  const TFileType* type = FileTypeList().FindByExtension(source);
  return entry.empty() || (type && type->GetKind() == TFileTypeIndex::ftParameter);
}

// Parameter text a drag carries (from another program's text drag), or empty.
std::string DroppedParameterText(const QMimeData* data) {
  if (!data || data->hasUrls() || !data->hasText()) return {};
  const std::string text = data->text().toStdString();
  return ClassifyClipboardText(text) == ckFractal ? text : std::string();
}

// Layers a drag carries (the Fractal Properties window's layer list), or empty.
std::string DroppedLayerText(const QMimeData* data) {
  if (!data || data->hasUrls() || !data->hasText()) return {};
  const std::string text = data->text().toStdString();
  return ClassifyClipboardText(text) == ckLayer ? text : std::string();
}

// Layers dragged out of the Fractal Properties window come from the active window's document: another
// window takes them, the window they come from does not.
bool LayersFromAnotherWindow(const QMimeData* data, TFractalForm& form) {
  if (!data->hasFormat(QString::fromLatin1(LayerDragFormat))) return true;
  const IFractalWindow* active = FractalManager().Active();
  return active && active != static_cast<IFractalWindow*>(&form);
}

}  // namespace

bool TFractalDrop::DragEnter(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  std::string file, entry;
  const bool accepted = IsFractalFileName(DroppedFile(data)) || !DroppedParameterText(data).empty() ||
                        DroppedBrowseItem(data, file, entry) ||
                        (!DroppedLayerText(data).empty() && LayersFromAnotherWindow(data, FForm));
  if (accepted != FHighlight) {
    FHighlight = accepted;
    FForm.FDisplay->update();
  }
  return accepted;
}

void TFractalDrop::DragLeave() {
  if (!FHighlight) return;
  FHighlight = false;
  FForm.FDisplay->update();
}

void TFractalDrop::Drop(QDropEvent* event) {
  DragLeave();
  const QMimeData* data = event->mimeData();
  std::string file, entry;
  if (DroppedBrowseItem(data, file, entry)) return entry.empty() ? DropFractalFile(file) : DropParameterEntry(file, entry);
  const std::string fileName = DroppedFile(data);
  if (IsFractalFileName(fileName)) return DropFractalFile(fileName);
  const std::string text = DroppedParameterText(data);
  if (!text.empty()) return DropParameterText(text);
  if (const std::string layers = DroppedLayerText(data); !layers.empty() && LayersFromAnotherWindow(data, FForm)) {
    // A dropped layer is added, whatever is selected (a Paste outside animate mode fills the
    // selected layers instead).
    const bool fromWindow = data->hasFormat(QString::fromLatin1(LayerDragFormat));
    auto reader = TInteractiveParReader::CreateFromText(layers);
    reader->SetValueOnly(false);
    InsideFractalUpdate(*FForm.FDocument, fromWindow ? "Drag Layers" : "Paste Layers",
                        [&] { FForm.FDocument->PasteLayers(*reader); });
    reader->ShowWarnings();
    // The window that took them becomes the one the tool windows show.
    if (fromWindow) ActivateFractalWindow(&FForm);
  }
}

void TFractalDrop::DropFractalFile(const std::string& fileName) {
  if (TFractalForm* shown = TFractalForm::FindFractalWindowByFile(fileName)) {
    AdvMessageDlg("This document is already open:\n" + fileName + ".", mtWarning, MsgDlgButtons({mbOK}), 0);
    ActivateFractalWindow(shown);
    return;
  }
  FileHistoryManager().DetachDocument(FForm, -1);
  try {
    FForm.FDocument->LoadFromFile(fileName);
  } catch (...) {
    FForm.FFractalFileName.clear();
    FForm.SetParameterSet({}, {});
    FForm.FDocument->SetModified(true);
    throw;
  }
  FileHistoryManager().AddDocument(fileName, {});
  FileHistoryManager().RestorePlacement(FForm);
  FForm.FFractalFileName = fileName;
  FForm.SetParameterSet({}, {});
  FForm.UpdateCaption();
}

void TFractalDrop::DropParameterEntry(const std::string& fileName, const std::string& entry) {
  // The window that shows the entry itself takes it again, as a step to undo; another one warns.
  if (TFractalForm* shown = TFractalForm::FindFractalWindowByEntry(fileName, entry); shown && shown != &FForm) {
    AdvMessageDlg("This document is already open:\n" + EntryDescription(fileName, entry), mtWarning,
                  MsgDlgButtons({mbOK}), 0);
    ActivateFractalWindow(shown);
    return;
  }
  auto reader = TInteractiveParReader::CreateFromFile(fileName, entry);
  FileHistoryManager().DetachDocument(FForm, -1);
  LoadIntoDocument(*FForm.FDocument, *reader, "Paste", true);
  FileHistoryManager().AddDocument(fileName, entry);
  FileHistoryManager().SetTitle(FForm.FDocument->GetTitle());
  FileHistoryManager().RestorePlacement(FForm);
  FForm.FFractalFileName.clear();
  FForm.SetParameterSet(fileName, entry);
  FForm.UpdateCaption();
}

void TFractalDrop::DropParameterText(const std::string& text) {
  auto reader = TInteractiveParReader::CreateFromText(text);
  FileHistoryManager().DetachDocument(FForm, -1);
  LoadIntoDocument(*FForm.FDocument, *reader, "Paste", true);
  FileHistoryManager().AddUntitled();
  FileHistoryManager().SetTitle(FForm.FDocument->GetTitle());
  FileHistoryManager().RestorePlacement(FForm);
  FForm.FFractalFileName.clear();
  FForm.SetParameterSet({}, {});
  FForm.UpdateCaption();
}

}  // namespace zv
