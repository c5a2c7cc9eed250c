#pragma once
// The gradient family's entry: installs the gradient editor window's openers (Fractal > Gradient, New
// Gradient, a gradient entry or a map palette opened from a file) and the dialogs behind the fractal
// window's gradient pop-up, Randomize Custom and Adjust Colors.
namespace zv {

void InstallGradientWindows();

}  // namespace zv
