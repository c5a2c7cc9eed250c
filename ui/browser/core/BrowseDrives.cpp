/*
 * Splits a mount table into entries and sorts each mount into fixed, removable or optical. The
 * file system is judged first, then the block device's own answers under /sys, which come through
 * a reader the caller passes in, so the decision itself opens no files. Whatever cannot be
 * determined counts as a fixed disk.
 */
#include "ui/browser/core/BrowseDrives.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

namespace zv {

namespace {

// The kernel writes blanks, tabs, line breaks and backslashes of a field as three octal digits.
std::string Unescaped(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash without three octal digits after it is kept as it stands. "a\040b" becomes "a
    // b", the index skipping the three digits.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        text += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

// The disks a block device name may stand for: itself, then the disk of a partition ("sdb1" on
// "sdb", "nvme0n1p2" on "nvme0n1", "mmcblk0p1" on "mmcblk0").
std::vector<std::string> DiskNames(const std::string& name) {
  // The full name comes first because a trailing digit need not mean a partition: "nvme0n1" is
  // itself a disk, and cutting it gives "nvme0n".
  std::vector<std::string> names{name};
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end == name.size() || end == 0) return names;
  // The "p" is a separator only after a digit: "mmcblk0p1" gives "mmcblk0", while "loop0" loses
  // just its digit.
  if (name[end - 1] == 'p' && end >= 2 && std::isdigit(static_cast<unsigned char>(name[end - 2])))
    names.push_back(name.substr(0, end - 1));
  else
    names.push_back(name.substr(0, end));
  return names;
}

}  // namespace

std::vector<TMountEntry> ParseMountTable(const std::string& text) {
  std::vector<TMountEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields;
    size_t at = start;
    // Stops after three fields; the mount options and the rest of the line are not needed.
    while (at < end && fields.size() < 3) {
      while (at < end && (text[at] == ' ' || text[at] == '\t')) ++at;
      // Limited to the line's end, as the next blank may lie in a later line or be missing.
      const size_t fieldEnd = std::min(text.find_first_of(" \t", at), end);
      if (fieldEnd > at) fields.push_back(Unescaped(text.substr(at, fieldEnd - at)));
      at = fieldEnd;
    }
    if (fields.size() == 3) entries.push_back({fields[0], fields[1], fields[2]});
    start = end + 1;
  }
  return entries;
}

std::string ReadSysfsLine(const std::string& path) {
  // A missing file is an ordinary case here: DriveKind probes names that may have no entry and
  // takes the empty result as "try the next".
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return {};
  std::string line(buffer, static_cast<size_t>(n));
  const size_t end = line.find('\n');
  return end == std::string::npos ? line : line.substr(0, end);
}

int DriveKind(const TMountEntry& mount, const TSysfsReader& readSysfs) {
  // Decided before the device is looked at, so a disc image mounted through a loop device also
  // counts as a CD-ROM.
  if (mount.FileSystem == "iso9660" || mount.FileSystem == "udf") return dkCDROM;
  const std::string prefix = "/dev/";
  if (mount.Device.compare(0, prefix.size(), prefix) != 0) return dkFixed;
  const std::string name = mount.Device.substr(prefix.size());
  // Names with a further "/", such as "mapper/x", are not looked up under /sys/block.
  if (name.empty() || name.find('/') != std::string::npos) return dkFixed;
  for (const std::string& disk : DiskNames(name)) {
    const std::string removable = readSysfs("/sys/block/" + disk + "/removable");
    // No answer means this name is not a disk: for "sdb1" the loop goes on to "sdb", and the first
    // name that answers decides.
    if (removable.empty()) continue;
    // SCSI device type 5: a CD-ROM or DVD drive.
    if (disk.compare(0, 2, "sr") == 0 || readSysfs("/sys/block/" + disk + "/device/type") == "5") return dkCDROM;
    return removable == "1" ? dkRemovable : dkFixed;
  }
  return dkFixed;
}

const char* DriveKindText(int kind) {
  switch (kind) {
    case dkRemovable: return "Floppy Disk";
    case dkCDROM: return "CD-ROM Disc";
    default: return "Fixed Disk";
  }
}

}  // namespace zv
