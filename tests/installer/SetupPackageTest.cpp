#include "installer/SetupPackage.h"

#include <gtest/gtest.h>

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
  const int index = package.FindTopLevel("setup.ini", false);
  ASSERT_GE(index, 0);
  EXPECT_THROW(package.Inflate(package.GetEntries()[static_cast<size_t>(index)],
                               [](const uint8_t*, size_t) { throw ESetupError("disk full"); }),
               ESetupError);
}

}  // namespace
}  // namespace zv
