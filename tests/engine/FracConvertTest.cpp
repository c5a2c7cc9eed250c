/*
 * Checks the pixel conversions on small arrays: index codes to packed colours through a table,
 * then packed colours to three-byte pixels and back.
 */
#include "engine/FracConvert.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv {
namespace {

TEST(PixelConversion, CodesTakeTheirTableColours) {
  std::vector<TPackedColor> entries(ciUncomputed + 1);
  // Each entry carries its own index in the low bits, so a wrong lookup shows which entry was
  // read. The table ends at ciUncomputed, which makes the next code the first without a colour.
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = 0xFF000000u | static_cast<uint32_t>(i);
  const TColorTable table{entries.data(), static_cast<int32_t>(entries.size())};
  const uint16_t codes[] = {0, 7, ciInsideSolid, ciUncomputed, ciUncomputed + 1, 65535};
  TPackedColor colors[6];
  ConvertIndexPixels(codes, colors, 6, &table);
  const TPackedColor expected[] = {0xFF000000u, 0xFF000007u, 0xFF000000u | 51200, 0xFF000000u | 51202, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], colors[i]) << i;
  ConvertIndexPixels(codes, colors, 6, nullptr);
  for (const TPackedColor color : colors) EXPECT_EQ(0u, color);
  FillUncomputed(colors, 3, &table);
  EXPECT_EQ(entries[ciUncomputed], colors[2]);
  EXPECT_EQ(0u, colors[3]) << "only the count is filled";
}

TEST(PixelConversion, PackedAndThreeBytePixels) {
  const TPackedColor pixels[] = {0x80112233u, 0x00FFEEDDu};
  uint8_t bytes[6];
  ConvertPixelsTo24Bit(pixels, bytes, 2);
  const uint8_t expected[] = {0x33, 0x22, 0x11, 0xDD, 0xEE, 0xFF};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], bytes[i]) << i;
  TPackedColor back[2];
  ConvertPixelsTo32Bit(bytes, back, 2);
  // Three-byte pixels hold no alpha, so 0x80 and 0x00 both come back as 0xFF.
  EXPECT_EQ(0xFF112233u, back[0]);
  EXPECT_EQ(0xFFFFEEDDu, back[1]);
}

}  // namespace
}  // namespace zv
