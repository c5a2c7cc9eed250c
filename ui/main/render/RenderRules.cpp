// The render dialog's rules that need no window.
#include "ui/main/render/RenderRules.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "document/FracExport.h"
#include "foundation/GenUtils.h"

namespace zv {

namespace {

// The nearest folder of the path that exists.
std::filesystem::path ExistingFolder(std::filesystem::path path) {
  std::error_code error;
  while (!path.empty() && !std::filesystem::is_directory(path, error)) {
    // The root is its own parent, so without this test a path with no existing folder would loop
    // forever. A relative path such as "a/b" shrinks to "a" and then to the empty path, which also
    // ends the search.
    if (path == path.parent_path()) return {};
    path = path.parent_path();
  }
  return path;
}

}  // namespace

bool ParseRenderNumber(const std::string& text, double& value) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  bool ok = false;
  // The conversion follows the C locale, so the decimal sign is a point whatever the system uses.
  // It also takes "inf" and "nan", which the finite test then refuses; value is overwritten even
  // when the result is false.
  value = trimmed.toDouble(&ok);
  return ok && std::isfinite(value);
}

std::string RenderExtension(int32_t formatIndex) {
  const std::string extensions = ExportFormat(formatIndex).Extensions;
  // With a single extension there is no comma, find returns npos and substr takes the whole text.
  return extensions.substr(0, extensions.find(','));
}

bool RenderSizeToPixels(const std::string& text, int unit, double resolution, int32_t& pixels) {
  double value = 0;
  if (!ParseRenderNumber(text, value)) return false;
  if (unit == ruInch) value *= resolution;
  if (unit == ruCm) value = value * resolution / 2.54;
  // Only pixels must be whole numbers; lengths are rounded instead. At 300 per inch, "2.5" inch
  // gives 750 pixels and "10" cm gives 1181.1, so 1181.
  if (unit == ruPixels && value != std::floor(value)) return false;
  value = std::round(value);
  // The range is tested after rounding and before the cast, so the cast cannot overflow, and
  // pixels stays untouched on failure.
  if (value < 1 || value > MaxRenderSide) return false;
  pixels = static_cast<int32_t>(value);
  return true;
}

std::string RenderPixelsToText(int32_t pixels, int unit, double resolution) {
  if (unit == ruInch) return FloatToShortText(pixels / resolution);
  if (unit == ruCm) return FloatToShortText(pixels * 2.54 / resolution);
  return std::to_string(pixels);
}

bool RenderResolutionToPerInch(const std::string& text, int unit, double& perInch) {
  double value = 0;
  if (!ParseRenderNumber(text, value)) return false;
  // The limits apply to the value per inch: 100 per cm is tested and returned as 254.
  if (unit == ruPerCm) value *= 2.54;
  if (value < 1 || value > MaxRenderResolution) return false;
  perInch = value;
  return true;
}

// The braces hold depth, subdivision and threshold, in that order. Choice 0 and any unknown number
// mean Off.
TRenderAntiAliasing RenderAntiAliasing(int choice, const TRenderAntiAliasing& custom) {
  switch (choice) {
    case 1: return {1, 0, 0.3};
    case 2: return {1, 1, 0.1};
    case 3: return {1, 1, 0.0};
    case 4: return custom;
    default: return {0, 0, 0.0};
  }
}

double RenderMotionBlur(int choice, double customPercent) {
  static const double amounts[] = {0, 0.25, 0.5, 1.0};
  // The result is a fraction, so a custom 50 gives 0.5. TRenderSettings::BlurAmount is a fraction
  // already and has to be turned into percent before it is passed here.
  return choice >= 0 && choice < 4 ? amounts[choice] : customPercent / 100;
}

std::vector<TRenderTile> SplitRenderTiles(int32_t width, int32_t height, int32_t horizontal, int32_t vertical) {
  std::vector<TRenderTile> tiles;
  // Both counts must be at least 1. The division drops the remainder, which the last column and
  // row take up: a width of 100 in 3 columns gives 0-33, 33-66 and 66-100. Right and bottom are
  // exclusive, so neighbours share an edge value.
  const int32_t tileWidth = width / horizontal, tileHeight = height / vertical;
  for (int32_t row = 0; row < vertical; ++row)
    for (int32_t column = 0; column < horizontal; ++column)
      tiles.push_back({column * tileWidth, row * tileHeight, column + 1 == horizontal ? width : (column + 1) * tileWidth,
                       row + 1 == vertical ? height : (row + 1) * tileHeight,
                       " " + std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 1)});
  return tiles;
}

std::string RenderTilesInfo(int32_t horizontal, int32_t vertical) {
  const int32_t count = horizontal * vertical;
  if (count < 2) return "1 tile, numbered A1";
  return QString::asprintf("%d tiles, numbered from A1 to %c%d", count, 'A' + horizontal - 1, vertical).toStdString();
}

bool RenderSizeFits(int64_t width, int64_t height, int32_t horizontal, int32_t vertical) {
  // The product needs 64 bits, as 100000 x 100000 x 4 is far beyond 32. As one tile, 23170 x 23170
  // just fits with 2147395600 bytes; 23171 x 23171 does not.
  return (width / horizontal) * (height / vertical) * 4 < 2147483647LL;
}

std::string RenderDestinationName(const std::string& fileName, int32_t formatIndex) {
  // Otherwise the extension is added after the whole name; one that belongs to another format is
  // not replaced.
  if (ExportFormatOfFileName(fileName) == formatIndex) return fileName;
  return fileName + RenderExtension(formatIndex);
}

bool RenderDestinationMayExist(const std::string& fileName) {
  const std::filesystem::path path(fileName);
  const std::string stem = path.stem().string(), extension = path.extension().string();
  std::error_code error;
  for (std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The length test keeps stem and extension from overlapping: for "a.b.b", the file "a.b"
    // starts with "a.b" and ends with ".b" but is too short. The match is wide on purpose of the
    // series: "sea.png" is met by "sea A1.png" and also by "seaside.png".
    if (name.size() >= stem.size() + extension.size() && name.compare(0, stem.size(), stem) == 0 &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      return true;
  }
  return false;
}

bool RenderDestinationValid(const std::string& fileName) {
  const std::filesystem::path path(fileName);
  if (!path.is_absolute() || !path.has_filename()) return false;
  struct stat info {};
  // lstat does not follow links, so a symbolic link is refused like a folder or a device, even
  // when it points to a regular file.
  if (::lstat(fileName.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  // Only a name that does not exist is probed, so that no file is ever truncated here.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(fileName.c_str());
  return true;
}

TFolderSpace ReadFolderSpace(const std::string& path) {
  TFolderSpace space;
  const std::filesystem::path folder = ExistingFolder(path);
  struct statvfs info {};
  if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0) return space;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Any failure
  // before this leaves Free at -1.
  space.Free = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) space.Device = status.st_dev;
  return space;
}

int64_t FreeDiskSpace(const std::string& path) { return ReadFolderSpace(path).Free; }

}  // namespace zv
