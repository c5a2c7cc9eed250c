#pragma once
// Plain text operations on file paths that name no particular file system.
#include <string>

namespace zv {

// The folder of a file name, as a path without trailing "/": "." for a bare name, "/" for a name at the root.
inline std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : fileName.substr(0, slash);
}

}  // namespace zv
