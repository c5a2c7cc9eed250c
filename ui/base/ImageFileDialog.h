#pragma once
// The Open dialog for a picture, in the Image folder: the parameter panel's image parameters and a
// load's question for a missing image both ask with it.
#include <string>

namespace zv {

// The chosen path, or empty; the title defaults to "Open Image".
std::string BrowseForImage(const std::string& title);

}  // namespace zv
