/*
 * Converts the installer's records between streams and structs, and decides which entry names and
 * log lines are acceptable. Reading treats the bytes as unreliable: signatures, lengths and log
 * lines are checked, and a failure mostly surfaces as ESetupError with a text fit for the user.
 * Integers are put together byte by byte or through the stream's own calls, in the same order for
 * reading and writing, so a Read and its Write must change together. The date functions translate
 * between Unix time, day counts and the packed MS-DOS form, using local time.
 */
#include "installer/SetupData.h"

#include <cmath>
#include <cstring>

#include "foundation/CommonUtils.h"
#include "platform/AsciiText.h"

namespace zv {

// ---- setup data

void TSetupHeader::Read(TStream& stream) {
  char signature[8];
  // Read returns a count instead of raising, so a file shorter than 8 bytes is reported as a wrong
  // signature, not as a corrupted one.
  if (stream.Read(signature, 8) != 8 || std::string_view(signature, 8) != SetupDataSignature)
    throw ESetupError(SetupSignatureError);
  try {
    DataSize = stream.ReadUInt32();
    Checksum = stream.ReadUInt32();
    // The date travels as its raw 64-bit pattern, low half first; memcpy carries the bits over
    // without converting the number.
    uint64_t bits = uint64_t{stream.ReadUInt32()};
    bits |= uint64_t{stream.ReadUInt32()} << 32;
    std::memcpy(&Date, &bits, sizeof Date);
    FileCount = stream.ReadUInt32();
  } catch (const EReadError&) {
    throw ESetupError(SetupCorruptedError);
  }
}

void TSetupHeader::Write(TStream& stream) const {
  stream.WriteString(std::string(SetupDataSignature));
  stream.WriteUInt32(DataSize);
  stream.WriteUInt32(Checksum);
  uint64_t bits;
  std::memcpy(&bits, &Date, sizeof bits);
  stream.WriteUInt32(static_cast<uint32_t>(bits));
  stream.WriteUInt32(static_cast<uint32_t>(bits >> 32));
  stream.WriteUInt32(FileCount);
}

void TSetupEntryRecord::Read(TStream& stream) {
  uint8_t record[SetupEntrySize];
  stream.ReadBuffer(record, SetupEntrySize);
  auto word = [&](int at) {
    return uint32_t{record[at]} | uint32_t{record[at + 1]} << 8 | uint32_t{record[at + 2]} << 16 |
           uint32_t{record[at + 3]} << 24;
  };
  // A length above 63 runs into the fields; it is kept whole so that the name check refuses it.
  const int length = record[0];
  Name.assign(reinterpret_cast<const char*>(record + 1), static_cast<size_t>(std::min(length, SetupMaxNameLength)));
  // A stored length of 70 gives the 63 bytes there are plus 7 NULs, so the name's size is still 70
  // and IsValidSetupEntryName returns false.
  if (length > SetupMaxNameLength) Name.append(static_cast<size_t>(length - SetupMaxNameLength), '\0');
  DosDate = word(64);
  Skip = word(68);
  // The signed cast turns a stored 0xFFFFFFFF into -1, the mark of a folder.
  Size = static_cast<int32_t>(word(72));
}

void TSetupEntryRecord::Write(TStream& stream) const {
  // Zeroed first, so the unused bytes after a short name are written as zeros rather than as
  // leftovers of the stack.
  uint8_t record[SetupEntrySize] = {};
  if (Name.size() > static_cast<size_t>(SetupMaxNameLength))
    throw ESetupError("The name '" + Name + "' is longer than 63 bytes");
  record[0] = static_cast<uint8_t>(Name.size());
  std::memcpy(record + 1, Name.data(), Name.size());
  auto put = [&](int at, uint32_t value) {
    for (int i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(64, DosDate);
  put(68, Skip);
  put(72, static_cast<uint32_t>(Size));
  stream.WriteBuffer(record, SetupEntrySize);
}

bool IsValidSetupEntryName(std::string_view name) {
  if (name.empty() || name.size() > static_cast<size_t>(SetupMaxNameLength) || name == "." || name == "..")
    return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below; as
    // unsigned values they pass, so UTF-8 names are accepted.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

// Advances the stream by count bytes. The sum starts at 1, as Adler-32 defines, so a count of 0
// returns 1.
uint32_t StreamAdler32(TStream& stream, int64_t count) {
  uint8_t block[4096];
  uint32_t adler = 1;
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, sizeof block);
    stream.ReadBuffer(block, n);
    adler = UpdateAdler32(adler, block, static_cast<size_t>(n));
    count -= n;
  }
  return adler;
}

// ---- dates

namespace {

constexpr double secondsPerDay = 86400.0;

}  // namespace

TDateTime UnixTimeToDateTime(time_t time) {
  struct tm local;
  if (!::localtime_r(&time, &local)) return 0;
  TDateTime day;
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day)) return 0;
  // The time of day becomes a fraction of a day: 18:00:00 is 64800 seconds and adds 0.75.
  return day + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / secondsPerDay;
}

time_t DateTimeToUnixTime(TDateTime date) {
  // Years 1 to 9999; anything else (also a NaN from a damaged header) gives the epoch.
  if (!std::isfinite(date) || date < -693593.0 || date >= 2958466.0) return 0;
  int year, month, day;
  DecodeDate(date, year, month, day);
  // Before 1899 the day counts down while the time of day still counts up: take the fraction's size.
  const int seconds = static_cast<int>(std::lround(std::fabs(date - std::trunc(date)) * secondsPerDay));
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = seconds / 3600;
  local.tm_min = seconds / 60 % 60;
  local.tm_sec = seconds % 60;
  // A negative value lets mktime work out whether summer time applied at that moment.
  local.tm_isdst = -1;
  const time_t result = ::mktime(&local);
  return result == static_cast<time_t>(-1) ? 0 : result;
}

uint32_t UnixTimeToDosDateTime(time_t time) {
  struct tm local;
  // The year has seven bits counted from 1980, so 2107 (tm_year 207) is the last one that fits.
  if (!::localtime_r(&time, &local) || local.tm_year < 80 || local.tm_year > 207) return 0;
  const uint32_t date = static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // Seconds are halved to fit five bits, so odd ones are lost. 15 March 2024, 14:30:20 gives the
  // date 0x586F and the clock 0x73CA, together 0x586F73CA.
  const uint32_t clock = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | clock;
}

// ---- uninstall data

namespace {

// Splits at "\" (keys) or "/" (paths) and tells whether any component is "." or "..".
bool HasDotComponent(std::string_view text, char separator, bool singleDotToo) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    // Whole components are compared, so "/a/../b" is caught while "/a/..b" is not.
    if (part == ".." || (singleDotToo && part == ".")) return true;
    start = end + 1;
  }
  return false;
}

bool IsAcceptableKey(std::string_view key) {
  if (key.find('\0') != std::string_view::npos || key.find('/') != std::string_view::npos) return false;
  // The key's leading backslash yields an empty first component, which passes.
  if (HasDotComponent(key, '\\', true)) return false;
  // The root itself or a key below it, component by component.
  if (!StartsWithAscii(key, SetupSettingsRoot)) return false;
  // Without this test a sibling key whose name merely begins with the root's, such as the root
  // with "2" added, would pass as lying below it.
  return key.size() == SetupSettingsRoot.size() || key[SetupSettingsRoot.size()] == '\\';
}

}  // namespace

bool IsAcceptableUninstallLine(std::string_view line) {
  if (line.empty()) return true;
  const std::string_view rest = line.substr(1);
  switch (line[0]) {
    case ulFile:
    case ulFolder:
    case ulFilesFolder:
    case ulExistingFolder:
    case ulSharedFolder:
      // Paths may hold "." because it cannot climb out of a folder; only ".." is refused.
      return !rest.empty() && rest[0] == '/' && rest.find('\0') == std::string_view::npos &&
             !HasDotComponent(rest, '/', false);
    case ulUserKey:
    case ulClassesKey:
    case ulMachineKey:
      return IsAcceptableKey(rest);
    default:
      return true;
  }
}

void ReadVersionRecord(TStream& stream, TProgramVersion& version) {
  try {
    version.ReadFromStream(stream);
  } catch (const EProgramVersionError& error) {
    throw ESetupError(error.Message());
  } catch (const EReadError&) {
    throw ESetupError("Invalid version number on stream");
  }
}

// The stream must stand at the signature. Version, ProductName and Log are filled before the last
// check, so after an exception the object's content must not be used.
void TUninstallData::Read(TStream& stream, int64_t available) {
  char signature[8];
  if (available < 8 || stream.Read(signature, 8) != 8 || std::string_view(signature, 8) != UninstallDataSignature)
    throw ESetupError(UninstallSignatureError);
  if (available < UninstallHeaderSize) throw ESetupError(SetupCorruptedError);
  // Skips the 20 bytes that Write fills with zeros. The header adds up to 8 + 20 + 25 + 4 + 4 = 61
  // bytes, UninstallHeaderSize.
  stream.Seek(20, TSeekOrigin::soCurrent);
  ReadVersionRecord(stream, Version);
  const int64_t logLength = stream.ReadInt32();
  const int64_t nameLength = stream.ReadInt32();
  // Both lengths are checked against the bytes present before anything is allocated.
  const int64_t rest = available - UninstallHeaderSize;
  // Subtracting, after logLength is known to fit, checks the sum: with 100 bytes left and a log of
  // 60, a name of 41 is refused.
  if (logLength < 0 || nameLength < 0 || logLength > rest || nameLength > rest - logLength)
    throw ESetupError(SetupCorruptedError);
  std::string text(static_cast<size_t>(logLength), '\0');
  stream.ReadBuffer(text.data(), logLength);
  ProductName.assign(static_cast<size_t>(nameLength), '\0');
  stream.ReadBuffer(ProductName.data(), nameLength);
  // Lines end in CR LF as written; a lone CR or LF is taken as a line end too.
  Log.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    // Blank lines are dropped here, so Log never receives an empty entry.
    if (end > start) Log.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  for (const std::string& line : Log)
    if (!IsAcceptableUninstallLine(line)) throw ESetupError(SetupCorruptedError);
}

void TUninstallData::Write(TStream& stream) const {
  std::string text;
  for (size_t i = 0; i < Log.size(); ++i) {
    // CR LF goes between lines only, none after the last. The text is built first because its
    // length is written ahead of it.
    if (i > 0) text += "\r\n";
    text += Log[i];
  }
  stream.WriteString(std::string(UninstallDataSignature));
  stream.WriteString(std::string(20, '\0'));
  Version.SaveToStream(stream);
  stream.WriteInt32(static_cast<int32_t>(text.size()));
  stream.WriteInt32(static_cast<int32_t>(ProductName.size()));
  stream.WriteString(text);
  stream.WriteString(ProductName);
}

}  // namespace zv
