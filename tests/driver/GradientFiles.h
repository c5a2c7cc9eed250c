#pragma once
// Gradients of the driver's subcommands, independent of the user's default gradient.
#include <memory>
#include <string>

#include "engine/FracGradient.h"

namespace zv::driver {

// A gradient that starts from the built-in default, whatever the user's settings name.
std::unique_ptr<TGradient> NewGradient();
// The first entry of a file read as a gradient.
std::unique_ptr<TGradient> ReadGradient(const std::string& fileName);

}  // namespace zv::driver
