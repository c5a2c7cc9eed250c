#pragma once
// The user's marks on formulas (recommended, average, not recommended), kept in two text files
// named "Ratings.txt": the user's, in the formula folder, written by the program; and the shared
// one, in the public formula folder, which comes with the formula collection and is only read.
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/entries/CompEntries.h"
#include "platform/Objects.h"

namespace zv {

// Rating numbers: 0 recommended, 1 average, 2 not recommended, 3 not rated.
constexpr int frRecommended = 0;
constexpr int frAverage = 1;
constexpr int frNotRecommended = 2;
constexpr int frNotRated = 3;

// One ratings file: lines "key=letter", the key a file name or a file name, ":" and an entry name.
class TFormulaRatingFile : public TObject {
public:
  // Reads the file unless it is the one read last and has not changed since; a file that cannot
  // be opened gives an empty list.
  void Load(const std::string& fileName);
  void Save(const std::string& fileName);

  // The value of the first line with this key (keys compare exactly, as file paths do).
  std::string GetValue(const std::string& key) const;
  // An empty value removes the line; a new key adds a line at the end.
  void SetValue(const std::string& key, const std::string& value);
  const std::vector<std::string>& GetLines() const { return FLines; }

private:
  void Reindex();

  TFileAge FFileAge;
  std::string FFileName;
  std::vector<std::string> FLines;
  std::unordered_map<std::string, size_t> FIndex;  // key -> first line holding it
};

class TFormulaRatings : public TObject {
public:
  // "Ratings.txt" in the folder of the kind (FormulaFolderKind: the user's file, PublicFormulaFolderKind: the
  // shared one); empty when that folder is not set.
  static std::string GetFileName(int folderKind);
  // The file's name without its folder, then ":" and the entry's name when there is one.
  static std::string GetKey(const std::string& fileName, const std::string& entryName);

  void Reload();
  // The user's rating, else the default for an entry when it has one, else the shared rating. The
  // file may be given with its folder; marks are found by its name alone.
  int GetRating(const std::string& fileName, const std::string& entryName, int defaultRating) const;
  // Stores the rating in the user's file ("Could not" errors of the file system pass through).
  void SetRating(int rating, const std::string& fileName, const std::string& entryName);

private:
  // The key earlier versions wrote: the file as given, with its folder.
  static std::string GetPathKey(const std::string& fileName, const std::string& entryName);

  TFormulaRatingFile FUserFile;
  TFormulaRatingFile FSharedFile;
};

TFormulaRatings& FormulaRatings();

}  // namespace zv
