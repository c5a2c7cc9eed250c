#pragma once
// The animation family's entry: registers its tool windows (Fractal Mode, Statistics, Color Cycling,
// Timeline) and the Timeline's commands, and installs the fractal window's commands it answers (Play,
// Time Settings, Cycle Forward and Backward).
namespace zv {

void InstallAnimationWindows();

}  // namespace zv
