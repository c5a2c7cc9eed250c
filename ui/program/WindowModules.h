#pragma once
// Where the program's window families meet: each family's install function puts its entries into the
// hooks registry (ui/base/Hooks.h) and its tool windows into the tool-window registry. The fractal
// windows and the frame install theirs first (InstallMainProgramHooks); the families here may replace
// any of those entries.

namespace zv {

// Installs every window family linked into the program; run once at start-up, after the main hooks.
void InstallWindowModules();

}  // namespace zv
