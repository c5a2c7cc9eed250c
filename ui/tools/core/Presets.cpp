/*
 * Builds preset file names and menu items for preset kinds given as plain integers. KindOf maps
 * the number to a table row that supplies both the kind's name and its menu patterns.
 * PresetMenuItems opens the file, decompresses each entry's body, takes the caption from it with
 * PresetCaption and formats caption and hint. No state is kept between calls, so the file is read
 * anew each time.
 */
#include "ui/tools/core/Presets.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include "foundation/entries/CompEntries.h"

namespace zv {

namespace {

// KindOf subtracts the first number to index PresetKinds, so the table needs one row for each
// number in this range, in the same order. Kind 14 is row 2, "Fractal Formula".
constexpr int32_t FirstPresetKind = 12, LastPresetKind = 16;

struct TPresetKind {
  const char* Name;
  const char* Caption;
  const char* Hint;
};
const TPresetKind PresetKinds[] = {
    {"Layer", "Add %s", "Inserts the layer preset '%s' into the layers list."},
    {"Transformation", "Add %s", "Inserts the transformation preset '%s' into the list of transformations."},
    {"Fractal Formula", "Select %s", "Selects the fractal formula preset '%s'."},
    {"Inside Coloring Algorithm", "Select %s", "Selects the inside coloring algorithm preset '%s'."},
    {"Outside Coloring Algorithm", "Select %s", "Selects the outside coloring algorithm preset '%s'."},
};

// The range check keeps the index inside the table; other numbers give null, which the callers
// test.
const TPresetKind* KindOf(int32_t kind) {
  return kind >= FirstPresetKind && kind <= LastPresetKind ? &PresetKinds[kind - FirstPresetKind] : nullptr;
}

// The format's "%s" replaced by the text (the text itself may hold "%").
std::string Format(const char* format, const std::string& text) {
  std::string result(format);
  // Plain text replacement rather than printf formatting, so percent signs in a caption have no
  // effect.
  const size_t at = result.find("%s");
  return at == std::string::npos ? result : result.replace(at, 2, text);
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

}  // namespace

std::string PresetKindName(int32_t kind) {
  const TPresetKind* found = KindOf(kind);
  return found ? found->Name : std::string();
}

// A number outside the range gives an empty kind name, and so the file name " Presets.zps".
std::string PresetFileName(const std::string& systemFolder, int32_t kind) {
  return (std::filesystem::path(systemFolder) / (PresetKindName(kind) + " Presets.zps")).string();
}

// Works in two passes: it finds the first section label, then the first caption token behind it.
// For a body with the lines "layer:" and "caption=Sky opacity=50" it returns true with "Sky".
// Without a label it fails even if a caption token is present.
bool PresetCaption(const std::string& body, std::string& caption) {
  // The first section label: a name followed by ":" at the start of a line.
  size_t at = std::string::npos;
  for (size_t line = 0; line < body.size();) {
    size_t i = line;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
    const size_t start = i;
    while (i < body.size() && IsIdentifierChar(body[i])) ++i;
    // Requiring i > start means that a line beginning with a bare colon is no label.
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
    if (c == '"') quoted = !quoted;
    // Text inside quotes is skipped, so title="caption=x" doesn't count as a caption.
    if (quoted || body.compare(i, 8, "caption=") != 0 || (i > 0 && IsIdentifierChar(body[i - 1]))) continue;
    size_t v = i + 8;
    caption.clear();
    if (v < body.size() && body[v] == '"') {
      // A quoted value; "" stands for one quote.
      for (++v; v < body.size(); ++v) {
        if (body[v] == '"') {
          // Two quotes in a row add one quote to the caption and the scan goes on; a single one
          // ends the value.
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

std::vector<TPresetItem> PresetMenuItems(const std::string& fileName, int32_t kind) {
  std::vector<TPresetItem> items;
  const TPresetKind* format = KindOf(kind);
  struct stat info {};
  // An unknown kind is refused before the file is touched, which also makes the uses of format
  // below valid.
  if (!format || ::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return items;
  std::unique_ptr<TEntryReader> entries = TEntryReader::CreateFromFile(fileName, true);
  for (int i = 0; i < entries->Count(); ++i) {
    TEntryData* entry = entries->GetEntry(i);
    if (!entry) continue;
    std::string body(entry->GetBody());
    TEntryCollection::DecompressBody(body);
    std::string caption;
    if (!PresetCaption(body, caption)) continue;
    // The loop index serves as the tag, so skipped entries leave gaps and the tag still finds the
    // entry in the file.
    items.push_back({Format(format->Caption, caption), Format(format->Hint, caption), i});
  }
  return items;
}

}  // namespace zv
