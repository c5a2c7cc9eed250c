#pragma once
// Presets: named parameter-set entries of one preset file per kind (a layer, a transformation, a
// fractal formula, an inside or an outside colouring algorithm) that menus offer for the active layer.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/GenFileTypes.h"

namespace zv {

// The kind's name in the file name and captions ("Layer", ..., "Outside Coloring Algorithm"); empty
// for a kind that is no preset kind (IsPreset false).
std::string PresetKindName(TFileTypeIndex kind);
// "<System folder>/<kind name> Presets.zps".
std::string PresetFileName(const std::string& systemFolder, TFileTypeIndex kind);
// The value of the first "caption" token after the entry body's first section label; false when
// the body has none.
bool PresetCaption(const std::string& body, std::string& caption);

// A menu item of the preset section: its caption and hint formatted by kind, its tag the entry's index.
struct TPresetItem {
  std::string Caption;
  std::string Hint;
  int32_t Tag = 0;
};
// The items of the preset file in file order, entries without a caption left out; none when the file
// is missing (the section's separator is then hidden).
std::vector<TPresetItem> PresetMenuItems(const std::string& fileName, TFileTypeIndex kind);

// The entries of a preset file as the presets dialog edits them: in memory until Save, which replaces
// the file through a temporary file, so that a failed save leaves it whole.
class TPresetList {
public:
  struct TPreset {
    std::string Name;
    std::string Body;  // as stored between the braces
  };

  // The file's entries; none when it is missing.
  void Load(const std::string& fileName);
  int32_t Count() const { return static_cast<int32_t>(FPresets.size()); }
  const TPreset& At(int32_t index) const { return FPresets.at(static_cast<size_t>(index)); }
  // The entry's caption; empty when it has none.
  std::string Caption(int32_t index) const;
  // Appends an entry under a name made unique from the caption; returns its index.
  int32_t Add(const std::string& caption, const std::string& body);
  void Delete(int32_t index);
  // The entry moves to the position, the others keep their order.
  void Move(int32_t from, int32_t to);
  // The first "caption" token gets the new caption (quoted), the entry a name made unique from it; the
  // entry keeps its position.
  void Rename(int32_t index, const std::string& caption);
  std::string Text() const;
  void Save(const std::string& fileName) const;

private:
  std::string UniqueName(const std::string& caption, int32_t except) const;
  std::vector<TPreset> FPresets;
};

}  // namespace zv
