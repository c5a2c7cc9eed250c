#pragma once
// Opens a render job's finished image with the desktop's default application: a local-file URL, so a
// file name never becomes part of a command.
namespace zv {

// Installs the opener for the life of the program (main thread).
void InstallRenderResultOpening();

}  // namespace zv
