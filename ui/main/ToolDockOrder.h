#pragma once
// The dock order of the tool windows, by the ids their families register them under, whatever order
// the families install in.
#include "ui/base/ToolWindows.h"

namespace zv {

// Puts every registered tool window in dock order.
void ArrangeToolWindows();
// The window's item caption in the Tool Windows submenu and the dock bar's pop-up, "&" marking its
// mnemonic; a window of no known id shows its title.
QString ToolWindowMenuCaption(const TToolWindowInfo& window);

}  // namespace zv
