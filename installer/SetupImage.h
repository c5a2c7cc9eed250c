#pragma once
// Data appended to a program image. The installer is one program file with its setup data
// appended; the uninstaller is a copy of it with the uninstall data appended. A marker record in
// the program's initialised data says where the appended data starts and whether the program is
// an uninstaller; a copy finds the record in the file by its magic and patches it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Stream.h"

namespace zv {

constexpr int ImageMarkerMagicSize = 16;
constexpr int ImageMarkerSize = ImageMarkerMagicSize + 8;

// The running program's own marker: where its appended data starts (0 when nothing is appended)
// and whether it is an uninstaller.
uint32_t RunningImageDataOffset();
bool IsUninstallerExe();

// The path of the running program's file.
std::string RunningImagePath();

// Where a program file keeps its marker. The image is the file up to the data offset, or the whole
// file when nothing is appended.
struct TImageLayout {
  int64_t MarkerPosition = 0;
  uint32_t DataOffset = 0;
  bool Uninstaller = false;
  int64_t ImageSize = 0;
};

// Finds the marker in a program file. Raises ESetupError when the file holds none, when the image
// holds it twice, or when the data offset lies outside the file.
TImageLayout LocateImageMarker(TStream& image);

// Writes the image's bytes to the target with the marker set to data offset = image size and the
// uninstaller flag, and returns the image size: the caller appends the data there.
int64_t CopyImageForData(TStream& image, TStream& target, bool uninstaller);

// Opens a file for reading after checking that it is a regular file; ESetupError otherwise.
std::unique_ptr<TFileStream> OpenRegularFile(const std::string& fileName);

// Appended or bare data in a file: a program file yields the range after its image (empty when
// nothing is appended), any other file its whole content.
struct TDataSource {
  std::unique_ptr<TStream> Stream;
  int64_t Start = 0;
  int64_t Size = 0;
};
TDataSource OpenDataFile(const std::string& fileName);
// Data the program carries in its own image (a linked-in block it does not own).
TDataSource MemoryDataSource(const void* data, int64_t size);
// The running program's appended data; an empty range when nothing is appended.
TDataSource OpenRunningImageData();

// Refuses (ESetupError) a file that belongs to another user than the effective one or that its
// group or others may write. With checkFolder its folder must pass the same test.
void CheckOwnedFile(const TFileStream& file, bool checkFolder);

}  // namespace zv
