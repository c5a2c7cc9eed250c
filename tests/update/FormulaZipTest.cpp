/*
 * Feeds TZipReader archives built in memory by BuildZip, whole or damaged, and compares the
 * entries or the error message. Refusals come at two moments: the constructor judges headers,
 * names, sizes and the number of entries, while CheckAll unpacks the data and finds damage inside
 * it. ErrorOf runs both and turns the outcome into a string; passing false for check stops after
 * the constructor, which proves that the refusal came that early.
 */
#include "update/FormulaZip.h"

#include <gtest/gtest.h>

#include "tests/update/ZipBuilder.h"

namespace zv {
namespace {

using test::BuildZip;
using test::TZipFile;

// Holds the bytes for a reader, which takes the stream by reference; declare it before the reader
// so that it is destroyed after it.
struct TReadArchive {
  explicit TReadArchive(const std::string& bytes) {
    Stream.WriteString(bytes);
    // Writing leaves the position at the end, and the reader has to start at the first header.
    Stream.SetPosition(0);
  }
  TMemoryStream Stream;
};

std::string Extracted(const TZipEntry& entry) {
  TMemoryStream out;
  entry.ExtractTo(out);
  return out.ToString();
}

std::string ErrorOf(const std::string& bytes, bool check = true) {
  try {
    TReadArchive archive(bytes);
    TZipReader reader(archive.Stream);
    // Only EZipError is turned into text; an exception of another type leaves ErrorOf and fails
    // the test.
    if (check) reader.CheckAll();
  } catch (const EZipError& error) {
    return error.Message();
  }
  return "no error";
}

const std::string Formula = "Mandelbrot {\r\ninit:\r\n  z = 0\r\nloop:\r\n  z = z * z + #pixel\r\n}\r\n";

TEST(ZipReader, ReadsStoredAndDeflatedEntriesWithTheirFoldersAndDates) {
  TReadArchive archive(BuildZip({{"Public/Standard.zfm", Formula, true},
                                 {"Ratings.txt", "Standard.zfm=A\r\n", false},
                                 {"Public\\Empty.zcl", "", false},
                                 {"Public/Sub/", "", false}}));
  TZipReader reader(archive.Stream);
  ASSERT_EQ(reader.Count(), 4);
  EXPECT_EQ(reader.Entries(0).GetFileName(), "Standard.zfm");
  EXPECT_EQ(reader.Entries(0).GetFolder(), "Public/");
  EXPECT_TRUE(reader.Entries(0).IsCompressed());
  EXPECT_EQ(Extracted(reader.Entries(0)), Formula);
  EXPECT_EQ(reader.Entries(1).GetFolder(), "");
  EXPECT_FALSE(reader.Entries(1).IsCompressed());
  EXPECT_EQ(Extracted(reader.Entries(1)), "Standard.zfm=A\r\n");
  EXPECT_EQ(reader.Entries(2).GetFileName(), "Empty.zcl") << "a backslash separates folders too";
  EXPECT_EQ(Extracted(reader.Entries(2)), "");
  EXPECT_TRUE(reader.Entries(3).IsFolder());
  EXPECT_DOUBLE_EQ(reader.Entries(0).GetDate(), EncodeDate(2025, 4, 12) + 0.5);
  reader.CheckAll();
}

TEST(ZipReader, AnEmptyArchiveHasNoEntries) {
  // Without files BuildZip writes just the 22-byte end record, which is a valid archive and no
  // error.
  TReadArchive archive(BuildZip({}));
  TZipReader reader(archive.Stream);
  EXPECT_EQ(reader.Count(), 0);
}

TEST(ZipReader, RefusesWhatItCannotInstallSafely) {
  struct TCase {
    const char* what;
    TZipFile file;
    const char* error;
  };
  // The values after the data are Deflate, DosDate, Flags, Method and SizeOverride. As signed
  // 32-bit numbers 0x80000000 and 0xFFFFFFFF would be negative and pass a bare upper limit. In the
  // last row the header says 3 bytes, but the stored data is the whole Formula.
  const TCase cases[] = {
      {"data descriptor", {"a.zfm", Formula, true, 0x5A8C6000, 8}, "Invalid file size in ZIP file"},
      {"encryption", {"a.zfm", Formula, true, 0x5A8C6000, 1}, "Encryption in ZIP file not supported"},
      {"method 12", {"a.zfm", Formula, false, 0x5A8C6000, 0, 12}, "Compression type in ZIP file not supported"},
      {"size 0x80000000", {"a.zfm", Formula, true, 0x5A8C6000, 0, 0xFFFF, 0x80000000}, "Invalid file size in ZIP file"},
      {"size 0xFFFFFFFF", {"a.zfm", Formula, true, 0x5A8C6000, 0, 0xFFFF, 0xFFFFFFFF}, "Invalid file size in ZIP file"},
      {"size above 64 MiB", {"a.zfm", Formula, true, 0x5A8C6000, 0, 0xFFFF, (64 << 20) + 1}, "Invalid file size in ZIP file"},
      {"stored size differs", {"a.zfm", Formula, false, 0x5A8C6000, 0, 0xFFFF, 3}, "Invalid file size in ZIP file"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ErrorOf(BuildZip({{"first.zfm", "x", false}, c.file}), false), c.error) << c.what;
}

TEST(ZipReader, RefusesNamesThatCouldLeaveTheTargetFolder) {
  // The name with a zero byte needs its length of 7, as a plain literal would end after the a.
  // Backslashes count as separators here too.
  const std::string names[] = {"../x", "/etc/x", "a/../../x", "a\\..\\..\\x", "\\x", "C:x", "", ".", "..",
                               "a/.", "a/..", std::string("a\0b.zfm", 7), "a\nb.zfm", "a\x7f.zfm"};
  for (const std::string& name : names) {
    EXPECT_FALSE(IsSafeZipEntryName(name)) << name;
    EXPECT_EQ(ErrorOf(BuildZip({{"good.zfm", "x", false}, {name, "x", false}}), false), "Invalid file name in ZIP file")
        << name;
  }
  // Two dots are refused only as a whole part of the path, so a..b.zfm and ..a.zfm pass.
  for (const char* name : {"a.zfm", "dir/", "./a.zfm", "Public/Sub/a..b.zfm", "..a.zfm"})
    EXPECT_TRUE(IsSafeZipEntryName(name)) << name;
}

TEST(ZipReader, AnArchiveCutShortAnywhereIsRefused) {
  const std::string whole = BuildZip({{"a.zfm", Formula, true}, {"b.zfm", Formula + Formula, false}});
  for (size_t length = 0; length < whole.size(); ++length)
    EXPECT_NE(ErrorOf(whole.substr(0, length)), "no error") << "cut at " << length;
  EXPECT_EQ(ErrorOf(whole), "no error");
}

TEST(ZipReader, AFlippedByteInAnyEntrysDataFailsTheCheck) {
  const std::string whole = BuildZip({{"a.zfm", Formula, true}, {"b.zfm", Formula, false}});
  TReadArchive archive(whole);
  TZipReader reader(archive.Stream);
  for (int i = 0; i < reader.Count(); ++i) {
    const TZipEntry& entry = reader.Entries(i);
    // The offsets come from the undamaged archive. In the stored entry a flipped bit still copies
    // without trouble, so only the checksum can reveal it.
    for (int64_t at = entry.GetDataOffset(); at < entry.GetDataOffset() + 4; ++at) {
      std::string damaged = whole;
      damaged[static_cast<size_t>(at)] = static_cast<char>(damaged[static_cast<size_t>(at)] ^ 0x10);
      EXPECT_EQ(ErrorOf(damaged), "Error while decompressing ZIP file") << "entry " << i << " byte " << at;
    }
  }
}

TEST(ZipReader, SomethingElseThanAnArchiveIsRefused) {
  EXPECT_EQ(ErrorOf("<html><body>Not here</body></html>"), "Invalid ZIP file");
  EXPECT_EQ(ErrorOf(""), "Invalid ZIP file");
  // Entries followed by something that is neither the central directory nor the end record.
  std::string archive = BuildZip({{"a.zfm", "x", false}});
  // Cuts the archive where the central directory begins, leaving one complete local entry.
  archive.resize(archive.find("PK\x01\x02"));
  EXPECT_EQ(ErrorOf(archive + "<html>"), "Invalid file size in ZIP file");
}

TEST(ZipReader, RefusesOneEntryMoreThanTheCap) {
  // One entry above the cap is refused, and after pop_back the cap itself is accepted. The entries
  // share one name, so duplicates are no error for the reader.
  std::vector<TZipFile> files(static_cast<size_t>(ZipMaxEntries) + 1);
  for (TZipFile& file : files) {
    file.Name = "e";
    file.Deflate = false;
  }
  std::string bytes = BuildZip(files);
  EXPECT_EQ(ErrorOf(bytes, false), "Too many files in ZIP file");
  files.pop_back();
  EXPECT_EQ(ErrorOf(BuildZip(files), false), "no error");
}

TEST(ZipReader, DeflatedDataLongerThanItsHeaderSaysFails) {
  // The header promises 10 bytes but the data inflates to all of Formula, which shows only while
  // unpacking.
  std::string bytes = BuildZip({{"a.zfm", Formula, true, 0x5A8C6000, 0, 0xFFFF, 10}});
  EXPECT_EQ(ErrorOf(bytes), "Error while decompressing ZIP file");
}

TEST(ZipReader, DosDates) {
  // The high half 0x5A8C holds year 45 after 1980, month 4 and day 12; the low half 0x6000 holds
  // hour 12, hence the half day.
  EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(0x5A8C6000), EncodeDate(2025, 4, 12) + 0.5);
  EXPECT_EQ(DosDateTimeToDateTime(0), 0) << "month 0 is no date";
}

}  // namespace
}  // namespace zv
