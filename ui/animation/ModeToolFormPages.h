#pragma once
// Private to the Fractal Mode window's files: the helper its construction and its pages share.
class QAction;

namespace zv {

class IFractalWindow;

namespace mode_tool_detail {

QAction* WindowAction(IFractalWindow* window, const char* id);

}  // namespace mode_tool_detail

using mode_tool_detail::WindowAction;

}  // namespace zv
