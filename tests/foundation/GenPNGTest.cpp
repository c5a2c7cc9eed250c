/*
 * Builds PNG files byte by byte with zlib, has TPNGReader read them from temporary files, then
 * runs TPNGWriter into memory and takes its output apart. Chunk frames all the data that goes into
 * a test file, MakePng joins header, extra chunks and image data, and ReadAllRows yields packed
 * colours to compare with the raw samples. ChunkTypes and ChunkData walk the writer's output
 * without using the reader, so a mistake common to both still shows. The reader reports trouble in
 * two ways: a header it cannot take leaves IsValid false after construction, while bad image data
 * raises an exception from ReadLine.
 */
#include "foundation/GenPNG.h"

#include "foundation/GenProgram.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// PNG stores numbers with the most significant byte first. The cast keeps the low eight bits of
// each shift, so 0x01020304 becomes the bytes 01 02 03 04.
std::string Big32(uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  return bytes;
}

// The length field counts the data alone, while the CRC covers type and data but not the length.
// An empty chunk such as IEND therefore takes 12 bytes.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return Big32(static_cast<uint32_t>(data.size())) + body + Big32(static_cast<uint32_t>(crc));
}

// The data must come to 13 bytes: 4 + 4 for the size, one each for depth and colour type, two
// zeros for the compression and filter methods, and one for interlacing.
std::string Header(uint32_t width, uint32_t height, int depth = 8, int colourType = 2, int interlace = 0) {
  return Chunk("IHDR", Big32(width) + Big32(height) + static_cast<char>(depth) + static_cast<char>(colourType) +
                           std::string(2, '\0') + static_cast<char>(interlace));
}

std::string Deflated(const std::string& raw) {
  // compressBound gives the worst-case size for the buffer. compress2 then overwrites `size` with
  // the length really used, and the string must be cut to that, or zero bytes would trail the
  // stream.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

const std::string Signature("\x89PNG\r\n\x1a\n", 8);

// A PNG of the given rows (each already holding its filter byte), its data cut into IDAT chunks
// of at most `split` bytes, `between` inserted after the first IDAT chunk.
std::string MakePng(uint32_t width, uint32_t height, int colourType, const std::string& rows,
                    const std::string& before = "", size_t split = 0, const std::string& between = "") {
  const std::string data = Deflated(rows);
  std::string png = Signature + Header(width, height, 8, colourType) + before;
  // A split of 0 means one chunk with everything. A zlib stream has bytes even when `rows` is
  // empty, so the step is at least 1 and the loop ends.
  if (split == 0) split = data.size();
  for (size_t at = 0; at < data.size(); at += split) {
    png += Chunk("IDAT", data.substr(at, split));
    if (at == 0) png += between;
  }
  return png + Chunk("IEND", "");
}

class TempFiles : public ::testing::Test {
protected:
  std::string Path(const std::string& name) { return FFolder / name; }
  // The stream is a local, so it is gone before the caller opens the returned path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    TFileStream file(path, fmCreate);
    file.WriteString(bytes);
    return path;
  }
  static std::string ReadAll(const std::string& path) {
    TMemoryStream memory;
    memory.LoadFromFile(path);
    return memory.ToString();
  }

private:
  // GoogleTest builds a new fixture for each test, so every test gets its own folder and file
  // names may repeat between tests.
  test::TempFolder FFolder;
};

// ReadLine takes no row number and hands out the next row on each call, so the rows must be read
// once, from the top. An exception from ReadLine passes through to the caller, which the tests for
// broken data rely on.
std::vector<TPackedColor> ReadAllRows(TPNGReader& reader) {
  std::vector<TPackedColor> pixels(static_cast<size_t>(reader.GetWidth()) * reader.GetHeight());
  for (int32_t y = 0; y < reader.GetHeight(); ++y) reader.ReadLine(pixels.data() + static_cast<size_t>(y) * reader.GetWidth());
  return pixels;
}

// The chunk types of a PNG in file order.
std::vector<std::string> ChunkTypes(const std::string& png) {
  std::vector<std::string> types;
  // The walk starts behind the 8 signature bytes and steps by 12 + length: length field, type and
  // CRC take 4 each. An IHDR with 13 bytes of data at 8 puts the next chunk at 33. The loop
  // condition ensures that the length and type can be read.
  for (size_t at = 8; at + 8 <= png.size();) {
    // Without the casts to uint8_t, a byte of 0x80 or more could be sign-extended where char is
    // signed and spoil the other bits.
    const uint32_t length = static_cast<uint8_t>(png[at]) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
                            static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]);
    types.push_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

// `nth` counts from 0 among the chunks of this type. It goes down only on a match, because &&
// skips the decrement otherwise: with 1, the first match lowers it to 0 and the second is
// returned. A chunk that is not there gives the same empty string as one without data.
std::string ChunkData(const std::string& png, const std::string& type, int nth = 0) {
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = static_cast<uint8_t>(png[at]) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
                            static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]);
    if (png.substr(at + 4, 4) == type && nth-- == 0) return png.substr(at + 8, length);
    at += 12 + length;
  }
  return "";
}

// ---- reader

using PngReaderTest = TempFiles;

TEST_F(PngReaderTest, ReadsRgbAndRgbaAsPackedColours) {
  // The explicit length 7 keeps the zero bytes, which would otherwise end the literal. One filter
  // byte and two RGB pixels follow each other; 10 20 30 is packed as 0xFF102030, with the alpha
  // filled in as opaque.
  const std::string rgb = std::string("\0\x10\x20\x30\xff\x00\x80", 7);
  TPNGReader reader(Write("rgb.png", MakePng(2, 1, 2, rgb)));
  ASSERT_TRUE(reader.IsValid());
  EXPECT_FALSE(reader.HasAlpha());
  EXPECT_EQ(ReadAllRows(reader), (std::vector<TPackedColor>{0xFF102030u, 0xFFFF0080u}));

  // The file holds alpha last, the packed colour holds it in the top byte: 10 20 30 40 becomes
  // 0x40102030.
  const std::string rgba = std::string(1, '\0') + "\x10\x20\x30\x40";
  TPNGReader alpha(Write("rgba.png", MakePng(1, 1, 6, rgba)));
  ASSERT_TRUE(alpha.IsValid());
  EXPECT_TRUE(alpha.HasAlpha());
  EXPECT_EQ(ReadAllRows(alpha), std::vector<TPackedColor>{0x40102030u});
}

// Rows filtered by each filter type, made with the standard's forward filters, read back as the
// raw samples.
TEST_F(PngReaderTest, UndoesEveryFilterType) {
  const int width = 5;
  const int bpp = 4;
  std::vector<std::vector<uint8_t>> raw(5, std::vector<uint8_t>(width * bpp));
  // The sums run past 255 and are cut to a byte, so the filters have to cope with wrapping: y 4
  // and i 19 give 148 + 209 + 90 = 447, stored as 191.
  for (size_t y = 0; y < raw.size(); ++y)
    for (size_t i = 0; i < raw[y].size(); ++i) raw[y][i] = static_cast<uint8_t>(y * 37 + i * 11 + (i % 3) * 90);
  // Row y uses filter y, so Up, Average and Paeth each have a row above them to refer to.
  const int filters[] = {0, 1, 2, 3, 4};
  std::string rows;
  for (size_t y = 0; y < raw.size(); ++y) {
    rows += static_cast<char>(filters[y]);
    for (int i = 0; i < width * bpp; ++i) {
      // a, b and c are the samples to the left, above and above left. Left means the same channel
      // one pixel back, hence bpp bytes, and anything outside the picture counts as 0.
      const int a = i >= bpp ? raw[y][i - bpp] : 0;
      const int b = y > 0 ? raw[y - 1][i] : 0;
      const int c = y > 0 && i >= bpp ? raw[y - 1][i - bpp] : 0;
      int predictor = 0;
      if (filters[y] == 1) predictor = a;
      if (filters[y] == 2) predictor = b;
      if (filters[y] == 3) predictor = (a + b) / 2;
      if (filters[y] == 4) {
        // Paeth takes the neighbour closest to a + b - c, with ties going to a, then b. For a 10,
        // b 20, c 15 the estimate is 15, the distances are 5, 5 and 0, and c wins.
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      }
      // Only the low byte of the difference is stored, and the reader adds modulo 256. Raw 5 with
      // predictor 250 is stored as 11, and 11 + 250 = 261 gives 5 again.
      rows += static_cast<char>(raw[y][i] - predictor);
    }
  }
  TPNGReader reader(Write("filters.png", MakePng(width, 5, 6, rows)));
  ASSERT_TRUE(reader.IsValid());
  std::vector<TPackedColor> row(width);
  for (size_t y = 0; y < raw.size(); ++y) {
    reader.ReadLine(row.data());
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &raw[y][x * bpp];
      EXPECT_EQ(row[x], uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2])
          << "filter " << filters[y] << " pixel " << x;
    }
  }
}

TEST_F(PngReaderTest, FirstRowFiltersReadAMissingRowAsZeros) {
  // Up and Paeth on the first row add nothing; Average adds half the left neighbour.
  const std::string rows = std::string("\x02\x05\x06\x07", 4);
  TPNGReader up(Write("up.png", MakePng(1, 1, 2, rows)));
  EXPECT_EQ(ReadAllRows(up), std::vector<TPackedColor>{0xFF050607u});
  // The first pixel has no left neighbour and stays 0x10. The second adds (0x10 + 0) / 2 = 8 and
  // becomes 0x18.
  const std::string average = std::string("\x03\x10\x10\x10\x10\x10\x10", 7);
  TPNGReader avg(Write("avg.png", MakePng(2, 1, 2, average)));
  EXPECT_EQ(ReadAllRows(avg), (std::vector<TPackedColor>{0xFF101010u, 0xFF181818u}));
}

TEST_F(PngReaderTest, GammaChunkCorrectsColourButNotAlpha) {
  const std::string rows = std::string(1, '\0') + "\x80\x40\xc0\x80";
  // `Before` goes between IHDR and the image data. gAMA holds the gamma times 100000, so 45455
  // stands for 1 / 2.2 and gives the same result as no chunk at all. The alpha of 0x80 must come
  // through unchanged in each case.
  const struct {
    std::string Before;
    TPackedColor Expected;
  } cases[] = {
      {"", 0x808040c0u},
      {Chunk("gAMA", Big32(45455)), 0x808040c0u},
      // Exponent 1 / 2.2: 128 -> 186, 64 -> 136, 192 -> 224.
      {Chunk("gAMA", Big32(100000)), 0x80ba88e0u},
      // A gamma of 0 means nothing and leaves the samples alone.
      {Chunk("gAMA", Big32(0)), 0x808040c0u},
  };
  int n = 0;
  for (const auto& c : cases) {
    TPNGReader reader(Write("gamma" + std::to_string(n++) + ".png", MakePng(1, 1, 6, rows, c.Before)));
    ASSERT_TRUE(reader.IsValid());
    // n has already been raised for the file name, so a failure in the first case is reported as
    // 1.
    EXPECT_EQ(ReadAllRows(reader), std::vector<TPackedColor>{c.Expected}) << n;
  }
}

TEST_F(PngReaderTest, ImageDataMayBeSplitButNotInterrupted) {
  std::string rows;
  for (int y = 0; y < 16; ++y) {
    rows += '\0';
    for (int x = 0; x < 16 * 3; ++x) rows += static_cast<char>(x * 5 + y * 13);
  }
  TPNGReader whole(Write("whole.png", MakePng(16, 16, 2, rows)));
  // Pieces of 7 bytes cut the zlib stream at arbitrary places, so the reader has to carry its
  // inflate state from chunk to chunk.
  TPNGReader split(Write("split.png", MakePng(16, 16, 2, rows, "", 7)));
  // An IDAT without data in the middle of the stream must not be taken for its end.
  TPNGReader empty(Write("empty.png", MakePng(16, 16, 2, rows, "", 20, Chunk("IDAT", ""))));
  ASSERT_TRUE(whole.IsValid() && split.IsValid() && empty.IsValid());
  const auto expected = ReadAllRows(whole);
  EXPECT_EQ(ReadAllRows(split), expected);
  EXPECT_EQ(ReadAllRows(empty), expected);

  // The compressed data has to be longer than 30 bytes for the text chunk to stand between two
  // IDAT chunks. The reader still counts as valid, because the break is met only once ReadLine
  // needs more data.
  TPNGReader interrupted(Write("interrupted.png", MakePng(16, 16, 2, rows, "", 30, Chunk("tEXt", "a\0b"))));
  ASSERT_TRUE(interrupted.IsValid());
  std::vector<TPackedColor> row(16);
  try {
    for (int y = 0; y < 16; ++y) interrupted.ReadLine(row.data());
    FAIL() << "a chunk between image data chunks must fail";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Invalid PNG file");
  }
}

TEST_F(PngReaderTest, UnsupportedKindsAndHostileHeadersLeaveTheReaderInvalid) {
  // Four zero bytes are a filter byte and one RGB pixel, a complete picture for a good 1 by 1
  // header. The cases that use it with RGB thus fail for the reason in their name and not for want
  // of data.
  const std::string idat = Chunk("IDAT", Deflated(std::string(4, '\0'))) + Chunk("IEND", "");
  // The cut to 20 bytes leaves the signature, the length, the type and the width, so the header
  // ends in the middle of its data.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"palette", Signature + Header(1, 1, 8, 3) + Chunk("PLTE", std::string(3, '\0')) + idat},
      {"grey", Signature + Header(1, 1, 8, 0) + idat},
      {"grey alpha", Signature + Header(1, 1, 8, 4) + idat},
      {"16-bit", Signature + Header(1, 1, 16, 2) + idat},
      {"interlaced", Signature + Header(1, 1, 8, 2, 1) + idat},
      {"width 0", Signature + Header(0, 1) + idat},
      {"height 0", Signature + Header(1, 0) + idat},
      {"width 2^30", Signature + Header(1u << 30, 1) + idat},
      {"width 2^31", Signature + Header(1u << 31, 1) + idat},
      {"height 2^32-1", Signature + Header(1, 0xFFFFFFFFu) + idat},
      {"bad signature", std::string("\x89PNG\r\n\x1a\x0b", 8) + Header(1, 1) + idat},
      {"no header", Signature + idat},
      {"no image data", Signature + Header(1, 1) + Chunk("IEND", "")},
      {"cut in the header", (Signature + Header(1, 1)).substr(0, 20)},
      {"empty", ""},
      {"huge chunk length", Signature + Big32(0xFFFFFFF0u) + "tEXt"},
  };
  for (const auto& c : cases) {
    // Construction itself must not throw on any of these files; IsValid is the only sign of
    // failure.
    TPNGReader reader(Write("hostile.png", c.Bytes));
    EXPECT_FALSE(reader.IsValid()) << c.Name;
  }
}

TEST_F(PngReaderTest, BrokenImageDataRaisesInvalidPngFile) {
  std::string rows;
  for (int y = 0; y < 8; ++y) {
    rows += '\0';
    for (int x = 0; x < 8 * 3; ++x) rows += static_cast<char>(x * 31 + y * 7);
  }
  const std::string good = MakePng(8, 8, 2, rows);
  const std::string idat = ChunkData(good, "IDAT");
  std::string corrupt = idat;
  corrupt[0] = 0x7F;  // not a zlib header
  // Each row has 1 + 24 bytes. "truncated" drops IEND (12), the CRC (4) and the last 10 data
  // bytes. "too little data" is an intact stream of 100 bytes, four rows of eight, so the failure
  // comes with the fifth ReadLine. Byte 25, changed in "filter 255", is the filter byte of the
  // second row.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 12 - 4 - 10)},
      {"corrupt data", Signature + Header(8, 8) + Chunk("IDAT", corrupt) + Chunk("IEND", "")},
      {"too little data", MakePng(8, 8, 2, rows.substr(0, rows.size() / 2))},
      // Filter types end at 4 (Paeth).
      {"filter 5", MakePng(8, 8, 2, std::string(1, '\x05') + rows.substr(1))},
      {"filter 255", MakePng(8, 8, 2, rows.substr(0, 25) + '\xff' + rows.substr(26))},
  };
  for (const auto& c : cases) {
    TPNGReader reader(Write("broken.png", c.Bytes));
    // The headers are sound, so the reader has to start out valid and the error has to come from
    // reading the rows.
    ASSERT_TRUE(reader.IsValid()) << c.Name;
    try {
      ReadAllRows(reader);
      ADD_FAILURE() << c.Name << " read without error";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), "Invalid PNG file") << c.Name;
    }
  }
}

// A header may claim rows of up to a gibibyte; the row buffers follow the data that inflates instead.
TEST_F(PngReaderTest, RowMemoryFollowsTheDataNotTheHeader) {
  const uint32_t width = 0x0FFFFFFF;  // RGB rows of 768 MiB: the largest the reader takes
  TPNGReader reader(Write("huge.png", Signature + Header(width, 1) + Chunk("IDAT", Deflated(std::string(10, '\0'))) +
                                          Chunk("IEND", "")));
  ASSERT_TRUE(reader.IsValid());
  // The caller's row is only reserved here, never touched: the reader fills it once a whole row inflated.
  std::unique_ptr<TPackedColor[]> row(new TPackedColor[width]);
  try {
    reader.ReadLine(row.get());
    ADD_FAILURE() << "ten bytes of data made a row";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Invalid PNG file");
  }
  // The row would need 805,306,366 bytes with its filter byte, but only ten ever inflate, so the
  // buffers may not pass 64 KiB.
  EXPECT_LE(reader.RowBufferBytes(), 65536);
}

// Rows wider than the first block of the buffer grow it as they inflate; later rows reuse it.
TEST_F(PngReaderTest, WideRowsReadBackWhole) {
  const int width = 30000;  // 90,001 bytes a row
  std::string rows;
  for (int y = 0; y < 3; ++y) {
    rows += static_cast<char>(y == 2 ? 2 : 0);  // the last row is Up with nothing added: the row above it
    // The modulus 251 keeps the pattern out of step with powers of two. Data displaced by 65536
    // bytes would differ by 175 in every sample, modulo 251, and be noticed.
    for (int i = 0; i < width * 3; ++i) rows += static_cast<char>(y == 2 ? 0 : (i * 7 + y * 101) % 251);
  }
  TPNGReader reader(Write("wide.png", MakePng(width, 3, 2, rows)));
  ASSERT_TRUE(reader.IsValid());
  const std::vector<TPackedColor> pixels = ReadAllRows(reader);
  // The checked pixels are the two ends of the row and 21845, whose first sample lies at row byte
  // 1 + 65535 = 65536, right behind the first 64 KiB.
  for (int y = 0; y < 3; ++y)
    for (int x : {0, 21845, width - 1}) {
      const int source = y == 2 ? 1 : y;
      const auto sample = [&](int i) { return static_cast<uint32_t>(((x * 3 + i) * 7 + source * 101) % 251); };
      EXPECT_EQ(pixels[static_cast<size_t>(y) * width + x], 0xFF000000u | sample(0) << 16 | sample(1) << 8 | sample(2))
          << "row " << y << " pixel " << x;
    }
  // This comes to 180,001 bytes, room for one row with its filter byte and one without. The third
  // row must not add to it.
  EXPECT_EQ(reader.RowBufferBytes(), 2 * (width * 3 + 1) - 1);
}

// ---- writer

using PngWriterTest = TempFiles;

// Rows are plain samples without a filter byte, three or four bytes a pixel depending on Alpha.
// The inner block destroys the writer before the bytes are taken, so whatever it writes at its end
// is included.
std::string WritePng(const TPNGWriteSettings& settings, const std::vector<std::string>& rows) {
  TMemoryStream memory;
  {
    TPNGWriter writer(memory, settings);
    for (const auto& row : rows) writer.WriteRow(reinterpret_cast<const uint8_t*>(row.data()));
  }
  return memory.ToString();
}

TEST_F(PngWriterTest, OnePixelWithAlphaHasTheChunksInOrderAndReadsBack) {
  TPNGWriteSettings settings;
  settings.Width = 1;
  settings.Height = 1;
  settings.Alpha = true;
  settings.Gamma = 2.2;
  // 72 dots per inch are 72 / 0.0254 = 2834.6 per metre, which rounds to the 2835 expected in
  // pHYs, where the final byte 1 names the metre as unit.
  settings.Resolution = 72;
  settings.Title = "T";
  settings.CreationTime = 39633;  // 4 July 2008
  const std::string png = WritePng(settings, {std::string("\x11\x22\x33\x44", 4)});
  EXPECT_EQ(png.substr(0, 8), Signature);
  EXPECT_EQ(ChunkTypes(png), (std::vector<std::string>{"IHDR", "gAMA", "pHYs", "tEXt", "tEXt", "tEXt", "tEXt",
                                                       "tEXt", "IDAT", "IEND"}));
  EXPECT_EQ(ChunkData(png, "IHDR"), Big32(1) + Big32(1) + std::string("\x08\x06\x00\x00\x00", 5));
  EXPECT_EQ(ChunkData(png, "gAMA"), Big32(45455));
  EXPECT_EQ(ChunkData(png, "pHYs"), Big32(2835) + Big32(2835) + "\x01");
  EXPECT_EQ(ChunkData(png, "tEXt", 0), std::string("Title\0T", 7));
  // Author and Comment are written with an empty text although the settings leave them unset. The
  // explicit lengths keep the zero byte after the keyword.
  EXPECT_EQ(ChunkData(png, "tEXt", 1), std::string("Author\0", 7));
  EXPECT_EQ(ChunkData(png, "tEXt", 2), std::string("Creation Time\0July 4, 2008", 26));
  EXPECT_EQ(ChunkData(png, "tEXt", 3), std::string("Software\0", 9) + ProgramInformation().GetTitle());
  // With an empty title the Software check above would pass without showing anything.
  EXPECT_FALSE(ProgramInformation().GetTitle().empty());
  EXPECT_EQ(ChunkData(png, "tEXt", 4), std::string("Comment\0", 8));

  TPNGReader reader(Write("one.png", png));
  ASSERT_TRUE(reader.IsValid());
  EXPECT_EQ(ReadAllRows(reader), std::vector<TPackedColor>{0x44112233u});
}

TEST_F(PngWriterTest, EveryChunkCarriesItsCrc) {
  TPNGWriteSettings settings;
  settings.Width = 3;
  settings.Height = 2;
  const std::string png = WritePng(settings, {std::string(9, 'a'), std::string(9, 'b')});
  // The CRC is worked out anew with zlib over type and data, and stands 8 + size bytes into the
  // chunk.
  for (size_t at = 8; at + 12 <= png.size();) {
    const std::string length = png.substr(at, 4);
    const uint32_t size = static_cast<uint8_t>(length[0]) << 24 | static_cast<uint8_t>(length[1]) << 16 |
                          static_cast<uint8_t>(length[2]) << 8 | static_cast<uint8_t>(length[3]);
    const std::string body = png.substr(at + 4, 4 + size);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    EXPECT_EQ(png.substr(at + 8 + size, 4), Big32(static_cast<uint32_t>(crc))) << body.substr(0, 4);
    at += 12 + size;
  }
}

TEST_F(PngWriterTest, LargeImageDataIsSplitIntoChunksOfTheLimit) {
  // The limit is static and so holds for every writer. It has to be put back after the two files
  // are written, or later tests would get small chunks too.
  TPNGWriter::SetChunkLimitForTesting(1024);
  TPNGWriteSettings settings;
  settings.Width = 64;
  settings.Height = 64;
  std::vector<std::string> rows;
  uint32_t seed = 1;
  for (int y = 0; y < 64; ++y) {
    std::string row;
    // The top byte of a linear congruential generator is close to noise, which deflate can hardly
    // shrink. The 64 * 64 * 3 = 12288 bytes therefore fill more than ten chunks of 1024.
    for (int x = 0; x < 64 * 3; ++x) row += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    rows.push_back(row);
  }
  const std::string png = WritePng(settings, rows);
  settings.Width = settings.Height = 1;
  const std::string tiny = WritePng(settings, {"abc"});
  TPNGWriter::SetChunkLimitForTesting(int64_t{1} << 30);

  const auto types = ChunkTypes(png);
  const auto idats = std::count(types.begin(), types.end(), "IDAT");
  EXPECT_GT(idats, 10);
  // Every chunk but the last must be filled to the limit; the last takes what is left.
  for (int i = 0; i + 1 < idats; ++i) EXPECT_EQ(ChunkData(png, "IDAT", i).size(), 1024u);
  const auto tinyTypes = ChunkTypes(tiny);
  EXPECT_EQ(std::count(tinyTypes.begin(), tinyTypes.end(), "IDAT"), 1);

  TPNGReader reader(Write("split.png", png));
  ASSERT_TRUE(reader.IsValid());
  const auto pixels = ReadAllRows(reader);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(rows[y].data()) + x * 3;
      ASSERT_EQ(pixels[y * 64 + x], 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
}

TEST(PngTextTest, TextChunksGetLineFeedsAndLatin1) {
  // CR LF counts as one line end, while a lone CR is one of its own, so two CRs give two line
  // feeds. A character that Latin-1 lacks becomes a single question mark however many bytes it
  // had: the three-byte euro sign gives one.
  const struct {
    std::string Text;
    std::string Stored;
  } cases[] = {
      {"a\r\nb\rc", "a\nb\nc"},
      {"a\n\nb\r\r", "a\n\nb\n\n"},
      {"caf\xc3\xa9", "caf\xe9"},
      {"\xe2\x82\xac 5", "? 5"},
      {"caf\xe9", "caf\xe9"},  // not UTF-8: read as Windows-1252
      {"\x80\x93", "??"},      // Windows-1252 characters Latin-1 lacks
      {"tab\there", "tab?here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PngTextFromDisplayText(c.Text), c.Stored) << c.Text;
}

TEST_F(PngWriterTest, SettingsOutOfRangeStillWriteAFile) {
  TPNGWriteSettings settings;
  settings.Width = 1;
  settings.Height = 1;
  settings.Gamma = 0;
  settings.Resolution = -5;
  const std::string png = WritePng(settings, {"abc"});
  // The negative resolution is stored as 0 and does not wrap to a huge unsigned number.
  EXPECT_EQ(ChunkData(png, "pHYs").substr(0, 4), Big32(0));
  TPNGReader reader(Write("odd.png", png));
  EXPECT_TRUE(reader.IsValid());
}

}  // namespace
}  // namespace zv
