#pragma once
// The gradient dialogs behind the fractal window's gradient pop-up: Randomize Custom and Adjust Colors.
namespace zv {

void InstallGradientDialogs();

}  // namespace zv
