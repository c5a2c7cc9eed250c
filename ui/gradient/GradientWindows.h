#pragma once
// The gradient family's entry: registers the gradient editor's commands (every window binds its own
// actions to them) and installs the editor window's openers (Fractal > Gradient, New
// Gradient, a gradient entry or a map palette opened from a file) and the dialogs behind the fractal
// window's gradient pop-up, Randomize Custom and Adjust Colors.
namespace zv {

void InstallGradientWindows();

}  // namespace zv
