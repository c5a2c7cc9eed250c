#pragma once
// The gradient family's entry: installs the gradient editor window's openers (Fractal > Gradient, New
// Gradient, a gradient entry or a map palette opened from a file).
namespace zv {

void InstallGradientWindows();

}  // namespace zv
