#pragma once
// The dock order of the tool windows, by the ids their families register them under, whatever order
// the families install in.
#include "ui/base/ToolWindows.h"

namespace zv {

// Puts every registered tool window in dock order.
void ArrangeToolWindows();

}  // namespace zv
