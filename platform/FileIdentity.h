#pragma once
// Whether two names lead to one file. Linux file names differ by letter case, so names are never
// compared without regard to it; two different names are still one file when they reach the same
// device and inode (a link, "./", a second path to a mounted folder).
#include <string>

namespace zv {

// True when the names are equal byte for byte, or both exist and have the same device and inode.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace zv
