/*
 * Keeps one-letter marks for formula files and their entries, as "key=letter" lines held in
 * memory. Each ratings file is a list of raw lines plus an index from key to line number, so lines
 * without "=" are kept and written back too. GetRating reads memory only, so it sees the files as
 * the last Reload left them. SetRating reloads first, changes the user's lines and writes that
 * whole file again. Both work on the one object FormulaRatings hands out.
 */
#include "foundation/entries/GenFormulaRatings.h"

#include <unistd.h>

#include "foundation/CommonUtils.h"
#include "foundation/entries/EntryFileHooks.h"
#include "foundation/GenClasses.h"

namespace zv {
namespace {

// Ends a line at CR, LF or CR LF. Blank lines are kept, but a break at the very end adds none:
// "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// The first "=" ends the key. A line without one would come back whole, which is why Reindex
// leaves such lines out.
std::string KeyOf(const std::string& line) { return line.substr(0, line.find('=')); }

}  // namespace

void TFormulaRatingFile::Load(const std::string& fileName) {
  const TFileAge age = TFileAge::Of(fileName);
  // Name and age both have to match to skip the read. A read replaces FLines, so changes not yet
  // saved are gone after it.
  if (fileName == FFileName && age == FFileAge) return;
  FFileName = fileName;
  FFileAge = age;
  FLines.clear();
  if (!fileName.empty() && access(fileName.c_str(), R_OK) == 0) {
    TMemoryStream stream;
    // The file can disappear between the access check and the opening; that counts as no file, not
    // as an error.
    try {
      stream.LoadFromFile(fileName);
    } catch (const EFOpenError&) {
      stream.Clear();
    }
    FLines = SplitTextLines(stream.ToString());
  }
  // Needed for an empty list too, or the index would still point at lines of the file before.
  Reindex();
}

void TFormulaRatingFile::Save(const std::string& fileName) {
  // GetFileName gives an empty name when the folder is not set, so this is where a mark that
  // cannot be stored is reported.
  if (fileName.empty()) throw EFCreateError("Cannot create file \"Ratings.txt\". The formula folder is not set.");
  std::string text;
  for (const std::string& line : FLines) text += line + "\r\n";
  TSafeFileStream file(fileName, fmCreate);
  file.WriteString(text);
  file.Commit();
  // Noted after the commit, so the age is that of the file just written and the next Load of an
  // unchanged file reads nothing.
  FFileName = fileName;
  FFileAge = TFileAge::Of(fileName);
}

void TFormulaRatingFile::Reindex() {
  FIndex.clear();
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (FLines[i].find('=') == std::string::npos) continue;
    // emplace leaves an existing key alone, so of several lines with one key the first counts.
    FIndex.emplace(KeyOf(FLines[i]), i);
  }
}

std::string TFormulaRatingFile::GetValue(const std::string& key) const {
  const auto found = FIndex.find(key);
  if (found == FIndex.end()) return {};
  // The line starts with the key and "=": for the key "a.zfm:Julia" of 11 characters, the value
  // begins at 12.
  return FLines[found->second].substr(key.size() + 1);
}

void TFormulaRatingFile::SetValue(const std::string& key, const std::string& value) {
  const auto found = FIndex.find(key);
  if (value.empty()) {
    if (found == FIndex.end()) return;
    // Erasing moves the later lines up by one, so the numbers in the index have to be rebuilt
    // below. A second line with the same key then becomes the one found.
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(found->second));
  } else if (found != FIndex.end()) {
    // The line keeps its place and its key, so the index stays valid without a rebuild.
    FLines[found->second] = key + "=" + value;
    return;
  } else {
    FLines.push_back(key + "=" + value);
  }
  Reindex();
}

std::string TFormulaRatings::GetFileName(int folderKind) {
  const std::string folder = EntryFileHooks().GetFolder(folderKind);
  // Without a folder there is no file: never "Ratings.txt" in whatever folder is current.
  return folder.empty() ? std::string() : JoinPath(folder, "Ratings.txt");
}

void TFormulaRatings::Reload() {
  FUserFile.Load(GetFileName(FormulaFolderKind));
  FSharedFile.Load(GetFileName(PublicFormulaFolderKind));
}

std::string TFormulaRatings::GetKey(const std::string& fileName, const std::string& entryName) {
  // A mark belongs to the file's name, so the shared file's marks apply wherever the file lies.
  return GetPathKey(ExtractFileName(fileName), entryName);
}

std::string TFormulaRatings::GetPathKey(const std::string& fileName, const std::string& entryName) {
  return entryName.empty() ? fileName : fileName + ":" + entryName;
}

int TFormulaRatings::GetRating(const std::string& fileName, const std::string& entryName, int defaultRating) const {
  const std::string key = GetKey(fileName, entryName);
  std::string value = FUserFile.GetValue(key);
  // Earlier versions keyed the user's marks by the full path.
  if (value.empty()) value = FUserFile.GetValue(GetPathKey(fileName, entryName));
  if (value.empty()) {
    // A default counts only for an entry; for a file as a whole the search goes on to the shared
    // marks.
    if (!entryName.empty() && defaultRating != frNotRated) return defaultRating;
    value = FSharedFile.GetValue(key);
  }
  if (value == "R") return frRecommended;
  if (value == "A") return frAverage;
  if (value == "N") return frNotRecommended;
  if (value.empty()) return frNotRated;
  return frAverage;
}

void TFormulaRatings::SetRating(int rating, const std::string& fileName, const std::string& entryName) {
  static const char* const letters[] = {"R", "A", "N", ""};
  // Saving writes every line, so marks changed on disk since the last read have to be fetched
  // first or they would be overwritten.
  Reload();
  const std::string key = GetKey(fileName, entryName), pathKey = GetPathKey(fileName, entryName);
  // The new mark replaces one an earlier version stored under the full path.
  if (pathKey != key) FUserFile.SetValue(pathKey, "");
  // "Not rated" and numbers out of range become an empty value, which makes SetValue remove the
  // line.
  FUserFile.SetValue(key, rating >= 0 && rating <= 2 ? letters[rating] : letters[3]);
  FUserFile.Save(GetFileName(FormulaFolderKind));
}

TFormulaRatings& FormulaRatings() {
  static TFormulaRatings ratings;
  return ratings;
}

}  // namespace zv
