/*
 * Round-trips small gradients through the JPEG writer and reader and checks how both fail.
 * Gradient makes rows of three-byte pixels, Encode turns them into a JPEG in memory, and the
 * fixture's Write puts those bytes in a file for the reader. A writer takes width, height and
 * quality before its first row, and broken input or output must surface as EJPEGError.
 */
#include "foundation/GenJPEG.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

class JpegTest : public ::testing::Test {
protected:
  std::string Path(const std::string& name) { return FFolder / name; }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    TFileStream file(path, fmCreate);
    file.WriteString(bytes);
    return path;
  }

private:
  test::TempFolder FFolder;
};

// Rows of blue, green, red bytes: smooth gradients, which JPEG keeps well.
std::vector<std::string> Gradient(int width, int height) {
  // The casts keep the low byte. Up to 32 by 32 no channel leaves 0 to 255; in the 64-pixel images
  // blue wraps from 252 to 0 at column 54 and green from 255 to 4 at row 40.
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      row += static_cast<char>(40 + x * 4);   // blue
      row += static_cast<char>(60 + y * 5);   // green
      row += static_cast<char>(200 - x * 3);  // red
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Encode(const std::vector<std::string>& rows, int width, int quality, size_t rowCount) {
  TMemoryStream memory;
  {
    // This block destroys the writer before the stream is read, so whatever it writes on its way
    // out is in the result.
    TJPEGWriter writer(memory);
    writer.SetWidth(width);
    // The height is that of the whole image even when rowCount is lower, which is how a caller
    // gets an unfinished file.
    writer.SetHeight(static_cast<int32_t>(rows.size()));
    writer.SetQuality(quality);
    for (size_t y = 0; y < rowCount; ++y) writer.WriteRow(reinterpret_cast<const uint8_t*>(rows[y].data()));
  }
  return memory.ToString();
}

TEST_F(JpegTest, RoundTripKeepsColoursAndChannelOrder) {
  const auto rows = Gradient(24, 16);
  const std::string jpeg = Encode(rows, 24, 95, rows.size());
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xff\xd9");

  TJPEGReader reader(Write("gradient.jpg", jpeg));
  ASSERT_TRUE(reader.IsValid());
  ASSERT_EQ(reader.GetWidth(), 24);
  ASSERT_EQ(reader.GetHeight(), 16);
  std::vector<TPackedColor> row(24);
  int worst = 0;
  for (int y = 0; y < 16; ++y) {
    reader.ReadLine(row.data());
    for (int x = 0; x < 24; ++x) {
      const auto* bgr = reinterpret_cast<const uint8_t*>(rows[y].data()) + x * 3;
      EXPECT_EQ(row[x] >> 24, 0xFFu);
      worst = std::max({worst, std::abs(static_cast<int>(row[x] & 0xFF) - bgr[0]),
                        std::abs(static_cast<int>((row[x] >> 8) & 0xFF) - bgr[1]),
                        std::abs(static_cast<int>((row[x] >> 16) & 0xFF) - bgr[2])});
    }
  }
  // JPEG is lossy, so 8 levels of difference are allowed; red and blue swapped would already
  // differ by 200 - 40 = 160 in the first column.
  EXPECT_LE(worst, 8);
  EXPECT_THROW(reader.ReadLine(row.data()), Exception) << "no row after the last";
}

TEST_F(JpegTest, BrokenFilesRaiseJpegError) {
  const auto rows = Gradient(32, 32);
  const std::string jpeg = Encode(rows, 32, 80, rows.size());
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"not a JPEG", "GIF89a and more text"},
      {"cut in the header", jpeg.substr(0, 100)},
      {"cut in the image data", jpeg.substr(0, jpeg.size() * 2 / 3)},
  };
  for (const auto& c : cases) {
    try {
      // The error may come from the constructor or from a later row, so both sit inside the try.
      TJPEGReader reader(Write("broken.jpg", c.Bytes));
      std::vector<TPackedColor> row(static_cast<size_t>(reader.GetWidth()));
      for (int y = 0; y < reader.GetHeight(); ++y) reader.ReadLine(row.data());
      ADD_FAILURE() << c.Name << " read without error";
    } catch (const EJPEGError& error) {
      EXPECT_EQ(error.Message(), "JPEG Error") << c.Name;
    }
  }
}

TEST_F(JpegTest, WriterFreedEarlyLeavesAnUnfinishedFile) {
  const auto rows = Gradient(16, 16);
  std::string partial;
  EXPECT_NO_THROW(partial = Encode(rows, 16, 90, 5));
  // The size check comes first because substr would get a wrapped-around start for fewer than two
  // bytes.
  EXPECT_TRUE(partial.size() < 2 || partial.substr(partial.size() - 2) != "\xff\xd9");
  EXPECT_EQ(Encode(rows, 16, 90, 0), "") << "nothing is written before the first row";
}

// A stream that takes only its first `room` bytes.
class TShortStream : public TStream {
public:
  explicit TShortStream(int64_t room) : FRoom(room) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    // Once the room is used up Write returns 0 and throws nothing, so the writer has to notice the
    // short count itself.
    const int64_t take = std::min(count, FRoom);
    FRoom -= take;
    return take;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

private:
  int64_t FRoom;
};

TEST_F(JpegTest, ShortWritesAndBadSettingsRaiseJpegError) {
  const auto rows = Gradient(64, 64);
  TShortStream full(1000);
  // Declared after its stream, the writer is destroyed before it.
  TJPEGWriter writer(full);
  writer.SetWidth(64);
  writer.SetHeight(64);
  writer.SetQuality(100);
  try {
    for (const auto& row : rows) writer.WriteRow(reinterpret_cast<const uint8_t*>(row.data()));
    FAIL() << "a full stream must fail";
  } catch (const EJPEGError& error) {
    EXPECT_EQ(error.Message(), "JPEG Error");
  }

  TMemoryStream memory;
  TJPEGWriter empty(memory);
  // The setter must take 0 without complaint, since the error is expected from the first row.
  empty.SetWidth(0);
  empty.SetHeight(1);
  EXPECT_THROW(empty.WriteRow(reinterpret_cast<const uint8_t*>(rows[0].data())), EJPEGError);
}

TEST_F(JpegTest, QualityChangesTheSize) {
  const auto rows = Gradient(64, 64);
  EXPECT_LT(Encode(rows, 64, 10, rows.size()).size(), Encode(rows, 64, 100, rows.size()).size());
}

}  // namespace
}  // namespace zv
