/*
 * Reads preset files for menus and keeps an editable list of their entries. PresetMenuItems and
 * TPresetList::Load both go through the file's entries with a TEntryReader; the menu path extracts
 * each caption with PresetCaption and formats it by kind, while the list keeps names and raw
 * bodies in memory. Bodies can be stored compressed, so they pass through DecompressBody before a
 * caption is looked for. Edits to the list reach the disk only through Save, which writes what
 * Text builds.
 */
#include "ui/tools/core/PresetFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include "foundation/GenClasses.h"
#include "foundation/entries/CompEntries.h"
#include "framework/GenFileTypes.h"

namespace zv {
using enum TFileTypeIndex;

namespace {

// The menu items of each preset kind; the kind's name is its row's (framework/GenFileTypes).
struct TPresetKind {
  // KindOf searches by this value, so the order of the table's rows doesn't matter.
  TFileTypeIndex Kind;
  // Caption and Hint are patterns for Format, which fills in only the first "%s".
  const char* Caption;
  const char* Hint;
};
const TPresetKind PresetKinds[] = {
    {ftLayerPreset, "Add %s", "Inserts the layer preset '%s' into the layers list."},
    {ftTransformationPreset, "Add %s", "Inserts the transformation preset '%s' into the list of transformations."},
    {ftFormulaPreset, "Select %s", "Selects the fractal formula preset '%s'."},
    {ftInsideColoringPreset, "Select %s", "Selects the inside coloring algorithm preset '%s'."},
    {ftOutsideColoringPreset, "Select %s", "Selects the outside coloring algorithm preset '%s'."},
};

// Null for a kind outside the table; PresetMenuItems then returns no items.
const TPresetKind* KindOf(TFileTypeIndex kind) {
  for (const TPresetKind& row : PresetKinds)
    if (row.Kind == kind) return &row;
  return nullptr;
}

// The format's "%s" replaced by the text (the text itself may hold "%").
std::string Format(const char* format, const std::string& text) {
  std::string result(format);
  // Searched once, before the insertion, so a "%s" in the text stays as it is: "Add %s" with
  // "50%s" gives "Add 50%s".
  const size_t at = result.find("%s");
  return at == std::string::npos ? result : result.replace(at, 2, text);
}

// The cast matters because std::isalnum is undefined for negative char values, which bytes above
// 127 can have.
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

}  // namespace

std::string PresetKindName(TFileTypeIndex kind) {
  const TFileType* type = FileTypeList().FindFileType(kind);
  return type && type->IsPreset() ? type->GetName() : std::string();
}

std::string PresetFileName(const std::string& systemFolder, TFileTypeIndex kind) {
  return (std::filesystem::path(systemFolder) / (PresetKindName(kind) + " Presets.zps")).string();
}

// On false the caption is left untouched. A token with an empty value still returns true, with an
// empty caption.
bool PresetCaption(const std::string& body, std::string& caption) {
  // The first section label: a name followed by ":" at the start of a line.
  size_t at = std::string::npos;
  for (size_t line = 0; line < body.size();) {
    size_t i = line;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
    const size_t start = i;
    while (i < body.size() && IsIdentifierChar(body[i])) ++i;
    // The colon must directly follow the name. A line such as title="a:b" is passed over, because
    // "=" ends the name there.
    if (i > start && i < body.size() && body[i] == ':') {
      at = i + 1;
      break;
    }
    const size_t next = body.find('\n', line);
    if (next == std::string::npos) break;
    line = next + 1;
  }
  if (at == std::string::npos) return false;
  // Then the first token "caption=" (a whole word, not inside a quoted value).
  bool quoted = false;
  for (size_t i = at; i < body.size(); ++i) {
    const char c = body[i];
    // A doubled quote inside a value flips the flag twice and so leaves it as it was.
    if (c == '"') quoted = !quoted;
    // The check of the character before rejects longer words that merely end in "caption=", such
    // as "subcaption=".
    if (quoted || body.compare(i, 8, "caption=") != 0 || (i > 0 && IsIdentifierChar(body[i - 1]))) continue;
    size_t v = i + 8;
    caption.clear();
    // caption="A ""B""" gives A "B". Without a closing quote the value runs to the end of the
    // body.
    if (v < body.size() && body[v] == '"') {
      // A quoted value; "" stands for one quote.
      for (++v; v < body.size(); ++v) {
        if (body[v] == '"') {
          if (v + 1 < body.size() && body[v + 1] == '"') {
            caption += '"';
            ++v;
            continue;
          }
          break;
        }
        caption += body[v];
      }
    } else {
      while (v < body.size() && !std::isspace(static_cast<unsigned char>(body[v]))) caption += body[v++];
    }
    return true;
  }
  return false;
}

std::vector<TPresetItem> PresetMenuItems(const std::string& fileName, TFileTypeIndex kind) {
  std::vector<TPresetItem> items;
  const TPresetKind* format = KindOf(kind);
  struct stat info {};
  // The file must exist and be a regular file before a reader is created for it, so a missing file
  // or a folder gives an empty menu.
  if (!format || ::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return items;
  std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromFile(fileName, true);
  for (int i = 0; i < entries->Count(); ++i) {
    TEntryData* entry = entries->GetEntry(i);
    if (!entry) continue;
    std::string body(entry->GetBody());
    TEntryCollection::DecompressBody(body);
    std::string caption;
    if (!PresetCaption(body, caption)) continue;
    // The tag is the position in the file, not in the menu: if the second of three entries has no
    // caption, the two items get the tags 0 and 2.
    items.push_back({Format(format->Caption, caption), Format(format->Hint, caption), i});
  }
  return items;
}

// The list is cleared first, so a missing file leaves it empty rather than holding the previous
// file's entries. Bodies are kept as stored, and Caption and Rename decompress copies of them.
void TPresetList::Load(const std::string& fileName) {
  FPresets.clear();
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromFile(fileName, true);
  for (int i = 0; i < entries->Count(); ++i)
    if (TEntryData* entry = entries->GetEntry(i)) FPresets.push_back({entry->GetName(), std::string(entry->GetBody())});
}

// At throws std::out_of_range for a bad index, whereas Delete, Move and Rename ignore one.
std::string TPresetList::Caption(int32_t index) const {
  std::string body = At(index).Body, caption;
  TEntryCollection::DecompressBody(body);
  return PresetCaption(body, caption) ? caption : std::string();
}

// Names are compared without case. With "red" in the list, "Red" becomes "Red2", then "Red3". The
// entry at except is left out of the comparison, so a renamed entry doesn't clash with its own old
// name; -1 compares with all.
std::string TPresetList::UniqueName(const std::string& caption, int32_t except) const {
  // Only letters, digits and underscores: the name stands unquoted before the entry's "{".
  std::string base;
  for (char c : TitleToIdentifier(caption))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') base += c;
  // A caption made only of other characters would leave an empty name.
  if (base.empty()) base = "Preset";
  const auto taken = [&](const std::string& name) {
    for (int32_t i = 0; i < Count(); ++i) {
      const std::string& other = FPresets[static_cast<size_t>(i)].Name;
      // The sizes are compared first because this form of std::equal reads as many characters from
      // name as other has.
      if (i != except && other.size() == name.size() &&
          std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return true;
    }
    return false;
  };
  if (!taken(base)) return base;
  for (int64_t n = 2;; ++n)
    if (const std::string name = base + std::to_string(n); !taken(name)) return name;
}

// The caption only serves to form the name. It isn't written into the body, which is stored as
// given.
int32_t TPresetList::Add(const std::string& caption, const std::string& body) {
  FPresets.push_back({UniqueName(caption, -1), body});
  return Count() - 1;
}

void TPresetList::Delete(int32_t index) {
  if (index >= 0 && index < Count()) FPresets.erase(FPresets.begin() + index);
}

// The target is the position after the removal. For A B C D, Move(0, 2) first leaves B C D and
// then inserts A at 2, giving B C A D.
void TPresetList::Move(int32_t from, int32_t to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  TPreset moved = std::move(FPresets[static_cast<size_t>(from)]);
  FPresets.erase(FPresets.begin() + from);
  FPresets.insert(FPresets.begin() + to, std::move(moved));
}

void TPresetList::Rename(int32_t index, const std::string& caption) {
  if (index < 0 || index >= Count()) return;
  TPreset& preset = FPresets[static_cast<size_t>(index)];
  std::string body = preset.Body;
  TEntryCollection::DecompressBody(body);
  // The new value is always quoted, with inner quotes doubled so that PresetCaption reads it back
  // unchanged: a "b" becomes "a ""b""".
  std::string quoted = "\"";
  for (char c : caption) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += '"';
  std::string old;
  if (PresetCaption(body, old)) {
    // The token's place: the first "caption=" after the first section label, as PresetCaption finds it.
    size_t label = body.find(':');
    size_t at = body.find("caption=", label == std::string::npos ? 0 : label);
    bool inQuotes = false;
    for (size_t i = label + 1; i < body.size(); ++i) {
      if (body[i] == '"') inQuotes = !inQuotes;
      if (!inQuotes && body.compare(i, 8, "caption=") == 0 && !(i > 0 && IsIdentifierChar(body[i - 1]))) {
        at = i;
        break;
      }
    }
    // End moves past the old value, including its closing quote, and the 8 characters of
    // "caption=" stay in place. So caption=Old x becomes caption="New" x.
    size_t end = at + 8;
    if (end < body.size() && body[end] == '"') {
      for (++end; end < body.size(); ++end)
        if (body[end] == '"') {
          if (end + 1 < body.size() && body[end + 1] == '"') ++end;
          else break;
        }
      ++end;
    } else {
      while (end < body.size() && !std::isspace(static_cast<unsigned char>(body[end]))) ++end;
    }
    body.replace(at + 8, end - at - 8, quoted);
  }
  // From here on the entry holds the decompressed body. Without a caption token the body gets no
  // caption, but the entry is still renamed.
  preset.Body = body;
  preset.Name = UniqueName(caption, index);
}

// Line breaks are added only where the body lacks them, so that "{" ends its line and "}" starts
// one. Name Red with body a gives "Red {\r\na\r\n}\r\n", and a blank line separates entries.
std::string TPresetList::Text() const {
  std::string text;
  for (const TPreset& preset : FPresets) {
    if (!text.empty()) text += "\r\n";
    text += preset.Name + " {";
    if (preset.Body.empty() || (preset.Body.front() != '\r' && preset.Body.front() != '\n')) text += "\r\n";
    text += preset.Body;
    const bool endsLine = !preset.Body.empty() && (preset.Body.back() == '\n' || preset.Body.back() == '\r');
    text += endsLine ? "}\r\n" : "\r\n}\r\n";
  }
  return text;
}

void TPresetList::Save(const std::string& fileName) const {
  const std::string text = Text();
  TSafeFileStream stream(fileName, fmCreate);
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Commit comes last, so a write that throws never gets as far as replacing the file.
  stream.Commit();
}

}  // namespace zv
