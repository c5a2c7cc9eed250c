#pragma once
// The options family's one install function, which ui/program calls at start-up.

namespace zv {

// Installs the Options dialog into the hooks registry.
void InstallOptionsWindows();

}  // namespace zv
