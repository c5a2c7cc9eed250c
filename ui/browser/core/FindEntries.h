#pragma once
// Finding entries, free of Qt: the entries of one type in a folder (and its subfolders) or in a text,
// matched by title, comments, identifier and, for parameter sets, author and the formulas they use;
// and the class-inheritance test the browser uses to restrict class entries to a base class.
#include <functional>
#include <string>
#include <vector>

namespace zv {

class TEntryData;
class TFileType;

// The dialog's boxes; an empty criterion matches everything.
struct TFindCriteria {
  std::string Title;
  std::string Comments;
  std::string Identifier;
  std::string Author;       // parameter sets only
  std::string Formulas;     // parameter sets only: an entry the set uses
  std::string FormulaFile;  // parameter sets only: the "in" box, a file the set uses; "*" is dropped
  std::string Files;        // file names to search; "*" is dropped
  bool IncludeSubfolders = true;
  std::string BaseClass;    // class libraries only: "file:class" the entries must derive from
};

struct TFindResult {
  std::string Title;
  std::string Identifier;
  std::string Description;  // flattened to one line
  std::string Author;       // parameter sets only
  double Date = 0;          // parameter sets only
  std::string File;         // the full path; empty for a text
  int Rating = 3;
};

// One search. Progress is called before each file (with its name) and after each entry; a search ends
// early once Stop() was called (from Progress or a result callback).
class TEntrySearch {
public:
  TEntrySearch(TFileType* type, const TFindCriteria& criteria);

  std::function<void(const TFindResult&)> OnResult;
  std::function<void(const std::string& fileName)> OnFile;
  std::function<void()> OnEntry;
  // The folders where class ancestors named by a relative file are looked up (besides the folder of
  // the file being searched).
  std::vector<std::string> SearchFolders;

  // Every file of the type in the folder, subfolders first when the criteria include them, in name
  // order; links to folders are not walked into.
  void SearchFolder(const std::string& folder);
  // The entries of a text (the editor's), with no file.
  void SearchText(const std::string& text);
  void Stop() { FStopped = true; }
  bool Stopped() const { return FStopped; }
  int ResultCount() const { return FCount; }

  // Whether the entry passes the criteria, as a search would test it.
  bool Matches(TEntryData& entry, const std::string& fileName);
  const TFindCriteria& Criteria() const { return FCriteria; }
  // What the searched kind asks of an entry beyond the texts every kind has.
  using TKindMatch = bool (*)(const TEntrySearch& search, TEntryData& entry, const std::string& fileName);

private:
  void SearchFiles(const std::string& folder);
  void SearchFile(const std::string& fileName);
  void SearchCollection(class TEntryCollection& collection, const std::string& fileName);

  TFileType* FType;
  TFindCriteria FCriteria;
  std::string FFilesCriterion;
  bool FStopped = false;
  int FCount = 0;
  TKindMatch FKindMatches = nullptr;
  bool FEntriesRated = true;
  bool FAuthored = false;
};

// True when the class reference is empty, or the entry has a title and it, or one of its ancestors,
// is the class named by the reference ("file:class", the file without folder, case ignored). An
// ancestor without a file lies in the same file; one in another file is looked up in the file's own
// folder, then in the search folders. A cycle, or a missing file or entry, ends the walk with false.
bool EntryDerivesFrom(TEntryData& entry, const std::string& fileName, const std::string& classReference,
                      const std::vector<std::string>& searchFolders);

}  // namespace zv
