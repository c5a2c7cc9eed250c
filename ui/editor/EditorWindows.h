#pragma once
// The editor family's one install function, which ui/program calls at start-up.

namespace zv {

// Registers the formula editor's commands, which each editor window binds to its own actions, and
// installs the editor's entries into the hooks registry (new and open documents, going to an entry
// or a position, saving a file's changes, the save dialog) and the Messages tool window.
void InstallEditorWindows();

}  // namespace zv
