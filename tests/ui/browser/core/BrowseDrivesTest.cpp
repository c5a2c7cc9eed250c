// The places of "My Computer": the mount table's lines, and each place's kind from its file system and
// what /sys says of the block device under it.
#include "ui/browser/core/BrowseDrives.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zv {
namespace {

TEST(BrowseDrives, TheMountTableGivesDeviceMountPointAndFileSystem) {
  const std::vector<TMountEntry> entries = ParseMountTable(
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "\n"
      "broken-line\n"
      "/dev/sr0\t/media/cd\tiso9660 ro 0 0");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Device, "/dev/sda2");
  EXPECT_EQ(entries[0].MountPoint, "/");
  EXPECT_EQ(entries[0].FileSystem, "ext4");
  EXPECT_EQ(entries[1].FileSystem, "proc");
  EXPECT_EQ(entries[2].MountPoint, "/media/usb stick") << "the kernel's octal escape is undone";
  EXPECT_EQ(entries[3].Device, "/dev/sr0");
  EXPECT_EQ(entries[3].FileSystem, "iso9660");
}

TEST(BrowseDrives, EachPlaceIsTypedByItsFileSystemAndItsBlockDevice) {
  // What /sys/block says on a machine with a fixed disk, a USB stick, an SD card, an NVMe disk, an
  // optical drive and a card reader holding a disc image.
  const std::map<std::string, std::string> sysfs = {
      {"/sys/block/sda/removable", "0"},      {"/sys/block/sdb/removable", "1"},
      {"/sys/block/mmcblk0/removable", "1"}, {"/sys/block/nvme0n1/removable", "0"},
      {"/sys/block/sr0/removable", "1"},      {"/sys/block/sdc/removable", "1"},
      {"/sys/block/sdc/device/type", "5"},    {"/sys/block/sdd/removable", "0"},
  };
  const TSysfsReader read = [&](const std::string& path) {
    const auto found = sysfs.find(path);
    return found == sysfs.end() ? std::string() : found->second;
  };
  struct Case {
    const char* line;
    int kind;
    const char* text;
  } cases[] = {
      {"/dev/sda2 / ext4", dkFixed, "Fixed Disk"},
      {"/dev/sdb1 /media/stick vfat", dkRemovable, "Floppy Disk"},
      {"/dev/sdb /media/whole vfat", dkRemovable, "Floppy Disk"},
      {"/dev/mmcblk0p1 /media/card exfat", dkRemovable, "Floppy Disk"},
      {"/dev/nvme0n1p3 /home ext4", dkFixed, "Fixed Disk"},
      {"/dev/sr0 /media/cd iso9660", dkCDROM, "CD-ROM Disc"},
      {"/dev/sr0 /media/dvd udf", dkCDROM, "CD-ROM Disc"},
      {"/dev/sdc /media/drive auto", dkCDROM, "CD-ROM Disc"},
      {"/dev/loop0 /media/image iso9660", dkCDROM, "CD-ROM Disc"},
      {"/dev/sdd1 /mnt/data xfs", dkFixed, "Fixed Disk"},  // under /mnt, yet not removable
      {"/dev/mapper/vg-home /srv ext4", dkFixed, "Fixed Disk"},
      {"server:/export /net nfs4", dkFixed, "Fixed Disk"},
      {"/dev/unknown7 /media/other ext4", dkFixed, "Fixed Disk"},
  };
  for (const Case& c : cases) {
    const std::vector<TMountEntry> entries = ParseMountTable(c.line);
    ASSERT_EQ(entries.size(), 1u) << c.line;
    EXPECT_EQ(DriveKind(entries[0], read), c.kind) << c.line;
    EXPECT_STREQ(DriveKindText(DriveKind(entries[0], read)), c.text) << c.line;
  }
}

}  // namespace
}  // namespace zv
