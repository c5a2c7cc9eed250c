// The gradient editor's files: the clipboard, replacing, loading and saving the gradient, duplicates,
// drops onto the curves, and the openers of gradient windows.
#include "ui/gradient/GradientForm.h"

#include <QMdiArea>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>

#include "document/FracParReaders.h"
#include "document/InteractiveFractal.h"
#include "engine/FracLayer.h"
#include "foundation/GenUtils.h"
#include "foundation/anim/AnimController.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvDrag.h"
#include "platform/AsciiText.h"
#include "platform/FileIdentity.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/base/FractalManager.h"
#include "ui/base/Hooks.h"
#include "ui/base/MainWindow.h"
#include "ui/gradient/core/GradientUpdate.h"

namespace zv {

namespace {

// A window joins the main window (when there is one) and comes to the front.
void ShowGradientWindow(TGradientForm* form) {
  if (IMainWindow* main = MainWindow()) {
    // Just a window that has not joined yet is sized and placed; one that is already open keeps
    // its place and is brought forward.
    if (!form->mdiArea()) {
      main->AddDocument(form);
      const QSize area = main->ClientArea()->size();
      const TGradientConfiguration& settings = *ConfigManager().Gradient;
      // Fits the stored size into the client area: 900 by 700 in an area of 800 by 600 becomes 800
      // by 600. The placement restored next may replace it.
      form->resize(std::min(settings.Width, area.width()), std::min(settings.Height, area.height()));
      FileHistoryManager().RestorePlacement(*form);
    }
    main->FrameWidget()->show();
  }
  form->show();
  if (form->isMinimized()) form->showNormal();
  if (QMdiArea* area = form->mdiArea()) area->setActiveSubWindow(form);
  form->raise();
}

}  // namespace

// ---- clipboard and files

namespace {

// The written parameters as the text of one entry named after the title, as readers of entries take it.
std::string AsEntryText(TParWriter& writer, const std::string& title) {
  // The writer is finished and then set back to its start, because AppendEntry reads from it like
  // any other source.
  writer.Finish();
  TEntryWriter entries;
  writer.SetPosition(0);
  entries.AppendEntry(writer, TitleToIdentifier(title), false, ecPlain, {});
  return entries.GetText();
}

}  // namespace

void TGradientForm::CopyToClipboard(bool withColor, bool withOpacity) {
  if (!FGradient) return;
  const std::string title = FBelongsToFractal ? windowTitle().toStdString() : FGradient->GetTitle();
  TParWriter writer;
  // Outside animation mode the writer is set to values only. PasteItemClick sets its reader by the
  // same rule, and the two should stay alike.
  if (FFractal) writer.SetValueOnly(!FFractal->Document().GetAnimationController().GetAnimationMode());
  FGradient->WriteToPar(writer, gwTitle | gwCommentLines | (withColor ? gwColor : 0) | (withOpacity ? gwOpacity : 0),
                        &title);
  ClipboardManager().SetText(AsEntryText(writer, title), ckGradient);
}

// For replacing the gradient of an independent window; a fractal's window does not change its
// document by that.
void TGradientForm::LeaveHistory() {
  if (FBelongsToFractal) return;
  FileHistoryManager().DetachDocument(*this, BarStates());
}

void TGradientForm::PasteItemClick() {
  if (!FGradient || ClipboardManager().Kind() != ckGradient) return;
  if (!FBelongsToFractal) {
    FileHistoryManager().DetachDocument(*this, -1);
    // The pasted gradient no longer stands for the file's entry. With the names empty, the next
    // save asks where to put it instead of overwriting that entry.
    FFileName.clear();
    FEntryName.clear();
  }
  auto reader = TCollectionParReader::CreateFromText(ClipboardManager().GetText());
  if (FFractal) reader->SetValueOnly(!FFractal->Document().GetAnimationController().GetAnimationMode());
  // The read and the switch to the opacity list share one update named "Paste". The switch is
  // needed because the text read may have made the colour list active.
  InsideGradientUpdate(*FGradient, std::string("Paste"), [&] {
    FGradient->ReadFromPar(*reader, grEntryComments);
    if (FOpacityOnly) FGradient->OpacityNodes().SetActive(true);
  });
  if (!FBelongsToFractal) {
    FileHistoryManager().AddUntitled();
    // Comes after the read, since the title is taken from the pasted gradient.
    FileHistoryManager().SetTitle(FGradient->GetTitle());
    FileHistoryManager().RestorePlacement(*this);
  }
}

void TGradientForm::ReplaceFrom(const std::string& fileName, const std::string& entryName) {
  // One entry may be open in one window, or two windows would save over each other. A palette has
  // no entry name and skips the check, and this window itself may load its own entry again.
  for (TGradientForm* other : GradientForms())
    if (other != this && !entryName.empty() && SameFile(other->FFileName, fileName) &&
        SameTextAscii(other->FEntryName, entryName)) {
      AdvMessageDlg("This document is already open:\r'" + entryName + "' in '" + fileName + "'.", mtWarning,
                    MsgDlgButtons({mbOK}), 0);
      return;
    }
  if (!FGradient) return;
  const bool palette = SameTextAscii(std::filesystem::path(fileName).extension().string(), ".map");
  // Leaves the old document before anything of it is replaced, while the window still shows its
  // bars.
  LeaveHistory();
  InsideGradientUpdate(*FGradient, std::string("Replace"), [&] {
    if (palette) {
      FGradient->LoadMapPalette(fileName);
    } else {
      auto reader = TCollectionParReader::CreateFromFile(fileName, entryName);
      // An entry starts afresh, without history and unmodified. The palette branch passes no such
      // flags.
      FGradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
    }
    if (FOpacityOnly) FGradient->OpacityNodes().SetActive(true);
  });
  if (FBelongsToFractal) return;
  if (palette) {
    FileHistoryManager().AddUntitled();
    // A palette is a source and not a place to save to, so the window becomes untitled and a save
    // asks for a file.
    FFileName.clear();
    FEntryName.clear();
  } else {
    FileHistoryManager().AddDocument(fileName, entryName);
    FileHistoryManager().SetTitle(FGradient->GetTitle());
    FFileName = fileName;
    FEntryName = entryName;
  }
  FileHistoryManager().RestorePlacement(*this);
  UpdateControls();
}

// Needs a gradient to be set already. The names are taken over after the read, so if that throws,
// the window still names its former entry.
void TGradientForm::LoadEntry(const std::string& fileName, const std::string& entryName) {
  auto reader = TCollectionParReader::CreateFromFile(fileName, entryName);
  FGradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
  FFileName = fileName;
  FEntryName = entryName;
}

// False means nothing was saved, either for want of a gradient or because the file dialog was
// cancelled; closeEvent then keeps the window open.
bool TGradientForm::SaveDocument(int flags) {
  if (!FGradient) return false;
  std::string title = FGradient->GetTitle();
  // An untitled layer gradient is named after its fractal and layer, for example "Spiral, Layer
  // 1".
  if (FBelongsToFractal && title.empty() && FFractal) {
    TLayer* layer = FFractal->CurrentLayer();
    title = FFractal->Document().GetTitle() + ", " + (layer ? layer->GetCaption() : std::string());
  }
  std::string fileName = FFileName, entry = FEntryName;
  bool saveColor = true, saveOpacity = true;
  if (fileName.empty() || entry.empty() || (flags & sfSaveAs)) {
    // Suggests an entry name made from the title; the dialog may change the file, entry and title
    // and leave out colour or opacity.
    if (entry.empty()) entry = TitleToIdentifier(title);
    if (!Hooks().BrowseForSaveGradient(fileName, entry, title, saveColor, saveOpacity, this)) return false;
  }
  // Compares with the whole mask, as a plain test would also be true if just some of its bits were
  // set.
  const bool copy = (flags & sfSaveCopy) == sfSaveCopy;
  TParWriter writer;
  FGradient->WriteToPar(writer,
                        gwTitle | gwCommentLines | (saveColor ? gwColor : 0) | (saveOpacity ? gwOpacity : 0) |
                            (copy ? 0 : gwMarkUnmodified),
                        &title);
  writer.Finish();
  {
    // The block ends the file handle's life before the window takes on the new names.
    TEntryFileHandle file = FileManager().OpenFile(fileName, true);
    // The entry name comes back from the file and may differ from the one asked for, so the
    // returned one is kept.
    entry = file->ReplaceTitledEntries(writer, title, entry, ecPlain);
  }
  // A saved copy leaves the window on its original document, with its title, names and modified
  // state as they were.
  if (!copy) {
    FGradient->SetTitle(title);
    FGradient->SetModified(false);
    if (!FBelongsToFractal) {
      FFileName = fileName;
      FEntryName = entry;
      FileHistoryManager().DocumentSaved(*this, fileName, entry, title);
    }
  }
  UpdateControls();
  return true;
}

void TGradientForm::Duplicate() {
  if (!FGradient) return;
  const std::string title =
      FBelongsToFractal ? MakeUniqueCaption("Gradient") : MakeCopyName(FGradient->GetTitle());
  TParWriter writer;
  // Copies by writing the gradient out and reading it back, so the two share nothing. The active
  // list and the selection are written too, and the result is an independent window even when the
  // source belongs to a fractal.
  FGradient->WriteToPar(writer, gwColor | gwOpacity | gwActive | gwTitle | gwSelected, &title);
  auto gradient = std::make_unique<TGradient>();
  auto reader = TParReader::CreateFromText(AsEntryText(writer, title));
  gradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
  FileHistoryManager().AddUntitled();
  ShowGradientWindow(CreateForGradient(std::move(gradient)));
}

// ---- drops

bool TGradientForm::DroppedGradient(const QMimeData* data, std::string& fileName, std::string& entryName) {
  // Other drags lack the browseSource property and are turned away. Of several dragged names the
  // first one counts.
  const TAdvDragObject* object = AdvDragObjectOf(data);
  if (!object || !object->property("browseSource").isValid()) return false;
  const QStringList names = object->property("browseNames").toStringList();
  TFileType* type = FileTypeList().FindFileType(object->property("browseFileType").toInt());
  if (names.isEmpty() || !type || type->RootType()->GetKind() != TFileTypeIndex::ftGradient) return false;
  const std::string source = object->property("browseSource").toString().toStdString();
  const std::string first = names.front().toStdString();
  // The source is then the gradient file and the name an entry in it. Otherwise the source is a
  // folder and the name a file there, which must be a .map palette.
  if (object->property("browseEntries").toBool()) {
    fileName = source;
    entryName = first;
    return true;
  }
  if (!SameTextAscii(std::filesystem::path(first).extension().string(), ".map")) return false;
  fileName = JoinPath(source, first);
  entryName.clear();
  return true;
}

void TGradientForm::DropOnCurve(const QMimeData* data) {
  std::string fileName, entryName;
  if (DroppedGradient(data, fileName, entryName)) ReplaceFrom(fileName, entryName);
}

// ---- the openers

namespace {

TGradientForm* NewGradientWindow() {
  FileHistoryManager().AddUntitled();
  auto gradient = std::make_unique<TGradient>();
  gradient->SetTitle(MakeUniqueCaption("Gradient"));
  // Setting the title counts as a change, so the flag and the history are reset after it. A new
  // window can then be closed without a question and has nothing to undo.
  gradient->SetModified(false);
  gradient->History().KeepCurrentOnly();
  TGradientForm* form = TGradientForm::CreateForGradient(std::move(gradient));
  ShowGradientWindow(form);
  return form;
}

TGradientForm* OpenGradientEntry(const std::string& fileName, const std::string& entry) {
  for (TGradientForm* form : TGradientForm::GradientForms()) {
    // Fractal windows are skipped, since they do not stand for a file entry. A match ends the
    // search: Yes reloads the entry, No keeps the edits, and both bring the window forward.
    if (form->BelongsToFractal() || !SameFile(form->FileName(), fileName) || !SameTextAscii(form->EntryName(), entry))
      continue;
    if (AdvMessageDlg("This document is already open:\r'" + entry + "' in '" + fileName + "'.\r\r" +
                          "Do you want to revert to the previously saved version?",
                      mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes) {
      FileHistoryManager().DetachDocument(*form, -1);
      form->LoadEntry(fileName, entry);
      FileHistoryManager().AddDocument(fileName, entry);
      FileHistoryManager().SetTitle(form->Gradient()->GetTitle());
      FileHistoryManager().RestorePlacement(*form);
      form->UpdateControls();
    }
    ShowGradientWindow(form);
    return form;
  }
  auto gradient = std::make_unique<TGradient>();
  {
    // Read before the history or a window is touched, so an entry that throws on reading leaves
    // neither behind.
    auto reader = TCollectionParReader::CreateFromFile(fileName, entry);
    gradient->ReadFromPar(*reader, grEntryComments | grClearHistory | grMarkUnmodified);
  }
  FileHistoryManager().AddDocument(fileName, entry);
  FileHistoryManager().SetTitle(gradient->GetTitle());
  TGradientForm* form = TGradientForm::CreateForGradient(std::move(gradient));
  // CreateForGradient knows nothing of files; this second read also gives the window its file and
  // entry names, which saving and the check for open entries need.
  form->LoadEntry(fileName, entry);
  ShowGradientWindow(form);
  return form;
}

TGradientForm* OpenMapPalette(const std::string& fileName) {
  auto gradient = std::make_unique<TGradient>();
  gradient->LoadMapPalette(fileName);
  gradient->History().KeepCurrentOnly();
  gradient->SetModified(false);
  // Before the window is made, because its constructor reads the bar states from the current
  // history document.
  FileHistoryManager().AddUntitled();
  TGradientForm* form = TGradientForm::CreateForGradient(std::move(gradient));
  ShowGradientWindow(form);
  return form;
}

}  // namespace

void InstallGradientForms() {
  Hooks().NewGradientWindow.Install([] { NewGradientWindow(); });
  Hooks().OpenGradientEntry.Install(
      [](const std::string& fileName, const std::string& entry) { OpenGradientEntry(fileName, entry); });
  Hooks().OpenMapPalette.Install([](const std::string& fileName) { OpenMapPalette(fileName); });
  Hooks().ShowGradient.Install([](IFractalWindow& fractal) {
    // A fractal window has one gradient window at a time, so an existing one is shown again rather
    // than a second one made.
    TGradientForm* form = TGradientForm::FindForFractal(fractal);
    if (!form) form = TGradientForm::CreateForFractal(fractal);
    ShowGradientWindow(form);
  });
}

}  // namespace zv
