#pragma once
// The dock order of the tool windows. The dock layout is stored by class name, so each window keeps
// its class name and place here whatever module registers it.
#include "ui/base/ToolWindows.h"

namespace zv {

// Puts every registered tool window in dock order.
void ArrangeToolWindows();

}  // namespace zv
