/*
 * Finds the drag text for an action by scanning two slot tables side by side.
 */
#include "ui/animation/core/ModeTexts.h"

namespace zv {

const char* const ModifierPrefixes[6] = {"", "Shift + ", "Ctrl + ", "Alt + ", "Shift + Ctrl + ", "Ctrl + Alt + "};

std::string DragAssignmentText(int32_t action, const std::array<int32_t, 6>& left, const std::array<int32_t, 6>& right) {
  // An action in right[0] and left[1] reads "Right-drag", as the lower slot wins.
  for (size_t slot = 0; slot < 6; ++slot) {
    if (left[slot] == action) return std::string(ModifierPrefixes[slot]) + "Left-drag";
    if (right[slot] == action) return std::string(ModifierPrefixes[slot]) + "Right-drag";
  }
  return "(nothing assigned)";
}

}  // namespace zv
