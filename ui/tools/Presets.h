#pragma once
// The preset section of a menu: fixed items, a separator, the preset items, a separator and
// "D&efine...". Menus that hold one bring it up to date before they pop up.
#include <cstdint>
#include <functional>

class QMenu;

namespace zv {

struct TFileAge;

// Brings the preset section of the menu up to date with the kind's preset file in the System folder
// (ftLayerPreset .. ftOutsideColoringPreset). The caller keeps the file's age of the last build; a
// file that did not change leaves the menu as it is. Each item's click calls onClick with the entry's
// index in the file.
void BuildPresetMenu(QMenu& menu, int32_t kind, TFileAge& age, const std::function<void(int32_t tag)>& onClick);

}  // namespace zv
