#pragma once
// The tools family's entry: installs the colour dialogs' hooks and the Layer Properties window.
namespace zv {

void InstallToolWindows();

}  // namespace zv
