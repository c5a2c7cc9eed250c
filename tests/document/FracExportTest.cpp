/*
 * Checks the parts of exporting that need no document: PackBits compression, the export settings
 * and the table of file formats. Compression is compared with fixed byte sequences and also
 * decoded again by a small independent decoder. The settings are sent through both of their stored
 * forms, the binary stream and named values, including damaged input. The remaining tests cover
 * how frame numbers enter file names and how a format or compressor change alters the settings.
 */
#include "document/FracExport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/Serializers.h"
#include "platform/Stream.h"

namespace zv {
namespace {

using enum TExportFileFormat;

// The PackBits decoder of the file formats, to check what the encoder wrote.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < packed.size();) {
    // The control byte is signed: n from 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats
    // the next byte 1 - n times, and -128 does nothing. So 0xFE is -2 and gives three copies.
    const auto n = static_cast<int8_t>(packed[i++]);
    if (n >= 0) {
      out.insert(out.end(), packed.begin() + i, packed.begin() + i + n + 1);
      i += n + 1;
    } else if (n != -128) {
      out.insert(out.end(), 1 - n, packed[i++]);
    }
  }
  return out;
}

TEST(PackBits, WritesRunsAndLiteralsAsTheFormatsGiveThem) {
  struct Case {
    std::vector<uint8_t> input;
    std::vector<uint8_t> packed;
  };
  // 0x81 is -127, a run of 128 and the longest one control byte can hold. With 129 equal bytes the
  // last one is left over and is written as a literal of one byte, 0 then 9.
  const std::vector<Case> cases = {
      {{7}, {0, 7}},
      {{7, 7}, {0xFF, 7}},
      {{1, 2, 3}, {2, 1, 2, 3}},
      {{1, 2, 2, 2, 3}, {0, 1, 0xFE, 2, 0, 3}},
      {std::vector<uint8_t>(128, 9), {0x81, 9}},
      {std::vector<uint8_t>(129, 9), {0x81, 9, 0, 9}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packed;
    PackBits(c.input.data(), c.input.size(), packed);
    EXPECT_EQ(packed, c.packed) << "input of " << c.input.size() << " bytes";
  }
}

TEST(PackBits, LongLiteralRunsSplitAt128AndRoundTrip) {
  std::mt19937 random(5);
  // The sizes sit on both sides of the 128-byte limit. Values from 0 to 3 make short runs and
  // literals alternate often, and the fixed seed keeps the input the same between runs.
  for (size_t size : {1u, 127u, 128u, 129u, 300u, 641u * 4}) {
    std::vector<uint8_t> input(size);
    for (size_t i = 0; i < size; ++i) input[i] = static_cast<uint8_t>(i % 7 == 0 ? 3 : random() % 4);
    std::vector<uint8_t> packed;
    PackBits(input.data(), input.size(), packed);
    EXPECT_EQ(Unpack(packed), input) << size << " bytes";
    // A lone byte between pairs costs two: the worst case is 4 bytes per 3, which keeps a
    // 30000-pixel row within the 16-bit row counts of the Photoshop format.
    EXPECT_LE(packed.size(), size + size / 3 + 2);
  }
}

TEST(ExportSettings, SequenceNamesCarryTheFrameAndOffset) {
  TExportSettings settings;
  settings.FFileNumberOffset = 3;
  // The number is the frame plus the offset, 1 + 3 = 4, padded to five digits. A hyphen joins it
  // to the name, or a space when the name already contains one.
  EXPECT_EQ(settings.GetSequenceFileName("/tmp/out/pic.png", 1), "/tmp/out/pic-00004.png");
  EXPECT_EQ(settings.GetSequenceFileName("/tmp/my pic.tif", 1), "/tmp/my pic 00004.tif");
  EXPECT_EQ(settings.GetSequenceFileName("noext", 1), "noext-00004");
  // The dot belongs to the folder, so the file has no extension and the number goes at the very
  // end: 97 + 3 = 100.
  EXPECT_EQ(settings.GetSequenceFileName("/a.b/c", 97), "/a.b/c-00100");
  settings.FFileNumberOffset = 0;
  // Five digits is a minimum width; longer numbers are kept whole.
  EXPECT_EQ(settings.GetSequenceFileName("x.jpeg", 123456), "x-123456.jpeg");
}

TEST(ExportSettings, StreamFormRoundTripsAndRefusesOtherVersions) {
  TExportSettings settings;
  settings.FCompressor = 0x47504A4D;
  settings.FConfiguration.SetBuffer("q=3", 3);
  settings.FFileNumberOffset = -2;
  settings.FKeyFrames = 7;
  settings.FQuality = 55;
  settings.FSaveLayers = true;
  TMemoryStream stream;
  settings.WriteToStream(stream);
  // Five 32-bit integers including the version, two flag bytes, the configuration's 32-bit length
  // and its 3 bytes: 20 + 2 + 4 + 3 = 29.
  EXPECT_EQ(stream.GetSize(), 4 * 5 + 2 + 4 + 3);
  stream.SetPosition(0);
  TExportSettings back;
  back.ReadFromStream(stream);
  EXPECT_EQ(back.FCompressor, settings.FCompressor);
  EXPECT_EQ(back.FConfiguration.GetSize(), 3);
  EXPECT_EQ(back.FFileNumberOffset, -2);
  EXPECT_EQ(back.FKeyFrames, 7);
  EXPECT_EQ(back.FQuality, 55);
  EXPECT_TRUE(back.FSaveLayers);
  // Only one of the two flags was set, so this catches a reader that swaps them.
  EXPECT_FALSE(back.FSaveTransparency);

  TMemoryStream other;
  // Nothing follows the version number, so the reader has to refuse it before reading further;
  // otherwise a read error would come instead of the export error.
  other.WriteInt32(2);
  other.SetPosition(0);
  try {
    back.ReadFromStream(other);
    FAIL() << "version 2 was read";
  } catch (const EExportError& error) {
    EXPECT_STREQ(error.what(), "Invalid export settings version");
  }
}

TEST(ExportSettings, StoredValuesOutOfRangeAreBroughtIntoRange) {
  TMemoryStream stream;
  for (int32_t value : {1, 0, 0, 0, 1000}) stream.WriteInt32(value);  // key frames 0, quality 1000
  stream.WriteByte(0);
  stream.WriteByte(0);
  stream.WriteInt32(0x7FFFFFFF);  // a configuration longer than the stream
  stream.SetPosition(0);
  TExportSettings settings;
  EXPECT_THROW(settings.ReadFromStream(stream), EReadError);
  // The last four bytes are the configuration length. Replacing them with 0 leaves the
  // out-of-range numbers in place, so the second read gets through and shows them limited: key
  // frames 0 becomes 1 and quality 1000 becomes 100.
  stream.SetSize(stream.GetSize() - 4);
  stream.SetPosition(stream.GetSize());
  stream.WriteInt32(0);
  stream.SetPosition(0);
  settings.ReadFromStream(stream);
  EXPECT_EQ(settings.FKeyFrames, 1);
  EXPECT_EQ(settings.FQuality, 100);
}

TEST(ExportSettings, CompressorAndFormatAdjustments) {
  TExportSettings settings;
  settings.FCompressor = 1;
  settings.FConfiguration.SetBuffer("a=1", 3);
  // A configuration belongs to its compressor: choosing the same one again keeps the bytes, and
  // choosing another clears them.
  settings.SetCompressor(1);
  EXPECT_EQ(settings.FConfiguration.GetSize(), 3);
  settings.SetCompressor(2);
  EXPECT_EQ(settings.FConfiguration.GetSize(), 0);

  settings.FSaveLayers = settings.FSaveTransparency = true;
  // Adjusting only switches off what the format cannot store. PNG loses layers but keeps
  // transparency, and JPEG then loses transparency as well.
  settings.AdjustToFormat(ExportFormatIndex(efPNG));
  EXPECT_FALSE(settings.FSaveLayers);
  EXPECT_TRUE(settings.FSaveTransparency);
  settings.AdjustToFormat(ExportFormatIndex(efJPEG));
  EXPECT_FALSE(settings.FSaveTransparency);
}

// Values by name, as a settings store keeps them.
class TMapSerializer : public TSettingSerializer {
public:
  bool FWriting = true;
  std::map<std::string, std::string> FValues;
  // Writing stores the value and hands it back unchanged; reading returns the default for a name
  // that was not stored.
  void SerializeStringValue(const std::string& name, const std::string& value, const std::string& defaultValue,
                            std::string& result) override {
    if (FWriting) {
      FValues[name] = value;
      result = value;
    } else {
      const auto found = FValues.find(name);
      result = found == FValues.end() ? defaultValue : found->second;
    }
  }
};

TEST(ExportSettings, SettingsFormUsesTheKeysAndHexConfiguration) {
  TExportSettings settings;
  settings.FCompressor = 0x3456;
  settings.FConfiguration.SetBuffer("\x01\xAB", 2);
  settings.FQuality = 80;
  settings.FSaveTransparency = true;
  TMapSerializer store;
  settings.Serialize(store);
  EXPECT_EQ(store.FValues.at("Configuration"), "01AB");
  for (const char* key : {"Compressor", "FileNumberOffset", "KeyFrames", "Quality", "SaveLayers", "SaveTransparency"})
    EXPECT_TRUE(store.FValues.count(key)) << key;
  store.FWriting = false;
  // Text that is not hexadecimal must yield an empty configuration without stopping the other
  // values from being read.
  store.FValues["Configuration"] = "not hex";
  TExportSettings back;
  back.Serialize(store);
  EXPECT_EQ(back.FCompressor, 0x3456);
  EXPECT_EQ(back.FQuality, 80);
  EXPECT_TRUE(back.FSaveTransparency);
  EXPECT_EQ(back.FConfiguration.GetSize(), 0);
}

TEST(ExportFormats, TableAndExtensions) {
  EXPECT_STREQ(ExportFormat(efPhotoshop).Name, "Photoshop");
  EXPECT_EQ(ExportFormat(efAVI).Capabilities, ecQuality | ecMovie);
  EXPECT_EQ(ExportFormatOfFileName("/x/a.JPEG"), ExportFormatIndex(efJPEG));
  EXPECT_EQ(ExportFormatOfFileName("a.tif"), ExportFormatIndex(efTIFF));
  EXPECT_EQ(ExportFormatOfFileName("a.tiff"), ExportFormatIndex(efTIFF));
  // An unknown extension gives -1 rather than an exception. Only the last path component counts,
  // so the dot in a folder name is no extension.
  EXPECT_EQ(ExportFormatOfFileName("a.gif"), -1);
  EXPECT_EQ(ExportFormatOfFileName("dir.png/a"), -1);
  EXPECT_THROW(ExportFormat(7), EExportError);
}

}  // namespace
}  // namespace zv
