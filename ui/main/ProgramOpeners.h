#pragma once
// What the main program adds to the fractal windows and the file openers once the render queue
// exists: render job backups (".zrj") opened from the history, the Open dialog and the command line,
// and the fractal window's finish sound.
#include <string>

namespace zv {

// Restores the job backup into the render queue and expands the Render to Disk tool window.
void RestoreRenderJobFile(const std::string& fileName);
// The fractal window's finish sound, through the render queue's sound player (silent without the queue
// or without an audio device).
void PlayFinishSound(const std::string& fileName);
// Installs RestoreRenderJobFile as the opener of render jobs.
void InstallProgramOpeners();

}  // namespace zv
