#include "ui/browser/core/EntryOps.h"

#include <sys/stat.h>

#include "document/FracFile.h"
#include "engine/FracGradientText.h"
#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "platform/FileIdentity.h"
#include "ui/browser/core/BrowseClipboard.h"
#include "ui/browser/core/FileOps.h"

namespace zv {
using enum TFileTypeIndex;

namespace {

std::string FileNameOf(TEntryCollection& collection) {
  const auto* file = dynamic_cast<TEntryFile*>(&collection);
  return file ? file->GetFileName() : std::string();
}

// Holds both collections' access for the operation; one file is held once.
class TBothAccess {
public:
  TBothAccess(TEntryCollection& a, TEntryCollection& b) : FFirst(a), FSecond(&a == &b ? nullptr : &b) {
    FFirst.BeginAccess();
    if (FSecond) FSecond->BeginAccess();
  }
  ~TBothAccess() {
    if (FSecond) FSecond->EndAccess();
    FFirst.EndAccess();
  }
  TBothAccess(const TBothAccess&) = delete;
  TBothAccess& operator=(const TBothAccess&) = delete;

private:
  TEntryCollection& FFirst;
  TEntryCollection* FSecond;
};

}  // namespace

// ---- sources

TEntrySource::TEntrySource(const std::string& fileName, bool create) {
  FFileType = FileTypeList().FindByExtension(fileName);
  const TFileTypeIndex index = FFileType ? FFileType->GetKind() : ftNoType;
  if (index == ftFractal) {
    std::unique_ptr<TEntryReader> reader = ReadFractalFileParameters(fileName);
    if (!reader) throw EEntryError("Could not open '" + fileName + "'");
    FMade = std::move(reader);
    FReadOnly = true;
  } else if (index == ftGradientVariant2) {
    FMade = CreatePaletteEntry(fileName);
    FReadOnly = true;
  } else {
    FFile = FileManager().OpenFileLoaded(fileName, create);
  }
}

TEntrySource::TEntrySource(TEntrySource&&) noexcept = default;
TEntrySource::~TEntrySource() = default;

TEntryCollection& TEntrySource::Collection() { return FMade ? *FMade : *FFile; }

bool TEntrySource::IsReadOnlyContainer(const std::string& fileName) {
  const TFileType* type = FileTypeList().FindByExtension(fileName);
  return type && (type->GetKind() == ftFractal || type->GetKind() == ftGradientVariant2);
}

// ---- clipboard

std::string EntriesToClipboard(const std::string& containerFile, const std::vector<std::string>& names, bool cut,
                               TClipboardKind& kind) {
  TEntrySource source(containerFile);
  kind = EntriesClipboardKind(source.FileType());
  const TFileChangesHeld held;
  const std::string text = EntriesClipboardText(source.Collection(), names);
  if (cut && !source.IsReadOnly()) DeleteEntries(source.Collection(), names);
  return text;
}

namespace {

bool CopyOrMoveEntries(TEntryCollection& source, TEntryCollection& target, bool keepSource,
                       const std::vector<std::string>& names, IOperationQuestions& questions, bool sameFile);

}  // namespace

bool PasteEntriesFromText(const std::string& text, const std::string& targetFile, const TFileType* entriesType,
                          IOperationQuestions& questions, const std::string& sourceFile) {
  const std::unique_ptr<TEntryReader> entries = ReadEntriesClipboard(text);
  std::vector<std::string> names;
  for (int i = 0; i < entries->Count(); ++i) names.push_back(entries->GetEntry(i)->GetName());
  const TFileChangesHeld held;
  CheckEntryTarget(targetFile, entriesType);
  // A paste goes only into a file that is there (a drop makes its file).
  struct stat info;
  if (::stat(targetFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw EEntryError("Could not open '" + targetFile + "'");
  const TEntryFileHandle target = FileManager().OpenFileLoaded(targetFile, false);
  const bool ownFile = !sourceFile.empty() && SameFile(sourceFile, targetFile);
  return CopyOrMoveEntries(*entries, *target, true, names, questions, ownFile);
}

namespace {

// The kinds whose files the Formula view lists: they take class entries that have no type.
bool IsFormulaViewType(const TFileType* type) {
  const TFileTypeIndex index = type->GetKind();
  return index == ftTransformation || index == ftFormula || index == ftColoring || index == ftClassLibrary;
}

}  // namespace

bool FileTakesEntries(const std::string& fileName, const TFileType* entriesType) {
  if (TEntrySource::IsReadOnlyContainer(fileName)) return false;
  TFileType* type = FileTypeList().FindByExtension(fileName);
  if (!type) return false;
  TFileType* root = type->RootType();
  return entriesType ? root->Includes(entriesType) : IsFormulaViewType(root);
}

TFileType* EntriesTypeOf(const TFileType* containerType) {
  return containerType ? EntriesPasteType(EntriesClipboardKind(containerType), nullptr) : nullptr;
}

void CheckEntryTarget(const std::string& targetFile, const TFileType* entriesType) {
  // A fractal file is binary and a MAP palette a bare colour table: entry text written into either
  // would spoil it.
  if (TEntrySource::IsReadOnlyContainer(targetFile))
    throw EEntryError("Entries cannot be written into '" + targetFile + "'.");
  // A parameter set in a gradient file (or the other way round) spoils the file for its own readers.
  if (!FileTakesEntries(targetFile, entriesType))
    throw EEntryError((entriesType ? entriesType->GetEntryNoun() : std::string("Class")) +
                      " entries cannot be written into '" + targetFile + "'.");
}

// ---- operations

std::string EntryExistsQuestion(const std::string& title, const std::string& fileName) {
  return "The entry '" + title + "' already exists in '" + fileName + "'.\rDo you want to overwrite it?";
}

bool IsSameEntryFile(TEntryCollection& a, TEntryCollection& b) {
  if (&a == &b) return true;
  const std::string first = FileNameOf(a), second = FileNameOf(b);
  return !first.empty() && !second.empty() && SameFile(first, second);
}

bool PasteEntries(TEntryCollection& source, TEntryCollection& target, bool keepSource,
                  const std::vector<std::string>& names, IOperationQuestions& questions) {
  const bool sameFile = IsSameEntryFile(source, target);
  const std::string sourceName = FileNameOf(source), targetName = FileNameOf(target);
  // Entries of a typed file go only where their type belongs; the callers check entries of other
  // sources (the clipboard's, a fractal file's) by the type they know.
  if (!sameFile && !sourceName.empty() && !targetName.empty())
    CheckEntryTarget(targetName, EntriesTypeOf(FileTypeList().FindByExtension(sourceName)));
  return CopyOrMoveEntries(source, target, keepSource, names, questions, sameFile);
}

namespace {

// sameFile: the entries come from the target itself, and become copies beside their originals.
bool CopyOrMoveEntries(TEntryCollection& source, TEntryCollection& target, bool keepSource,
                       const std::vector<std::string>& names, IOperationQuestions& questions, bool sameFile) {
  const TWaitCursor wait;
  const TBothAccess access(source, target);
  const std::string targetName = FileNameOf(target);
  TOverwriteSeries series(questions);
  for (const std::string& name : names) {
    const int index = source.IndexOf(name);
    if (index < 0) continue;
    const std::string title = source.GetEntry(index)->GetTitle();
    if (sameFile) {
      // A copy beside the original: a free name and "Copy of " before the title.
      std::string copyTitle = MakeCopyName(title);
      while (target.IndexOfTitle(copyTitle) >= 0) copyTitle = MakeCopyName(copyTitle);
      target.CopyEntryAs(*source.GetEntry(source.IndexOf(name)), target.MakeUniqueName(name), ecAsStored);
      target.SetEntryTitle(target.Count() - 1, copyTitle);
      continue;
    }
    // Embedded entries ("file:entry") carry their origin in the name; titles do not conflict there.
    if (name.find(':') == std::string::npos) {
      bool asked = false, skip = false;
      for (int existing; (existing = target.IndexOfTitle(title)) >= 0;) {
        if (!asked) {
          asked = true;
          const TOverwriteAnswer answer = series.Ask(EntryExistsQuestion(title, targetName));
          if (answer == TOverwriteAnswer::Cancel) return false;
          if (answer == TOverwriteAnswer::No) {
            skip = true;
            break;
          }
        }
        target.DeleteEntry(existing);
      }
      if (skip) continue;
    }
    target.CopyEntry(*source.GetEntry(source.IndexOf(name)), ecAsStored);
    if (!keepSource) source.DeleteEntry(source.IndexOf(name));
  }
  return true;
}

}  // namespace

int DeleteEntries(TEntryCollection& container, const std::vector<std::string>& names) {
  const TEntryAccess access(container);
  int deleted = 0;
  for (const std::string& name : names) {
    const int index = container.IndexOf(name);
    if (index < 0) continue;
    container.DeleteEntry(index);
    ++deleted;
  }
  return deleted;
}

bool RetitleEntry(TEntryCollection& container, const std::string& name, const std::string& text) {
  const TEntryAccess access(container);
  const int index = container.IndexOf(name);
  if (index < 0) return false;
  container.SetEntryTitle(index, StripQuotesAndBraces(text));
  return true;
}

}  // namespace zv
