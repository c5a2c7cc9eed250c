/*
 * Checks that a setup package is refused when its bytes are damaged or when a folder in it names
 * an entry twice. Packages are built from real trees in temporary folders, taken as byte strings,
 * altered, and handed back through SourceOf as memory streams. The refusal must come as
 * ESetupError with SetupCorruptedError while TSetupPackage is being constructed, so that an
 * installer has written nothing by then. PackageRenaming repairs the checksum after its edit,
 * which lets its cases get past the checksum and reach the check of the names.
 */
#include "installer/SetupPackage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "installer/SetupInstaller.h"

#include "tests/installer/SetupTestSupport.h"

namespace zv {
namespace {

std::string SmallPackage() {
  test::TempFolder folder;
  test::MakeTree(folder.Path(), {{"Program/Zv5", "program bytes"}, {"Program/Empty/", ""}, {"Setup.ini", "[Setup]"}});
  return test::PackTree(folder.Path())->ToString();
}

TDataSource SourceOf(const std::string& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(bytes);
  stream->SetPosition(0);
  return test::SourceOf(std::move(stream));
}

TEST(SetupPackage, EveryFlippedByteAfterTheHeaderIsRefusedAsCorrupted) {
  const std::string bytes = SmallPackage();
  // The undamaged bytes must load first, or the refusals in the loop would prove nothing about the
  // flips.
  ASSERT_NO_THROW(TSetupPackage{SourceOf(bytes)});
  for (size_t at = SetupHeaderSize; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    try {
      TSetupPackage package(SourceOf(damaged));
      FAIL() << "a flip at " << at << " was accepted";
    } catch (const ESetupError& error) {
      EXPECT_STREQ(error.what(), SetupCorruptedError) << at;
    }
  }
}

TEST(SetupPackage, ASinkFailurePassesThroughTheInflation) {
  TSetupPackage package(SourceOf(SmallPackage()));
  // The entry was packed as "Setup.ini", so this lookup also relies on case being ignored. The
  // assertion below keeps a negative index from turning into a huge one in the cast to size_t.
  const int index = package.FindTopLevel("setup.ini", false);
  ASSERT_GE(index, 0);
  EXPECT_THROW(package.Inflate(package.GetEntries()[static_cast<size_t>(index)],
                               [](const uint8_t*, size_t) { throw ESetupError("disk full"); }),
               ESetupError);
}

// The package of a tree with one entry name written over by another of the same length (the checksum made
// to match again), as a damaged or hostile packer could write it.
std::string PackageRenaming(const test::TreeSpec& tree, const std::string& from, const std::string& to) {
  test::TempFolder folder;
  test::MakeTree(folder.Path(), tree);
  std::string bytes = test::PackTree(folder.Path())->ToString();
  // Searching with the length byte in front, "\x02Xb" for "Xb", finds the stored name and not the
  // same letters inside some other text.
  const std::string pattern = static_cast<char>(from.size()) + from;
  const size_t at = bytes.find(pattern);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(bytes.find(pattern, at + 1), std::string::npos);
  // The length byte at the match is left alone, so the new name must be exactly as long as the old
  // one.
  bytes.replace(at + 1, from.size(), to);
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data() + SetupHeaderSize);
  const uint32_t checksum = static_cast<uint32_t>(adler32(1, data, static_cast<uInt>(bytes.size() - SetupHeaderSize)));
  // The checksum goes into header bytes 12 to 15, lowest byte first: 0x11223344 is stored as 44 33
  // 22 11.
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(12 + i)] = static_cast<char>(checksum >> (8 * i));
  return bytes;
}

TEST(SetupPackage, AFolderThatNamesAnEntryTwiceIsRefusedBeforeAnythingIsWritten) {
  struct TCase {
    const char* Name;
    test::TreeSpec Tree;
  };
  // Neither TreeSpec nor a folder on disk can hold the same name twice, so each tree uses Xa and
  // Xb and the clash is made later in the packed bytes.
  const TCase cases[] = {
      {"two files", {{"Xa", "first"}, {"Xb", "second"}, {"Z", "last"}}},
      {"a file and a folder", {{"Xa", "file"}, {"Xb/inner", "in the folder"}}},
      {"two folders", {{"Xa/one", "1"}, {"Xb/two", "2"}}},
      {"inside a folder", {{"Dir/Xa", "first"}, {"Dir/Xb/", ""}, {"Setup.ini", "[Setup]"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = PackageRenaming(c.Tree, "Xb", "Xa");
    try {
      TSetupPackage package(SourceOf(bytes));
      ADD_FAILURE() << "a name given twice was accepted";
    } catch (const ESetupError& error) {
      EXPECT_STREQ(error.what(), SetupCorruptedError);
    }
    test::TempFolder folder;
    const std::string destination = folder / "dest";
    // Construction and extraction share one block because a throw from either is accepted; what
    // counts is that the destination never appears.
    EXPECT_THROW(
        {
          TInstaller installer(SourceOf(bytes));
          installer.ExtractPackage(destination, 0);
        },
        ESetupError);
    EXPECT_FALSE(test::Exists(destination));
    // The same names in different folders, or differing in case only, are separate entries.
    EXPECT_NO_THROW(TSetupPackage{SourceOf(PackageRenaming(c.Tree, "Xb", "xA"))});
  }
  EXPECT_NO_THROW(TSetupPackage{test::PackageOf({{"A/Xa", "1"}, {"B/Xa", "2"}, {"Xa/Xa", "3"}})});
}

}  // namespace
}  // namespace zv
