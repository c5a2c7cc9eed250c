/*
 * Checks how the installer finds the marker record inside a program image and how a copied image
 * records where its appended data starts. The tests read the real record out of the running test
 * program through OwnMarker and build small in-memory images around it. CopyImageForData writes a
 * patched copy, LocateImageMarker reads the result back, and OpenDataFile does the same lookup for
 * files on disk.
 */
#include "installer/SetupImage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "installer/SetupData.h"
#include "tests/installer/SetupTestSupport.h"

namespace zv {
namespace {

using test::TempFolder;

// The marker record as this program carries it.
std::string OwnMarker(int64_t& position) {
  auto image = OpenRegularFile("/proc/self/exe");
  const TImageLayout layout = LocateImageMarker(*image);
  position = layout.MarkerPosition;
  std::string record(ImageMarkerSize, '\0');
  image->SetPosition(position);
  image->ReadBuffer(record.data(), ImageMarkerSize);
  return record;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteString(bytes);
  stream->SetPosition(0);
  return stream;
}

TEST(SetupImage, ThisProgramCarriesOneUnpatchedMarker) {
  auto image = OpenRegularFile("/proc/self/exe");
  const TImageLayout layout = LocateImageMarker(*image);
  // An image that was never copied for data has offset 0, which the helpers for the running image
  // report as an empty source rather than an error.
  EXPECT_EQ(layout.DataOffset, 0u);
  EXPECT_FALSE(layout.Uninstaller);
  EXPECT_EQ(layout.ImageSize, image->GetSize());
  EXPECT_EQ(RunningImageDataOffset(), 0u);
  EXPECT_FALSE(IsUninstallerExe());
  EXPECT_EQ(OpenRunningImageData().Size, 0);
}

TEST(SetupImage, ACopyCarriesTheDataOffsetAndFlagAndCanBeCopiedAgain) {
  int64_t position = 0;
  const std::string marker = OwnMarker(position);
  const std::string image = "image bytes before " + marker + " and after";

  auto source = StreamOf(image);
  TMemoryStream copy;
  EXPECT_EQ(CopyImageForData(*source, copy, true), static_cast<int64_t>(image.size()));
  copy.WriteString("appended data");
  TImageLayout layout = LocateImageMarker(copy);
  // "image bytes before " is 19 characters long, so the record starts at 19.
  EXPECT_EQ(layout.MarkerPosition, 19);
  EXPECT_EQ(layout.DataOffset, image.size());
  EXPECT_TRUE(layout.Uninstaller);
  EXPECT_EQ(copy.ToString().substr(image.size()), "appended data");

  // A copy of the copy takes the image alone, not the data appended to it.
  TMemoryStream again;
  copy.SetPosition(0);
  // The flag is written anew for each copy: the source says uninstaller, this copy does not.
  EXPECT_EQ(CopyImageForData(copy, again, false), static_cast<int64_t>(image.size()));
  layout = LocateImageMarker(again);
  EXPECT_FALSE(layout.Uninstaller);
  EXPECT_EQ(again.GetSize(), static_cast<int64_t>(image.size()));
}

TEST(SetupImage, AMarkerInTheAppendedDataDoesNotCount) {
  int64_t position = 0;
  const std::string marker = OwnMarker(position);
  auto source = StreamOf("image " + marker);
  TMemoryStream copy;
  CopyImageForData(*source, copy, false);
  copy.WriteString(marker);  // a packaged program that carries the record too
  // The file now holds two records, but the one behind the data offset is ignored; the offset is
  // the 6 characters of "image " plus the record.
  EXPECT_EQ(LocateImageMarker(copy).DataOffset, 6u + ImageMarkerSize);
}

TEST(SetupImage, RefusesFilesWithoutOneUsableMarker) {
  int64_t position = 0;
  const std::string marker = OwnMarker(position);
  std::string pastEnd = marker;
  // The byte lies behind the magic, so the record is still recognised and just its offset is
  // unusable.
  pastEnd[ImageMarkerMagicSize + 3] = 0x10;  // a data offset far past the end
  // In the two-marker case both records are unpatched, so no data offset hides the second one.
  const std::pair<const char*, std::string> cases[] = {
      {"no marker", "just some bytes"},
      {"two markers", marker + "between" + marker},
      {"cut inside the marker", marker.substr(0, ImageMarkerSize - 2)},
      {"offset past the end", pastEnd},
  };
  for (const auto& [label, bytes] : cases) {
    auto stream = StreamOf(bytes);
    EXPECT_THROW(LocateImageMarker(*stream), ESetupError) << label;
  }
}

TEST(SetupImage, DataFilesAreBareOrAppendedToAProgram) {
  TempFolder folder;
  test::WriteFile(folder / "bare.dat", "QK/ISB/3 and more");
  TDataSource bare = OpenDataFile(folder / "bare.dat");
  EXPECT_EQ(bare.Start, 0);
  // 8 characters of signature plus 9 of " and more".
  EXPECT_EQ(bare.Size, 17);

  int64_t position = 0;
  // The literal is split because \x7F would otherwise take the E of ELF as another hex digit.
  const std::string program = "\x7F" "ELF image " + OwnMarker(position);
  auto source = StreamOf(program);
  {
    // The block closes the file before it is opened for reading.
    TFileStream out(folder / "Setup", fmCreate);
    CopyImageForData(*source, out, false);
    out.WriteString("QK/ISB/3");
  }
  TDataSource appended = OpenDataFile(folder / "Setup");
  EXPECT_EQ(appended.Start, static_cast<int64_t>(program.size()));
  EXPECT_EQ(appended.Size, 8);
  EXPECT_EQ(appended.Stream->GetPosition(), appended.Start);
}

TEST(SetupImage, ReadersRefuseWhatIsNotARegularFile) {
  TempFolder folder;
  // Opening a pipe that has no writer normally blocks, so a reader without this check would hang
  // here.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  EXPECT_THROW(OpenDataFile(folder / "pipe"), ESetupError);
  EXPECT_THROW(OpenDataFile(folder.Path()), ESetupError);
}

}  // namespace
}  // namespace zv
