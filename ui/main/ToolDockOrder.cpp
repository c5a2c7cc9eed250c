#include "ui/main/ToolDockOrder.h"

#include <string>
#include <vector>

namespace zv {

namespace {

const char* const DockOrder[] = {
    "LayerProperties", "FractalProperties", "FractalMode",      "Timeline",     "Statistics",
    "Network",         "RenderList",        "CompilerMessages", "ColorCycling",
};

}  // namespace

void ArrangeToolWindows() {
  std::vector<std::string> order(std::begin(DockOrder), std::end(DockOrder));
  ToolWindows().Arrange(order);
}

}  // namespace zv
