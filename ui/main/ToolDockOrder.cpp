#include "ui/main/ToolDockOrder.h"

#include <string>
#include <vector>

namespace zv {

namespace {

// Each tool window's id in dock order, with its caption in the Tool Windows submenu and the dock bar's
// pop-up, where each item has a mnemonic of its own.
const struct {
  const char* id;
  const char* caption;
} DockOrder[] = {
    {"LayerProperties", "&Layer Properties"}, {"FractalProperties", "&Fractal Properties"},
    {"FractalMode", "Fractal &Mode"},         {"Timeline", "&Timeline"},
    {"Statistics", "&Statistics"},            {"Network", "&Network"},
    {"RenderList", "&Render to Disk"},        {"CompilerMessages", "&Compiler Messages"},
    {"ColorCycling", "C&olor Cycling"},
};

}  // namespace

void ArrangeToolWindows() {
  std::vector<std::string> order;
  for (const auto& window : DockOrder) order.emplace_back(window.id);
  ToolWindows().Arrange(order);
}

QString ToolWindowMenuCaption(const TToolWindowInfo& window) {
  for (const auto& known : DockOrder)
    if (window.Id == known.id) return QString::fromLatin1(known.caption);
  return window.Title;
}

}  // namespace zv
