#pragma once
// The setup data and uninstall data formats: the package header and its checksum, the directory
// records of the package tree, and the uninstall data with its log. Integers are 32-bit
// little-endian throughout.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenUtils.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace zv {

class ESetupError : public Exception {
public:
  using Exception::Exception;
};

inline constexpr char SetupSignatureError[] = "Invalid setup data signature";
inline constexpr char SetupCorruptedError[] = "The installer appears to be corrupted. Please download it again";
inline constexpr char UninstallSignatureError[] = "Invalid uninstall data signature";

// ---- setup data

inline constexpr std::string_view SetupDataSignature = "QK/ISB/3";
constexpr int SetupHeaderSize = 28;
constexpr int VersionRecordSize = 25;
constexpr int SetupEntrySize = 76;
constexpr int SetupMaxNameLength = 63;
// Folders nest at most this deep below the top-level list; deeper trees are refused as corrupted.
constexpr int SetupMaxFolderDepth = 64;
// Deflate cannot expand a stored stream by more than this factor: a file claiming a larger size
// than its stream can give is refused before it is read.
constexpr int64_t SetupMaxInflateRatio = 1032;

struct TSetupHeader {
  uint32_t DataSize = 0;   // bytes after the header: version record, directory and file data
  uint32_t Checksum = 0;   // Adler-32 of those bytes
  TDateTime Date = 0;      // the package date, the default date of extracted files
  uint32_t FileCount = 0;  // informational; the installer does not read it

  // Reads 28 bytes; a wrong signature raises ESetupError "Invalid setup data signature".
  void Read(TStream& stream);
  void Write(TStream& stream) const;
};

// One directory record. A name length of 0 ends a folder's list; a size of -1 marks a folder,
// whose skip covers its children's list with its end record; a file's skip is the length of
// its zlib stream.
struct TSetupEntryRecord {
  std::string Name;
  uint32_t DosDate = 0;
  uint32_t Skip = 0;
  int32_t Size = 0;

  bool IsEnd() const { return Name.empty(); }
  bool IsFolder() const { return Size == -1; }

  // Reads 76 bytes. The name is taken as stored; CheckSetupEntryName judges it.
  void Read(TStream& stream);
  void Write(TStream& stream) const;
};

// True for a name an entry may carry: 1 to 63 bytes, not "." or "..", without "/", "\", NUL
// or other control characters.
bool IsValidSetupEntryName(std::string_view name);

// Adler-32 of the next count bytes of the stream, read in blocks of 4,096 bytes; EReadError when
// fewer remain.
uint32_t StreamAdler32(TStream& stream, int64_t count);

// ---- dates

// A date as days since 30 December 1899 in local time, and back; out-of-range values clamp.
TDateTime UnixTimeToDateTime(time_t time);
time_t DateTimeToUnixTime(TDateTime date);
// The MS-DOS date-time of a moment in local time; 0 before 1980.
uint32_t UnixTimeToDosDateTime(time_t time);

// ---- uninstall data

inline constexpr std::string_view UninstallDataSignature = "QK/UNS/3";
constexpr int UninstallHeaderSize = 61;

// The kinds of uninstall log lines: one letter followed at once by a path or a registry key.
constexpr char ulFile = 'F';          // a file the installer wrote
constexpr char ulFolder = 'D';        // a folder the installer created
constexpr char ulFilesFolder = 'T';   // a folder whose files belong to the product
constexpr char ulUserKey = 'U';       // a key of the current user's settings
constexpr char ulClassesKey = 'C';    // a key of the classes root
constexpr char ulMachineKey = 'M';    // a key of the machine's settings
constexpr char ulExistingFolder = 'E';  // a folder that was there before: recorded, never removed
// A folder the installer made where other programs keep files too (a base folder of the home, the
// menu, the icon theme, the settings' folder): removed when empty; failing that does not count.
constexpr char ulSharedFolder = 'S';

// Logged keys stand for registry keys; on this system they are keys of the settings store, and
// only keys of the program's own settings may be logged.
inline constexpr std::string_view SetupSettingsRoot = "\\Software\\Zarvex Orbita";

// True when the log may hold this line: a path kind with an absolute path free of ".." and NUL,
// or a key kind with a key at or below the program's settings root, free of "." and "..".
// Lines of unknown kinds and empty lines are accepted and ignored when undone.
bool IsAcceptableUninstallLine(std::string_view line);

struct TUninstallData {
  TProgramVersion Version;
  std::vector<std::string> Log;
  std::string ProductName;

  // From the stream's position; available is the number of bytes there are from it. Raises
  // ESetupError "Invalid uninstall data signature" for a wrong signature, the corrupted text
  // for lengths that leave the data or for a log line that may not be undone, and the version
  // record's text for a bad record.
  void Read(TStream& stream, int64_t available);
  void Write(TStream& stream) const;
};

// Reads a version record, raising ESetupError with the record's own text when it is bad.
void ReadVersionRecord(TStream& stream, TProgramVersion& version);

}  // namespace zv
