/*
 * Decides whether two names reach one file, by their text first and then by device and inode,
 * following links.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace zv {

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  struct stat first {}, second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace zv
