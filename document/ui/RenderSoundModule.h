#pragma once
// What the program and its sound module agree on: the module's file, beside the program, and the one
// function it exports, which plays a sound file on the GUI thread (an empty name plays nothing).
namespace zv {

constexpr const char* RenderSoundModuleFile = "zv5-sound.so";
constexpr const char* RenderSoundFunction = "ZvPlayRenderSound";
using TPlayRenderSound = void(const char* fileName);

}  // namespace zv
