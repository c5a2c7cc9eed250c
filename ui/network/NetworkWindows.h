#pragma once
// The network family's one install function, which ui/program calls at start-up.

namespace zv {

// Registers the Network tool window in the place of its stand-in.
void InstallNetworkWindows();

}  // namespace zv
