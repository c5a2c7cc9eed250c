#pragma once
// The fractal-window family's one install function, which ui/program calls at start-up before the
// other families.

namespace zv {

// Registers the commands of the main window and the fractal windows, and installs the fractal windows'
// entries into the hooks registry: opening fractal files, parameter sets and new fractals, the start-up
// action, full screen and the gradient commands, the render dialog, the render queue's openers and
// finish sound, the fractal manager's update brackets and the main window's title progress.
void InstallFractalWindows();
// Puts the tool windows in their dock order and registers the main window's command for each, with
// Shift+F2 onwards: run once every family has registered its tool windows.
void InstallToolWindowCommands();

}  // namespace zv
