// Parameter sets and the fractal window: opening them into windows, new windows, the start-up action,
// and the commands that copy, paste and save parameter text.
#include <QMdiArea>

#include "document/FracParReaders.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracProgress.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "platform/Exception.h"
#include "ui/base/ClipboardManager.h"
#include "ui/base/FileHistory.h"
#include "ui/base/Hooks.h"
#include "ui/main/FractalDrop.h"
#include "ui/main/FractalForm.h"
#include "ui/main/MainForm.h"

namespace zv {

namespace {

// Parameter texts longer than this are compressed when the setting asks for it.
constexpr size_t CompressAbove = 2048;

// Runs before any parameters or formula are loaded, so these values are the starting point that a
// load may replace.
void ApplyDefaultImageSettings(TCustomFractal& document) {
  const TFractalConfiguration& settings = *ConfigManager().Fractal;
  document.SetImageSize(settings.DefaultWidth, settings.DefaultHeight);
  document.Resolution().SetValue(settings.DefaultResolution);
  document.Gamma().SetValue(settings.DefaultGamma);
}

}  // namespace

// Replaces the document's contents with the reader's parameter set. An exception passes through to
// the caller and may leave the document partly loaded; OpenParameterSet deals with that for an
// open window.
void LoadIntoDocument(TInteractiveFractal& document, TInteractiveParReader& reader, const std::string& caption,
                      bool creditsOff) {
  const bool tracking = document.GetCreditTracking();
  if (creditsOff) document.SetCreditTracking(false);
  // Puts credit tracking back on every way out, also when the load throws.
  struct TRestoreTracking {
    TInteractiveFractal& Document;
    bool Tracking;
    ~TRestoreTracking() { Document.SetCreditTracking(Tracking); }
  } restore{document, tracking};
  InsideFractalUpdate(document, caption, [&] {
    // The defaults must come first; after the load they would overwrite what the parameter set
    // supplied.
    ApplyDefaultImageSettings(document);
    document.LoadFromParReader(reader, ParameterLoadFlags(),
                               [](int32_t percent) { ProgressManager().SetProgress(percent); });
  });
  // Shown once the update is finished, and not at all when the load throws.
  reader.ShowWarnings();
}

// Works without a main window or an MDI area too; the form is then simply shown.
void ActivateFractalWindow(TFractalForm* form) {
  if (TMainForm* main = MainForm()) {
    main->show();
    if (QMdiArea* area = form->mdiArea()) area->setActiveSubWindow(form);
  }
  form->show();
  // Only a minimized window is restored, so a maximized one keeps its size.
  if (form->isMinimized()) form->showNormal();
}

namespace {

// Any answer but Yes, closing the box included, counts as no.
bool AskRevert(const std::string& what) {
  return AdvMessageDlg("This document is already open:\n" + what + "\n\nDo you want to revert to the previously saved version?",
                       mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) == mrYes;
}

}  // namespace

std::string EntryDescription(const std::string& fileName, const std::string& entry) {
  return "'" + entry + "' in '" + fileName + "'.";
}

// The document's parameter text as an entry named after its title.
std::string FractalParameterEntryText(TInteractiveFractal& document, uint8_t saveFlags, std::string& name) {
  TParWriter writer;
  // Outside Animate mode only values are written.
  writer.SetValueOnly(!document.GetAnimationController().GetAnimationMode());
  document.SaveToParWriter(writer, saveFlags);
  name = TitleToIdentifier(document.GetTitle());
  // The limit is measured on the plain text: 2048 characters stay plain, 2049 are compressed if
  // the setting is on. The name is handed back to the caller in both cases.
  const std::string plain = writer.GetEntryText(name, false);
  if (ConfigManager().Fractal->CompressParameters && plain.size() > CompressAbove) return writer.GetEntryText(name, true);
  return plain;
}

// Each setting that is on contributes its bit. With only size and gamma on, the result is
// lfImageSize | lfGamma.
uint8_t ParameterLoadFlags() {
  const TFractalConfiguration& settings = *ConfigManager().Fractal;
  return (settings.UseParameterSize ? lfImageSize : 0) | (settings.UseParameterResolution ? lfResolution : 0) |
         (settings.UseParameterGamma ? lfGamma : 0) | (settings.UseParameterAspect ? lfFitAspect : 0);
}

// Opens the entry in a new window, or reverts the window that already shows it if the user agrees.
// With opUntitled the entry isn't recorded as the window's own.
TFractalForm* OpenParameterSet(const std::string& fileName, const std::string& entry, int flags) {
  TFractalForm* form = TFractalForm::FindFractalWindowByEntry(fileName, entry);
  if (form && !AskRevert(EntryDescription(fileName, entry))) {
    ActivateFractalWindow(form);
    return form;
  }
  std::unique_ptr<TInteractiveFractal> made;
  // A new document is owned here until its window takes it over, so a failed load frees it and no
  // window appears.
  if (!form) made = std::make_unique<TInteractiveFractal>();
  TInteractiveFractal& document = form ? form->Document() : *made;
  TProgressTask task("Opening parameter set");
  // Made outside the try block: if the file or entry can't be read, an open window hasn't been
  // touched yet and keeps its entry.
  auto reader = TInteractiveParReader::CreateFromFile(fileName, entry);
  try {
    LoadIntoDocument(document, *reader, "Open Parameters", false);
  } catch (...) {
    if (form) {
      // The mixture a failed load leaves is no longer that entry: the next Save asks for a name.
      form->SetParameterSet({}, {});
      document.SetModified(true);
    }
    throw;
  }
  if (form) FileHistoryManager().DetachDocument(*form, -1);
  // The history gets its title before opUntitled replaces it, so it records the title from the
  // file and not the made-up one.
  FileHistoryManager().AddDocument(fileName, entry);
  FileHistoryManager().KeepSize();
  FileHistoryManager().SetTitle(document.GetTitle());
  if (flags & opUntitled) document.SetTitle(MakeUniqueCaption("Fractal"));
  if (form) {
    FileHistoryManager().RestorePlacement(*form);
    ActivateFractalWindow(form);
  } else {
    form = new TFractalForm(std::move(made));
    ShowFractalWindow(form);
  }
  if (!(flags & opUntitled)) form->SetParameterSet(fileName, entry);
  return form;
}

TFractalForm* OpenParameterEntry(const std::string& fileName, const std::string& entry) {
  return OpenParameterSet(fileName, entry, 0);
}

// Untitled, so that the window isn't tied to the entry that serves as the default.
TFractalForm* OpenDefaultParameterSet() {
  const TFractalConfiguration& settings = *ConfigManager().Fractal;
  return OpenParameterSet(settings.DefaultFile, settings.DefaultEntry, opUntitled);
}

TFractalForm* CreateNewFractalWindow(const std::string& formulaFile, const std::string& formulaEntry) {
  auto document = std::make_unique<TInteractiveFractal>();
  InsideFractalUpdate(*document, "New Fractal", [&] {
    document->SetTitle(MakeUniqueCaption("Fractal"));
    ApplyDefaultImageSettings(*document);
    // An empty file name skips this and keeps the default formula.
    if (!formulaFile.empty()) {
      // A formula that does not open leaves the built-in default.
      try {
        if (auto* layer = dynamic_cast<TLayer*>(document->GetActiveEngine())) {
          layer->GetFormula().OpenFormula(formulaFile, formulaEntry);
          // Reached only when the formula has opened; it resets the location for the new formula.
          layer->ResetLocation();
        }
      } catch (const std::exception&) {
      }
    }
  });
  auto* form = new TFractalForm(std::move(document));
  ShowFractalWindow(form);
  return form;
}

// Null doesn't mean that no window opened: the default parameter set also returns null. Only the
// path through the formula browser returns the window.
TFractalForm* NewFractalWindow() {
  if (ConfigManager().Fractal->NewAction != 0) {
    OpenDefaultParameterSet();
    return nullptr;
  }
  std::string fileName, entry;
  if (!Hooks().BrowseForEntry(TFileTypeIndex::ftFormula, fileName, entry, "New Fractal", {})) return nullptr;
  // Comes after the browser, so a cancelled choice adds nothing to the history.
  FileHistoryManager().AddUntitled();
  return CreateNewFractalWindow(fileName, entry);
}

// 1 makes a new fractal, 2 asks for a parameter set, 3 opens the default one; other values open
// nothing. Cancelling the browser in case 2 also leaves things as they are.
void RunStartupAction() {
  switch (ConfigManager().General->StartupAction) {
    case 1:
      NewFractalWindow();
      break;
    case 2: {
      std::string fileName, entry;
      if (Hooks().BrowseForEntry(TFileTypeIndex::ftParameter, fileName, entry, "Open Parameters", {}))
        OpenParameterEntry(fileName, entry);
      break;
    }
    case 3:
      OpenDefaultParameterSet();
      break;
    default:
      break;
  }
}

// The lambdas drop the returned windows, so callers of the hooks don't see them.
void InstallParameterSetOpeners() {
  Hooks().OpenParameterEntry.Install(
      [](const std::string& fileName, const std::string& entry) { OpenParameterEntry(fileName, entry); });
  Hooks().NewFractalWindow.Install([] { NewFractalWindow(); });
  Hooks().StartupAction.Install([] { RunStartupAction(); });
}

// ---- copy and paste

void TFractalForm::CopyItemClick() {
  std::string name;
  ClipboardManager().SetText(FractalParameterEntryText(*FDocument, sfFileNamesOnly, name), ckFractal);
}

void TFractalForm::CopyFormulasItemClick() {
  const bool compress = ConfigManager().Fractal->CompressParameters;
  TParWriter writer;
  writer.SetValueOnly(!FDocument->GetAnimationController().GetAnimationMode());
  FDocument->SaveToParWriter(writer, sfFileNamesOnly);
  TEntryWriter entries;
  // Writing leaves the position behind the text; it goes back to the start so that AppendEntry
  // gets the whole entry.
  writer.SetPosition(0);
  // The setting alone decides on compression here; the size limit of CopyItemClick isn't applied.
  entries.AppendEntry(writer, TitleToIdentifier(FDocument->GetTitle()), false, compress ? ecCompressed : ecPlain, {});
  SaveFractalFormulas(*FDocument, entries, compress);
  ClipboardManager().SetText(entries.GetText(), ckFractal);
}

void TFractalForm::PasteItemClick() {
  // Other clipboard contents are ignored without a message.
  if (ClipboardManager().Kind() != ckFractal) return;
  TProgressTask task("Pasting parameter set");
  FDrop->DropParameterText(ClipboardManager().GetText());
}

// ---- save parameters

void TFractalForm::SaveParametersItemClick() {
  // The dialog works on copies, so cancelling leaves the title and the entry names unchanged.
  std::string fileName = FParameterFile, entry = FParameterEntry, title = FDocument->GetTitle();
  bool withFormulas = false;
  if (!Hooks().BrowseForSaveParameters(fileName, entry, title, withFormulas, this)) return;
  SaveParameters(fileName, entry, title, withFormulas);
}

void TFractalForm::SaveParameters(const std::string& fileName, const std::string& entry, const std::string& title,
                                  bool withFormulas) {
  const bool compress = ConfigManager().Fractal->CompressParameters;
  // Set before writing, so that the saved text is produced from a document with the new title.
  FDocument->SetTitle(title);
  TParWriter writer;
  writer.SetValueOnly(!FDocument->GetAnimationController().GetAnimationMode());
  FDocument->SaveToParWriter(writer, sfSaved | sfFileNamesOnly);
  // Saving with formulas compresses whatever the size. With the setting on, 1500 bytes alone stay
  // plain, while 1500 with formulas or 3000 alone are compressed.
  const bool compressed = compress && (writer.GetSize() > static_cast<int64_t>(CompressAbove) || withFormulas);
  std::string saved;
  {
    // The inner block releases the file handle before the window and the history take over the new
    // name.
    TEntryFileHandle file = FileManager().OpenFile(fileName, true);
    TEntryCollection& collection = *file;
    // Every entry of the title goes in the same rewrite that appends the new one.
    saved = collection.ReplaceTitledEntries(writer, title, entry, compressed ? ecCompressed : ecPlain);
    if (withFormulas) SaveFractalFormulas(*FDocument, collection, compress);
  }
  FFractalFileName.clear();
  // Uses the name the collection returned, which can differ from the one asked for.
  // FFractalFileName is cleared first because the parameter entry is now the document's saved
  // form.
  SetParameterSet(fileName, saved);
  FileHistoryManager().DocumentSaved(*this, fileName, saved, title);
  UpdateCaption();
}

// ---- the eyedropper

bool TFractalForm::PickColor(const QPoint& point, TPackedColor& color) {
  // Valid points run from 0 to width - 1 and height - 1: in a bitmap 640 wide, x = 639 is the
  // last. Without a bitmap, or outside it, the result is false and color stays as it was.
  TDirectBitmap* bitmap = FDocument->GetBitmap();
  if (!bitmap || point.x() < 0 || point.y() < 0 || point.x() >= bitmap->GetWidth() || point.y() >= bitmap->GetHeight())
    return false;
  color = bitmap->GetPixel(point.x(), point.y());
  return true;
}

}  // namespace zv
