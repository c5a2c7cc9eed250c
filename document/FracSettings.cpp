/*
 * Reads the user's name and default comments from the program's configuration at each call.
 */
#include "document/FracSettings.h"

#include "framework/GenSetup.h"

namespace zv {

std::string FractalUserName() { return ConfigManager().General->Owner; }

std::string FractalDefaultComments() { return ConfigManager().Fractal->GetDefaultComments(); }

}  // namespace zv
