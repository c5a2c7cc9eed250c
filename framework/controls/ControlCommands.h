#pragma once
// The commands of the controls' own menus: the text boxes' edit pop-up, the animated controls' pop-up
// and the task panel's window menus. Every program registers them once, before its first window.
namespace zv {

void RegisterControlCommands();

}  // namespace zv
