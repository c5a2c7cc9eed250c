/*
 * Searches entries of one file type, in a folder tree or in a text, and hands each match to a
 * callback. The constructor lets a visitor pick the extra test for the type; the folder walk then
 * filters files by extension and name, and every collection goes through the same loop, which
 * applies that test and the common text criteria. Callbacks report files, entries and results
 * along the way, and the stop flag is tested between steps so that a search can end early. For
 * class libraries the extra test follows the chain of parent classes, which may lead into other
 * files.
 */
#include "ui/browser/core/FindEntries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "foundation/CommonUtils.h"
#include "foundation/GenUtils.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/anim/AnimGeneral.h"
#include "foundation/entries/GenFormulaRatings.h"
#include "framework/GenFileTypes.h"
#include "platform/AsciiText.h"

namespace zv {
namespace {

// An empty criterion matches every text, so fields the user left blank do not narrow the search.
// Otherwise it is a substring test that ignores ASCII letter case: "BROT" is found in
// "Mandelbrot".
bool Contains(const std::string& text, const std::string& criterion) {
  return criterion.empty() || LowerAscii(text).find(LowerAscii(criterion)) != std::string::npos;
}

// Criteria are matched as substrings, so the asterisks of a pattern such as "*.zpr" are dropped
// and ".zpr" is looked for.
std::string WithoutAsterisks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
  return text;
}

// Holds bare names; the caller joins them with the folder it listed.
struct TFolderListing {
  std::vector<std::string> Folders;
  std::vector<std::string> Files;
};

// The folder's subfolders (never through a link) and regular files (links to files included), each in
// name order so that results come in the same order on every run. Hidden names (a leading ".") are
// left out, as the browser leaves them out: a result there would lead to a file it cannot show.
TFolderListing ListFolder(const std::string& folder) {
  TFolderListing listing;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be opened counts as empty, so the search goes on with the others.
  if (!dir) return listing;
  while (dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    // This also drops "." and "..", without which the recursion would go round in the same
    // folders.
    if (name.empty() || name[0] == '.') continue;
    const std::string path = JoinPath(folder, name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    // The type comes from lstat, so a link to a folder is not a folder here and cannot lead the
    // walk into a loop. Only for links does the second stat replace info with the target's data,
    // which lets a link to a regular file through.
    if (S_ISDIR(info.st_mode)) {
      listing.Folders.push_back(name);
    } else if (S_ISREG(info.st_mode) || (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) == 0 &&
                                         S_ISREG(info.st_mode))) {
      listing.Files.push_back(name);
    }
  }
  std::sort(listing.Folders.begin(), listing.Folders.end());
  std::sort(listing.Files.begin(), listing.Files.end());
  return listing;
}

bool HasTypeExtension(TFileType* type, const std::string& name) {
  for (int i = 0; i < type->ExtensionCount(); ++i) {
    const std::string& extension = type->GetExtension(i)->GetExtension();
    // The name must be longer than the extension, which also keeps the substr offset from going
    // below zero.
    if (name.size() > extension.size() &&
        SameTextAscii(std::string_view(name).substr(name.size() - extension.size()), extension))
      return true;
  }
  return false;
}

// What each kind asks of an entry beyond the texts every kind has, whether its entries carry their own
// rating (parameter sets and gradients start at the middle one), and whether they name an author.
class TKindCriteria final : public TFileTypeVisitor {
public:
  // Stays null for kinds that add no test of their own; Matches then applies the common texts
  // alone.
  TEntrySearch::TKindMatch Match = nullptr;
  bool EntriesRated = true;
  bool Authored = false;

  void VisitParameter(TFileType*) override {
    EntriesRated = false;
    Authored = true;
    // The test captures nothing and reads the criteria from the search passed to it, so it stays
    // valid after this visitor is gone.
    Match = [](const TEntrySearch& search, TEntryData& entry, const std::string&) {
      const TFindCriteria& criteria = search.Criteria();
      return !IsComment(entry) && Contains(entry.GetAuthor(), criteria.Author) &&
             entry.ReferencesFile(criteria.FormulaFile) && entry.ReferencesEntry(criteria.Formulas);
    };
  }
  void VisitGradient(TFileType*) override {
    EntriesRated = false;
    Match = [](const TEntrySearch&, TEntryData& entry, const std::string&) { return !IsComment(entry); };
  }
  // Excludes only what is marked for the other side, so a coloring with neither mark is found by
  // both the inside and the outside search.
  void VisitInsideColoring(TFileType*) override {
    Match = [](const TEntrySearch&, TEntryData& entry, const std::string&) {
      return !SameTextAscii(entry.GetParenthesizedText(), "OUTSIDE");
    };
  }
  void VisitOutsideColoring(TFileType*) override {
    Match = [](const TEntrySearch&, TEntryData& entry, const std::string&) {
      return !SameTextAscii(entry.GetParenthesizedText(), "INSIDE");
    };
  }
  // Needs the file name as well, because a parent named without a file is looked up in the file of
  // the class that names it.
  void VisitClassLibrary(TFileType*) override {
    Match = [](const TEntrySearch& search, TEntryData& entry, const std::string& fileName) {
      return EntryDerivesFrom(entry, fileName, search.Criteria().BaseClass, search.SearchFolders);
    };
  }
  // Kinds whose entries are rated and matched by the common texts alone.
  void VisitFractal(TFileType*) override {}
  void VisitTransformation(TFileType*) override {}
  void VisitFormula(TFileType*) override {}
  void VisitColoring(TFileType*) override {}
  void VisitGradientVariant1(TFileType*) override {}
  void VisitGradientVariant2(TFileType*) override {}
  void VisitRenderJob(TFileType*) override {}
  void VisitLayerPreset(TFileType*) override {}
  void VisitTransformationPreset(TFileType*) override {}
  void VisitFormulaPreset(TFileType*) override {}
  void VisitInsideColoringPreset(TFileType*) override {}
  void VisitOutsideColoringPreset(TFileType*) override {}

private:
  static bool IsComment(TEntryData& entry) { return entry.IsComment() || IsCommentEntryName(entry.GetName()); }
};

}  // namespace

// The files criterion is stripped and lowered once here, so the folder walk only has to lower each
// file name.
TEntrySearch::TEntrySearch(TFileType* type, const TFindCriteria& criteria)
    : FType(type), FCriteria(criteria), FFilesCriterion(LowerAscii(WithoutAsterisks(criteria.Files))) {
  FCriteria.FormulaFile = WithoutAsterisks(criteria.FormulaFile);
  const TIntfRef<TKindCriteria> kind(new TKindCriteria);
  FType->Accept(kind.Get());
  // The outcome is copied out because the visitor lives only as long as this constructor.
  FKindMatches = kind->Match;
  FEntriesRated = kind->EntriesRated;
  FAuthored = kind->Authored;
}

void TEntrySearch::SearchFolder(const std::string& folder) {
  if (FStopped) return;
  const TFolderListing listing = ListFolder(folder);
  // Subfolders are searched before the folder's own files, so results from the deepest folders
  // come first.
  if (FCriteria.IncludeSubfolders)
    for (const std::string& subfolder : listing.Folders) {
      if (FStopped) return;
      SearchFolder(JoinPath(folder, subfolder));
    }
  for (const std::string& name : listing.Files) {
    if (FStopped) return;
    if (!HasTypeExtension(FType, name)) continue;
    // An empty criterion is found at position 0, so every file of the type passes.
    if (LowerAscii(name).find(FFilesCriterion) == std::string::npos) continue;
    SearchFile(JoinPath(folder, name));
  }
}

void TEntrySearch::SearchFile(const std::string& fileName) {
  if (OnFile) OnFile(fileName);
  // Tested again after the callback, so a stop requested there keeps the file from being opened.
  if (FStopped) return;
  TEntryFileHandle file = FileManager().OpenFile(fileName, false);
  // Declared after the handle, so it is destroyed first and the access ends while the file is
  // still held.
  TEntryAccess access(*file);
  SearchCollection(*file, fileName);
}

// The entries come from no file, so their results carry an empty File.
void TEntrySearch::SearchText(const std::string& text) {
  auto reader = TEntryReader::CreateFromText(text, true);
  SearchCollection(*reader, {});
}

void TEntrySearch::SearchCollection(TEntryCollection& collection, const std::string& fileName) {
  for (int i = 0; i < collection.Count() && !FStopped; ++i) {
    TEntryData& entry = *collection.GetEntry(i);
    if (Matches(entry, fileName)) {
      TFindResult result;
      result.Title = entry.GetTitle();
      result.Identifier = entry.GetName();
      // Flattened only for the result; Matches tests the description as the entry holds it.
      result.Description = FlattenWhitespace(entry.GetDescription());
      if (FAuthored) {
        result.Author = entry.GetAuthor();
        result.Date = entry.GetDate();
      }
      result.File = fileName;
      // Only the default passed to the ratings lookup: the entry's own rating, or 3 for parameter
      // sets and gradients, which carry none.
      const int defaultRating = FEntriesRated ? entry.GetRating() : 3;
      result.Rating = FormulaRatings().GetRating(fileName, result.Identifier, defaultRating);
      // Counted before the callback, so a handler that reads the count finds this result included.
      ++FCount;
      if (OnResult) OnResult(result);
    }
    // Called for each entry looked at, matching or not, so it can drive a progress display.
    if (OnEntry) OnEntry();
  }
}

// All tests must hold. The kind's own test comes first, and a null one counts as passed.
bool TEntrySearch::Matches(TEntryData& entry, const std::string& fileName) {
  if (FKindMatches && !FKindMatches(*this, entry, fileName)) return false;
  return Contains(entry.GetName(), FCriteria.Identifier) && Contains(entry.GetDescription(), FCriteria.Comments) &&
         Contains(entry.GetTitle(), FCriteria.Title);
}

// Walks from the entry up through its parents, comparing each reference with the wanted class. If
// C names B without a file, B is sought in C's file; if B names a base in another library, the
// walk moves there, and later bare names belong to that library.
bool EntryDerivesFrom(TEntryData& entry, const std::string& fileName, const std::string& classReference,
                      const std::vector<std::string>& searchFolders) {
  // No base class given means no restriction, so even entries without a title pass.
  if (classReference.empty()) return true;
  if (!entry.HasTitle()) return false;
  // A class counts as derived from itself. Folders are left out of the comparison, here and in the
  // walk, so only the file's own name and the entry name decide.
  if (SameTextAscii(JoinEntryReference(ExtractFileName(fileName), entry.GetName()), classReference)) return true;
  std::string currentFile = fileName;
  std::string ancestor = entry.GetParenthesizedText();
  std::vector<std::string> seen;
  try {
    while (!ancestor.empty()) {
      std::string file, name;
      SplitEntryReference(ancestor, file, name);
      if (file.empty()) file = currentFile;
      const std::string reference = JoinEntryReference(ExtractFileName(file), name);
      // Compared before the parent is opened, so a direct reference to the wanted class matches
      // even when its file cannot be found.
      if (SameTextAscii(reference, classReference)) return true;
      // Stops circular parents: if A names B and B names A, the walk notes B, then A, and ends
      // when B comes up again.
      if (std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return SameTextAscii(s, reference); }))
        return false;
      seen.push_back(reference);
      if (file != currentFile) {
        if (IsRelativePath(file)) {
          // A relative name is first taken beside the file that names it.
          std::vector<std::string> folders;
          if (!ExtractFilePath(currentFile).empty()) folders.push_back(ExtractFilePath(currentFile));
          folders.insert(folders.end(), searchFolders.begin(), searchFolders.end());
          FileManager().ResolveFileName(folders, file, true, name);
        }
        // Set before the lookup, so that a bare parent name read from the found entry is taken in
        // this file on the next pass.
        currentFile = file;
      }
      TFoundEntry found = FileManager().FindEntry(currentFile, name, true);
      ancestor = found.Entry().GetParenthesizedText();
    }
  } catch (const Exception&) {
    // A missing file or entry ends the walk.
    return false;
  }
  // Reached when a class names no parent: the chain ended without meeting the wanted class.
  return false;
}

}  // namespace zv
