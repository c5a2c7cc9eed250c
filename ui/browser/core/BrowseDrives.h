#pragma once
// The places of "My Computer" and their kinds: the mount table's lines, and what the block device under
// a mount says of itself in /sys (removable media, an optical drive). Free of the GUI.
#include <functional>
#include <string>
#include <vector>

namespace zv {

// The kinds of places, numbered as the tree's drive images.
constexpr int dkFixed = 10, dkRemovable = 11, dkCDROM = 12;

// One line of the mount table (/proc/self/mounts): the device, the mount point and the file system.
struct TMountEntry {
  std::string Device;
  std::string MountPoint;
  std::string FileSystem;
};

// The lines of a mount table's text; the kernel's octal escapes ("\040" for a blank) are undone, and
// lines of fewer than three fields are left out.
std::vector<TMountEntry> ParseMountTable(const std::string& text);

// Reads the first line of a file under /sys (without its line break); empty when there is none.
using TSysfsReader = std::function<std::string(const std::string& path)>;
// The first line of a real file, at most a few bytes of it.
std::string ReadSysfsLine(const std::string& path);

// The kind of a mounted place: a CD-ROM disc for the optical file systems (iso9660, udf) and for a
// device of SCSI type 5 or named "sr"; removable media ("Floppy Disk") where the block device, or the
// disk a partition lies on, says so in /sys/block/<disk>/removable; else a fixed disk.
int DriveKind(const TMountEntry& mount, const TSysfsReader& readSysfs);

// "Fixed Disk", "Floppy Disk" or "CD-ROM Disc".
const char* DriveKindText(int kind);

}  // namespace zv
