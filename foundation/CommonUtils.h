#pragma once
// Small free functions every module uses: paths, Adler-32, clamping, the interface font and the
// scaling of pixel sizes, version-block texts and the recursive move or copy of folders.
#include <cstdint>
#include <string>

#include "platform/Exception.h"
#include "platform/Geometry.h"

namespace zv {

constexpr char PathDelim = '/';

// ---- paths

std::string AddTrailingDelimiter(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
std::string JoinPath3(const std::string& folder, const std::string& subfolder, const std::string& name);
// The file-name part, without and with its last extension; "\" separates like "/" (paths from documents).
std::string ExtractBaseName(const std::string& path);
std::string ExtractFileName(const std::string& path);
// The folder part with its trailing delimiter; empty for a bare name.
std::string ExtractFilePath(const std::string& path);
// The path without trailing delimiters; the root "/" stays.
std::string WithoutTrailingDelimiter(std::string path);
// The folder of the running program, with a trailing delimiter.
std::string GetProgramFolder();

// ---- numbers

// An ASCII decimal digit, whatever the locale.
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Raises to min, then lowers to max: with crossed bounds the max wins.
int ClampInt(int value, int min, int max);
// Each test on the value as passed, the max test last: crossed bounds give min below both, else
// max; a NaN gives max.
double ClampFloat(double value, double min, double max);
inline int MaxOfInts(int a, int b) { return a > b ? a : b; }
inline int MinOfInts(int a, int b) { return a < b ? a : b; }
inline double MaxOfFloats(double a, double b) { return b >= a ? b : a; }
inline double MinOfFloats(double a, double b) { return b < a ? b : a; }
// a x b / c with the product taken in 128 bits and the quotient rounded half away from zero;
// `fallback` when c is 0 or the result does not fit 64 bits.
int64_t MulDiv(int64_t a, int64_t b, int64_t c, int64_t fallback = 0);

// Decimal number syntax: optional sign, digits with an optional "." (at least one digit in all),
// optional exponent. No blanks, no "nan", "inf" or hexadecimal. The same in every locale.
bool IsDecimalFloatText(const std::string& text);
// The text as a number, or the default when it is not one (or out of range).
double StrToFloatDefault(const std::string& text, double fallback);
// The shortest decimal text that reads back as the same double ("." in every locale).
std::string FloatToRoundTripText(double value);

// Adler-32 continued over the bytes; 1 for no data. A new checksum starts from 1.
uint32_t UpdateAdler32(uint32_t adler, const void* data, size_t length);

// ---- the interface

// A font by family name and point size; an empty name is the platform's default font.
struct TFontSpec {
  std::string Name;
  int Size = 0;
  bool operator==(const TFontSpec&) const = default;
};

// The interface font. InitUiFont picks "Segoe UI" at 9 points where that font is installed and
// otherwise keeps the default; the GUI calls it again once it has installed its hooks.
const TFontSpec& UiFont();
void InitUiFont();
void SetUiFont(const TFontSpec& font);

// Gives a designed form the interface font (through the GUI's hooks).
void ApplyUiFont(void* form);

// a * h div 13, h the pixel height of "0" in the reference font at the screen's resolution
// (13 at 96 pixels per inch), measured once per installed set of hooks.
int ScaleForDpi(int a);

TPoint GetCursorPosition();
bool IsCtrlDown();
bool IsDragFullWindows();

// The version-block fields, by index.
constexpr int viCompanyName = 0, viFileDescription = 1, viFileVersion = 2, viLegalCopyright = 3,
              viProductName = 4, viProductVersion = 5, viComments = 6;
// A field of the program's version block (for an empty file name or the program's own file);
// empty for other files (they carry none on Linux) and for indexes outside 0..6.
std::string GetVersionInfoText(int field, const std::string& fileName = "");

// ---- files and folders

class EFileMoveError : public Exception {
public:
  using Exception::Exception;
};

constexpr int mcOverwrite = 1;
constexpr int mcCopy = 2;

// Moves or copies a file or a folder tree (flags mcOverwrite, mcCopy). Links are never followed:
// they are moved or copied as links. A folder is never moved or copied into itself (resolved
// paths compared component by component), nor with a file system mounted inside it: both raise
// before anything changes. Without mcOverwrite an existing target file is skipped silently by a
// copy and refused by a move, and nothing is ever replaced; with it a copy or move replaces the
// target atomically, and a failure raises.
void MoveOrCopyTree(const std::string& source, const std::string& destination, int flags);

// The path with every link resolved; a missing tail is appended as written to its deepest existing
// folder, so a destination that does not exist yet still resolves.
std::string ResolvePath(const std::string& path);

// Renames without ever replacing (renameat2 with RENAME_NOREPLACE). Raises EFileMoveError "Could
// not rename '%s' to '%s'." with the reason: the new name is taken, the file system cannot rename
// without replacing, or the system's error.
void RenameNoReplace(const std::string& from, const std::string& to);

// Creates an empty file that did not exist (O_CREAT with O_EXCL, never through a link); false when
// the name is taken. Raises EFCreateError for other failures.
bool CreateNewFile(const std::string& path);

// The first folder inside the folder tree (the folder itself excluded) that is the root of another
// mounted file system, found without following links; empty when none. A walk that deletes, copies
// or moves a tree stops before it: the mounted files are not the tree's to change.
std::string FindMountInside(const std::string& folder);

}  // namespace zv
