#pragma once
// Where the program's window families meet: each family's one install function, in a file named for
// the family, puts its entries into the hooks registry (ui/base/Hooks.h) and its tool windows into
// the tool-window registry. The frame installs its own entries first (InstallMainProgramHooks); the
// families here may replace any of those.

namespace zv {

// Installs every window family linked into the program, the fractal windows first; run once at
// start-up, after the main hooks.
void InstallWindowModules();

}  // namespace zv
