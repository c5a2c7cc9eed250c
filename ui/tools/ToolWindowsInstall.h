#pragma once
// The tools family's entry: installs the colour dialogs' hooks and the family's tool windows (Layer
// Properties, Fractal Properties, Explore, Render to Disk).
namespace zv {

void InstallToolWindows();

}  // namespace zv
