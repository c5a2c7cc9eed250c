#pragma once
// What the Fractal Mode window's Normal page says about the mouse: which drag does an action.
#include <array>
#include <cstdint>
#include <string>

namespace zv {

// The six modifier prefixes, in the order of the configuration's mouse slots.
extern const char* const ModifierPrefixes[6];

// For modifier 0 to 5 in turn, left drag before right drag: prefix + "Left-drag" or "Right-drag"
// for the first that does the action; "(nothing assigned)" when none does.
std::string DragAssignmentText(int32_t action, const std::array<int32_t, 6>& left, const std::array<int32_t, 6>& right);

}  // namespace zv
