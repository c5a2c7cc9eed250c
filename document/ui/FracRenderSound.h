#pragma once
// The render queue's finish sound through Qt Multimedia. The queue asks on one of its own threads;
// the sound plays on the GUI thread. Where no audio device exists, or the file is no sound, nothing
// is heard and nothing is reported.
#include <string>

namespace zv {

class TRenderManager;

// Makes the player (on the GUI thread) and hands it to the queue.
void InstallRenderSound(TRenderManager& manager);

}  // namespace zv
