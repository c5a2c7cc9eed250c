/*
 * Checks the memory stream and the file stream through the reading, writing and positioning calls
 * they offer. Plain Write answers how much it took, while the Buffer calls raise an error when
 * they fall short. The file tests work in a temporary folder of their own, and a memory stream
 * serves there as the target for copying or loading a file.
 */
#include "platform/Stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

TEST(MemoryStream, WritesReadsSeeksAndGrows) {
  TMemoryStream stream;
  stream.WriteInt32(-100);
  stream.WriteUInt32(0x01020304);
  // -100 is 0xFFFFFF9C in two's complement, so its lowest byte, 9C, comes first.
  EXPECT_EQ(stream.ToString(), std::string("\x9C\xFF\xFF\xFF\x04\x03\x02\x01", 8)) << "little-endian";
  // Moving past the end at 8 is allowed. The write then fills bytes 8 and 9 with zeros and puts 7
  // in byte 10, which makes the size 11.
  stream.SetPosition(10);
  stream.WriteByte(7);
  EXPECT_EQ(stream.GetSize(), 11);
  EXPECT_EQ(stream.ToString().substr(8, 2), std::string(2, '\0')) << "a gap is zero-filled";
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadInt32(), -100);
  EXPECT_EQ(stream.ReadUInt32(), 0x01020304u);
  // The two reads left the position at 8, which still lies within the new size, so the cut does
  // not move it.
  stream.SetSize(9);
  EXPECT_EQ(stream.GetPosition(), 8);
  uint8_t bytes[4];
  EXPECT_THROW(stream.ReadBuffer(bytes, 2), EReadError) << "one byte left, two asked for";
  EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  for (int i = 0; i < 100000; ++i) stream.WriteByte(static_cast<uint8_t>(i));
  // The sum holds only if writing began at 9: the failed read used up the last byte, and the
  // refused seek moved nothing. Starting from 8 would give 100008.
  EXPECT_EQ(stream.GetSize(), 9 + 100000);
}

TEST(FileStream, ReadsWritesAndNamesTheFileInErrors) {
  const test::TempFolder temp;
  const std::string folder = temp.Path();
  const std::string name = folder + "/f.bin";
  {
    TFileStream file(name, fmCreate);
    file.WriteString("hello world");
    EXPECT_EQ(file.GetSize(), 11);
  }
  {
    TFileStream file(name, fmOpenRead | fmShareDenyWrite);
    TMemoryStream copy;
    // A count of 0 stands for the whole source, here 11 bytes.
    EXPECT_EQ(copy.CopyFrom(file, 0), 11);
    EXPECT_EQ(copy.ToString(), "hello world");
    EXPECT_EQ(file.Write("x", 1), 0) << "a read-only file takes no writes";
    EXPECT_THROW(file.WriteBuffer("x", 1), EWriteError);
  }
  try {
    TFileStream missing(std::string(folder) + "/none", fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& error) {
    EXPECT_NE(error.Message().find("/none"), std::string::npos);
  }
  EXPECT_THROW(TFileStream(folder, fmOpenRead), EFOpenError) << "a folder is no file";
  EXPECT_THROW(TFileStream(std::string(folder) + "/no/such", fmCreate), EFCreateError);
}

// Whatever stands in place of a file is refused at once, in every open mode, with the file's name and
// what is wrong with it; a FIFO with no writer must not block the open.
TEST(FileStream, RefusesWhatIsNotARegularFile) {
  const test::TempFolder temp;
  const std::string& base = temp.Path();
  ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(base + "/folder");
  // The link's target is its own name, so following it never reaches a file.
  std::filesystem::create_symlink("loop", base + "/loop");
  const struct {
    const char* Name;
    const char* Reason;
  } cases[] = {
      {"fifo", "Not a regular file"},
      {"folder", "Is a directory"},
      {"loop", "Too many levels of symbolic links"},
      {"missing", "No such file or directory"},
  };
  for (const auto& c : cases)
    for (const uint32_t mode : {fmOpenRead, fmOpenRead | fmShareDenyWrite, fmOpenReadWrite}) {
      const std::string name = base + "/" + c.Name;
      try {
        TFileStream file(name, mode);
        ADD_FAILURE() << c.Name << " opened";
      } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file \"" + name + "\". " + c.Reason);
      }
    }
  TMemoryStream memory;
  // Loading into memory must refuse the FIFO as well, without waiting for a writer.
  EXPECT_THROW(memory.LoadFromFile(base + "/fifo"), EFOpenError);
}

}  // namespace
}  // namespace zv
