/*
 * Turns selected files or entries into clipboard text and back, and carries out the drops and
 * pastes that follow. Writing refuses names the text format would alter, while reading distrusts
 * the text and gives back an empty record when something in it fails a check. Drops and pastes
 * only settle copy or move and the target's type here; CopyOrMoveFiles and PasteEntries do the
 * work and ask the questions. The same record also decides which paths are drawn as cut.
 */
#include "ui/browser/core/BrowseClipboard.h"

#include <sys/stat.h>

#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "framework/GenFileTypes.h"
#include "platform/AsciiText.h"
#include "ui/browser/core/EntryOps.h"
#include "ui/browser/core/FileOps.h"
#include "ui/browser/core/BrowseKinds.h"

namespace zv {
using enum TFileTypeIndex;

namespace {

// The parameter text keeps neither double quotes in its strings nor line breaks in its tokens: a name
// that would come back as another name is refused, never put on the clipboard changed.
void CheckClipboardName(const std::string& name) {
  // Throws on the first bad character, so FilesClipboardText fails before it has written anything.
  for (const char c : name)
    if (c == '"' || c == '\r' || c == '\n' || c == '\0')
      throw Exception("The name '" + name + "' cannot be put on the clipboard.");
}

}  // namespace

// ---- files clipboard

bool IsPlainItemName(const std::string& name) {
  // The explicit length 4 keeps the NUL in the set; built from the bare literal, the string would
  // end before it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\r\n\0", 4)) == std::string::npos;
}

std::string FilesClipboardText(const TFilesClipboard& files) {
  CheckClipboardName(files.Container);
  for (const std::string& item : files.Items) CheckClipboardName(item);
  TParWriter writer;
  writer.WriteLabel("files");
  writer.WriteBoolean("cut", files.Cut);
  // The delimiter is dropped here and again on reading, so "/a/b/" and "/a/b" give the same
  // container.
  writer.WriteString("container", WithoutTrailingDelimiter(files.Container));
  for (const std::string& item : files.Items) writer.WriteString("item", item);
  writer.Finish();
  return writer.GetEntryText("fileinfo", false);
}

TFilesClipboard ParseFilesClipboard(const std::string& text) {
  TFilesClipboard files;
  bool inFiles = false;
  try {
    const auto reader = TParReader::CreateFromText(text);
    for (;;) {
      const std::string name = reader->ReadToken();
      // An empty token means a section label or the end of the text: a label switches inFiles, an
      // empty label ends the loop.
      if (name.empty()) {
        if (reader->GetLabel().empty()) break;
        inFiles = reader->GetLabel() == "files";
        continue;
      }
      // Values outside the "files" section are passed over, so a "container" in another section
      // has no effect.
      if (!inFiles) continue;
      if (name == "cut")
        files.Cut = reader->ValueAsBoolean();
      else if (name == "container")
        files.Container = reader->GetValue();
      else if (name == "item")
        files.Items.push_back(reader->GetValue());
    }
  } catch (const Exception&) {
    // A text that breaks off halfway gives nothing, not the items read so far.
    return {};
  }
  // Any program can put such a text on the clipboard: only plain names in an existing absolute
  // folder are taken.
  files.Container = WithoutTrailingDelimiter(files.Container);
  struct stat info;
  // An embedded NUL is refused before stat, which would see only the part of the path in front of
  // it.
  if (files.Container.empty() || files.Container[0] != '/' || files.Container.find('\0') != std::string::npos ||
      ::stat(files.Container.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return {};
  // One bad name rejects the whole list: an item such as "../x" would otherwise lead out of the
  // container once joined to it.
  for (const std::string& item : files.Items)
    if (!IsPlainItemName(item)) return {};
  if (files.Items.empty()) return {};
  return files;
}

// ---- entries clipboard

TClipboardKind EntriesClipboardKind(const TFileType* containerType) {
  return BrowseRootKindOf(containerType).EntriesClipboard;
}

TFileType* EntriesPasteType(TClipboardKind kind, const TFileType* filterRootType) {
  TFileTypeList& types = FileTypeList();
  switch (kind) {
    case ckFractal: return types.GetFileType(ftParameter);
    case ckGradient: return types.GetFileType(ftGradient);
    case ckTransformationEntries: return types.GetFileType(ftTransformation);
    case ckFormulaEntries: return types.GetFileType(ftFormula);
    case ckColoringEntries: return types.GetFileType(ftColoring);
    case ckEntries:
      // Class entries name no type of their own, so the filter's root type decides; without a
      // fitting one there is no paste type.
      if (filterRootType && (filterRootType->GetKind() == ftTransformation || filterRootType->GetKind() == ftFormula ||
                             filterRootType->GetKind() == ftColoring))
        return types.GetFileType(filterRootType->GetKind());
      return nullptr;
    default: return nullptr;
  }
}

bool IsEntriesClipboardKind(TClipboardKind kind) {
  return kind == ckFractal || kind == ckGradient || kind == ckEntries || kind == ckTransformationEntries ||
         kind == ckFormulaEntries || kind == ckColoringEntries;
}

std::string EntriesClipboardText(TEntryCollection& source, const std::vector<std::string>& names) {
  TEntryWriter writer;
  // The lock spans the loop, so an index from IndexOf is used while the source is still held.
  const TLocker<TLockedObject> locker(source);
  for (const std::string& name : names) {
    const int index = source.IndexOf(name);
    if (index >= 0) writer.CopyEntry(*source.GetEntry(index), ecAsStored);
  }
  return writer.GetText();
}

std::unique_ptr<TEntryReader> ReadEntriesClipboard(const std::string& text) {
  return TEntryReader::CreateFromText(text, true);
}

// ---- drops and pastes

bool DropItems(const TBrowseDragData& data, const std::string& target, bool copy, IOperationQuestions& questions) {
  // A read-only source turns a requested move into a copy, for files and entries alike.
  const bool copying = copy || data.ReadOnly;
  const TFileChangesHeld held;
  if (!data.Entries) return CopyOrMoveFiles(data.SourcePath, target, copying, data.Names, questions);
  TEntrySource source(data.SourcePath);
  // The entries' type is the one of the file they come from, whatever the drag object says.
  CheckEntryTarget(target, EntriesTypeOf(source.FileType()));
  // Opened only after the type check, since opening may create the target: a refused drop leaves
  // no new file behind.
  const TEntryFileHandle file = FileManager().OpenFile(target, true);
  // The opened source is asked as well, so entries of a fractal file or MAP palette are kept even
  // if the drag data does not say read-only.
  return PasteEntries(source.Collection(), *file, copying || source.IsReadOnly(), data.Names, questions);
}

bool PasteFiles(const TFilesClipboard& files, const std::string& targetFolder, IOperationQuestions& questions) {
  if (files.IsEmpty()) return false;
  // Cut is the opposite of the copy flag that CopyOrMoveFiles expects.
  return CopyOrMoveFiles(files.Container, targetFolder, !files.Cut, files.Items, questions);
}

// ---- cut marks

bool IsCutPath(const TFilesClipboard& files, const std::string& path) {
  if (!files.Cut || files.IsEmpty()) return false;
  // Both sides get a closing "/" so that only whole components match: with "/a/b" cut, "/a/b/c"
  // becomes "/a/b/c/" and starts with "/a/b/", but "/a/bc/" does not.
  const std::string plain = WithoutTrailingDelimiter(path) + "/";
  for (const std::string& item : files.Items) {
    const std::string cut = JoinPath(files.Container, item) + "/";
    if (plain.compare(0, cut.size(), cut) == 0) return true;
  }
  return false;
}

}  // namespace zv
