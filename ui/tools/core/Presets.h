#pragma once
// Presets: named parameter-set entries of one preset file per kind (a layer, a transformation, a
// fractal formula, an inside or an outside colouring algorithm) that menus offer for the active layer.
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

// The kind's name in the file name and captions ("Layer", ..., "Outside Coloring Algorithm"); empty
// for a kind that is no preset kind (ftLayerPreset .. ftOutsideColoringPreset).
std::string PresetKindName(int32_t kind);
// "<System folder>/<kind name> Presets.zps".
std::string PresetFileName(const std::string& systemFolder, int32_t kind);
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
std::vector<TPresetItem> PresetMenuItems(const std::string& fileName, int32_t kind);

}  // namespace zv
