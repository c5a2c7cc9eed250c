#pragma once
// The render queue's finish sound through Qt Multimedia, which lives in a module of the program's own
// (RenderSoundModule.h), opened at the first sound. The queue asks on one of its own threads; the sound
// plays on the GUI thread. Where no audio device exists, or the file is no sound, nothing is heard and
// nothing is reported; a module that cannot be opened is reported once.
#include <string>

namespace zv {

class TRenderManager;

// Hands the queue a player that plays on the GUI thread.
void InstallRenderSound(TRenderManager& manager);
// Plays the file through the module, on the GUI thread; an empty name plays nothing.
void PlayRenderSound(const std::string& fileName);

}  // namespace zv
