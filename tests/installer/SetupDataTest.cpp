/*
 * Checks the installer's data layer: which entry names and uninstall lines are accepted, how
 * uninstall data is laid out in bytes and read back, which broken streams are refused, and how
 * dates convert. Value-parameterised suites feed tables of labelled cases to one test body each.
 * The uninstall tests share a path: SampleData builds a record, Bytes serialises it, WithWord may
 * overwrite one 32-bit field, and ReadBytes parses the result, throwing ESetupError on a refusal.
 * Offsets 28, 53, 57 and 61 recur as plain numbers, so a change of layout must be carried through
 * all of these tests.
 */
#include "installer/SetupData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace zv {
namespace {

struct NameCase {
  const char* label;
  std::string name;
  bool valid;
};
// Cases print as their label, so test names stay readable and the same from build to build.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class SetupEntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SetupEntryNames, OnlyPlainNamesOfAtMost63BytesPass) {
  EXPECT_EQ(IsValidSetupEntryName(GetParam().name), GetParam().valid) << GetParam().name;
}

// The explicit length in the "nul" case keeps the byte after the NUL; a plain literal would end
// there and test the valid name "a". The "utf8" literal is split because a hex escape takes every
// hex digit that follows, so "\xBC" would swallow the "be" of "ber".
INSTANTIATE_TEST_SUITE_P(
    Names, SetupEntryNames,
    ::testing::Values(NameCase{"plain", "Zv5", true}, NameCase{"blanks_and_dots", "Read me.v2.txt", true},
                      NameCase{"utf8", "\xC3\xBC" "ber", true}, NameCase{"length_63", std::string(63, 'n'), true},
                      NameCase{"length_64", std::string(64, 'n'), false}, NameCase{"empty", "", false},
                      NameCase{"dot", ".", false}, NameCase{"dot_dot", "..", false},
                      NameCase{"three_dots", "...", true}, NameCase{"slash", "a/b", false},
                      NameCase{"backslash", "a\\b", false}, NameCase{"up_and_out", "../x", false},
                      NameCase{"nul", std::string("a\0b", 3), false}, NameCase{"newline", "a\nb", false},
                      NameCase{"tab", "a\tb", false}, NameCase{"delete", "a\x7F", false}),
    [](const auto& info) { return std::string(info.param.label); });

// A line's first character is its kind and the rest its operand: a path after D, E, F or T, a
// registry key after C, M or U.
struct LineCase {
  const char* label;
  std::string line;
  bool acceptable;
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.label; }

class UninstallLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(UninstallLines, PathsAreAbsoluteAndKeysStayInTheProgramsSettings) {
  EXPECT_EQ(IsAcceptableUninstallLine(GetParam().line), GetParam().acceptable) << GetParam().line;
}

// "Zarvex Orbitals" starts with the permitted key's text, so a bare prefix comparison would let it
// through; the match has to end at a backslash or at the end of the line. Unknown kinds and empty
// lines count as acceptable. The count 19 covers the kind letter, the path, the NUL and the text
// behind it.
INSTANTIATE_TEST_SUITE_P(
    Lines, UninstallLines,
    ::testing::Values(
        LineCase{"file", "F/opt/Zarvex Orbita 5/Zv5", true}, LineCase{"relative_file", "Fopt/Zv5", false},
        LineCase{"empty_path", "F", false}, LineCase{"dot_dot_component", "D/opt/../etc", false},
        LineCase{"dot_dot_at_end", "T/opt/..", false}, LineCase{"dots_inside_a_name", "E/opt/a..b", true},
        LineCase{"nul_in_path", std::string("F/opt/a\0/etc/passwd", 19), false},
        LineCase{"root_key", "U\\Software\\Zarvex Orbita", true},
        LineCase{"version_key", "M\\Software\\Zarvex Orbita\\5.4", true},
        LineCase{"key_in_other_case", "C\\software\\ZARVEX ORBITA\\x", true},
        LineCase{"key_sharing_a_prefix", "U\\Software\\Zarvex Orbitals", false},
        LineCase{"key_outside", "M\\Software\\Microsoft\\Windows", false},
        LineCase{"key_up_and_out", "U\\Software\\Zarvex Orbita\\..\\Other", false},
        LineCase{"key_with_dot", "U\\Software\\Zarvex Orbita\\.\\x", false},
        LineCase{"key_with_slash", "U\\Software\\Zarvex Orbita/../x", false},
        LineCase{"key_without_backslash", "USoftware\\Zarvex Orbita", false},
        LineCase{"unknown_kind", "Xwhatever", true}, LineCase{"empty_line", "", true}),
    [](const auto& info) { return std::string(info.param.label); });

TUninstallData SampleData() {
  TUninstallData data;
  data.Version = TProgramVersion(5, 4, 1, 3);
  data.Log = {"E/opt", "T/opt/Zarvex Orbita 5", "F/opt/Zarvex Orbita 5/Zv5",
              "M\\Software\\Zarvex Orbita\\Uninstall\\Zarvex Orbita 5"};
  data.ProductName = "Zarvex Orbita";
  return data;
}

std::string Bytes(const TUninstallData& data) {
  TMemoryStream stream;
  data.Write(stream);
  return stream.ToString();
}

// Writing leaves the position at the end, hence the rewind before Read. The stream size passed
// along is the bound that the stored lengths are held against.
TUninstallData ReadBytes(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteString(bytes);
  stream.SetPosition(0);
  TUninstallData data;
  data.Read(stream, stream.GetSize());
  return data;
}

TEST(UninstallData, RoundTripsWithItsLayout) {
  const std::string bytes = Bytes(SampleData());
  ASSERT_EQ(bytes.substr(0, 8), "QK/UNS/3");
  EXPECT_EQ(bytes.substr(8, 20), std::string(20, '\0'));
  // The two lengths sit at odd offsets, so they are copied out with memcpy rather than read
  // through a cast pointer. The log is joined with CR LF between lines and none after the last,
  // and the product name follows it directly.
  int32_t logLength, nameLength;
  std::memcpy(&logLength, bytes.data() + 53, 4);
  std::memcpy(&nameLength, bytes.data() + 57, 4);
  EXPECT_EQ(bytes.substr(61, static_cast<size_t>(logLength)),
            "E/opt\r\nT/opt/Zarvex Orbita 5\r\nF/opt/Zarvex Orbita 5/Zv5\r\n"
            "M\\Software\\Zarvex Orbita\\Uninstall\\Zarvex Orbita 5");
  EXPECT_EQ(nameLength, 13);
  EXPECT_EQ(bytes.size(), 61u + static_cast<size_t>(logLength) + 13u);

  const TUninstallData read = ReadBytes(bytes);
  EXPECT_EQ(read.Log, SampleData().Log);
  EXPECT_EQ(read.ProductName, "Zarvex Orbita");
  EXPECT_EQ(TProgramVersion::Compare(read.Version, TProgramVersion(5, 4, 1, 3)), 0);
}

TEST(UninstallData, ReadsLinesEndedByCrLfCrOrLf) {
  TUninstallData data = SampleData();
  // One entry holding several line ends is written as it stands, so the splitting seen here is
  // done by Read. The blank line between the two CR LF pairs is dropped, which leaves four
  // entries.
  data.Log = {"E/a\nD/a/b\rF/a/b/c\r\n\r\nF/a/d"};
  EXPECT_EQ(ReadBytes(Bytes(data)).Log, (std::vector<std::string>{"E/a", "D/a/b", "F/a/b/c", "F/a/d"}));
}

// Takes the bytes by value, so the shared sample stays intact for the other cases. The caller must
// keep at + 4 within the string, as nothing here checks it.
std::string WithWord(std::string bytes, size_t at, int32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
  return bytes;
}

struct RefusalCase {
  const char* label;
  std::string bytes;
  const char* message;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }

class UninstallDataRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Only ESetupError is caught, so an allocation failure caused by a huge claimed length would
// escape and fail the test. The messages are compared by content, not by pointer.
TEST_P(UninstallDataRefusals, RaiseTheirTextBeforeAllocatingWhatTheyClaim) {
  try {
    ReadBytes(GetParam().bytes);
    FAIL() << "accepted";
  } catch (const ESetupError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

// These two depend on their order, since globals in one source file are initialised from top to
// bottom. The sample is 181 bytes: 61 of header, 107 of log and 13 of product name.
const std::string sample = Bytes(SampleData());
const int32_t sampleLog = static_cast<int32_t>(sample.size()) - 61 - 13;

// The length cases sit just past the limit: 107 + 14 claims 121 bytes where 120 follow the header,
// and a name of 14 is one more than the 13 left. A cut at 60 bytes is one short of the header. The
// last three show that Write lets unacceptable lines through and Read refuses them.
INSTANTIATE_TEST_SUITE_P(
    Data, UninstallDataRefusals,
    ::testing::Values(
        RefusalCase{"wrong_signature", "QK/UNS/2" + sample.substr(8), UninstallSignatureError},
        RefusalCase{"empty", "", UninstallSignatureError},
        RefusalCase{"header_cut_short", sample.substr(0, 60), SetupCorruptedError},
        RefusalCase{"bad_version_record", WithWord(sample, 28, -99), "Invalid version number on stream"},
        RefusalCase{"log_beyond_the_file", WithWord(sample, 53, sampleLog + 14), SetupCorruptedError},
        RefusalCase{"log_length_huge", WithWord(sample, 53, std::numeric_limits<int32_t>::max()), SetupCorruptedError},
        RefusalCase{"log_length_negative", WithWord(sample, 53, -1), SetupCorruptedError},
        RefusalCase{"name_beyond_the_file", WithWord(sample, 57, 14), SetupCorruptedError},
        RefusalCase{"name_length_negative", WithWord(sample, 57, -1), SetupCorruptedError},
        RefusalCase{"relative_path", Bytes({TProgramVersion(5, 4, 0), {"Fetc/passwd"}, "x"}), SetupCorruptedError},
        RefusalCase{"path_with_dot_dot", Bytes({TProgramVersion(5, 4, 0), {"T/opt/../etc"}, "x"}), SetupCorruptedError},
        RefusalCase{"key_outside_the_settings", Bytes({TProgramVersion(5, 4, 0), {"U\\Software"}, "x"}),
                    SetupCorruptedError}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SetupHeader, RefusesAWrongSignatureWithItsText) {
  TMemoryStream stream;
  stream.WriteString(std::string("QK/ISB/4") + std::string(20, '\0'));
  stream.SetPosition(0);
  TSetupHeader header;
  try {
    header.Read(stream);
    FAIL() << "accepted";
  } catch (const ESetupError& error) {
    EXPECT_STREQ(error.what(), "Invalid setup data signature");
  }
}

TEST(SetupDates, ConvertBetweenUnixTimeAndDaysSince1899InLocalTime) {
  const time_t moment = 1700000000;  // 14 November 2023
  const TDateTime date = UnixTimeToDateTime(moment);
  EXPECT_NEAR(date, 45244.0, 1.0);
  EXPECT_EQ(DateTimeToUnixTime(date), moment);
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so such dates must
  // be caught beforehand; they give 0.
  EXPECT_EQ(DateTimeToUnixTime(std::nan("")), 0);
  EXPECT_EQ(DateTimeToUnixTime(1e300), 0);

  struct tm local = {};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 1;
  local.tm_mday = 29;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  // A negative value lets mktime work out whether daylight saving time applies.
  local.tm_isdst = -1;
  // The year is stored as 2024 - 1980 = 44 and the month counts from 1, unlike tm_mon. Seconds are
  // kept in steps of two, so 31 becomes 15 and the odd second is lost.
  EXPECT_EQ(UnixTimeToDosDateTime(mktime(&local)), (44u << 25 | 2u << 21 | 29u << 16 | 13u << 11 | 45u << 5 | 15u));
  EXPECT_EQ(UnixTimeToDosDateTime(0), 0u);  // before 1980
}

}  // namespace
}  // namespace zv
