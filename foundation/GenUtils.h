#pragma once
// Program-wide helpers: folder abbreviations, CRC-32, the processor-feature byte, angles, English
// dates, copy names, the wait-cursor stack, the crash-report hand-off and small text, file and
// number helpers.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/CommonUtils.h"
#include "platform/Exception.h"
#include "platform/Geometry.h"
#include "platform/Objects.h"
#include "platform/Stream.h"

namespace zv {

// Abandons a user action silently.
using EAbortException = EAbort;

// ---- crash reporter

// Hands an exception to the crash reporter; never raises. Without an argument: the exception the
// calling thread is handling.
void ShowExceptionReport(std::exception_ptr error);
void ShowExceptionReport();

// ---- processor and system

// The processor-feature byte (bits cfMMX ... cfFCMOV of platform/ProcessorFeatures.h).
uint8_t CpuFeatures();
int ProcessorCount();
int ScreenColorDepth();

// ---- checksums

// CRC-32 (zlib, PNG) continued over the bytes; 0 for no data. A new checksum starts from 0.
uint32_t UpdateCrc32(uint32_t crc, const void* data, size_t length);

// ---- wait cursor (main thread only; other threads' calls do nothing)

void BeginWaitCursor();
void EndWaitCursor();

// The wait cursor for the life of the object.
class TWaitCursor {
public:
  TWaitCursor() { BeginWaitCursor(); }
  ~TWaitCursor() { EndWaitCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// ---- folders and paths

// Abbreviates (expand false) or expands the documents, application-data and desktop folders at
// the start of a path; the prefix is matched by whole components, in exact case.
std::string ConvertFolderAbbreviation(const std::string& text, bool expand);
std::string AbbreviateFolder(const std::string& path);
std::string ExpandFolder(const std::string& text);
// The path shortened with "..." in the middle to fit a pixel width in the system font.
std::string EllipsizePath(const std::string& path, int width);
// The spelling on disk: the exact name when it exists, else the ASCII case-insensitive match in the
// folder when there is exactly one, else the name unchanged. The path form corrects each component.
std::string GetTrueCaseName(const std::string& folder, const std::string& name);
std::string GetTrueCasePath(const std::string& path);
// Folder + name when it exists, else the same search in each subfolder, depth first; empty when
// none. Links to folders are not walked into.
std::string FindFileInFolderTree(const std::string& folder, const std::string& name);
// Deletes a file, a link (never what it points to) or a folder with everything in it; raises
// "Could not delete '%s'." with the path that could not be deleted. A folder with another file
// system mounted inside it is not touched: the error names the mount.
void DeleteFileOrFolder(const std::string& path);
bool IsDriveRoot(const std::string& text);
bool IsRelativePath(const std::string& path);
// The name a drive of "My Computer" shows: "File System" for "/", "Home" for the home folder, else
// the volume's label, else the mount folder's name.
std::string DriveDisplayName(const std::string& root, const std::string& label = {});
std::string ReplaceInvalidFileNameChars(const std::string& text);
inline uint32_t WithShareDenyWrite(uint32_t mode) { return mode | fmShareDenyWrite; }
// The next n bytes of the stream as a string; EReadError when fewer remain.
std::string ReadFixedString(TStream& stream, int n);

// ---- texts

std::string MakeCopyName(const std::string& name);
// Base + the smallest number from 1 that no open form has as its caption.
std::string MakeUniqueCaption(const std::string& base);
std::string PluralText(const std::string& text, int count);
// CR, CR LF and a lone LF become "/n"; "/" becomes "//".
std::string EscapeSlashText(const std::string& text);
std::string UnescapeSlashText(const std::string& text);
std::string StripQuotesAndBraces(const std::string& text);
std::string TitleCaseIfUpper(const std::string& text);
// Each line break (CR LF, CR or LF) becomes one blank; blanks starting the next line are dropped.
std::string FlattenWhitespace(const std::string& text);
// 1-based position of the last occurrence, 0 when none; LastPosFrom only counts occurrences that
// begin at or before start.
int LastPos(const std::string& pattern, const std::string& text);
int LastPosFrom(const std::string& pattern, const std::string& text, int start);

// ---- numbers as text (the same in every locale)

// General format with the given significant digits: fixed notation unless the decimal exponent
// is below -4 or at least the precision; then "1.5E-10" style.
std::string FloatToGeneralText(double x, int precision);
// General format with 19 significant digits.
std::string FloatToFullText(double x);
// The shortest general text (15 digits) cut to at most three fraction digits; an exponent stays.
std::string FloatToShortText(double x);

// ---- dates: days since 30 December 1899, the fraction the time of day

using TDateTime = double;
// Raises EConvertError "Invalid argument to date encode" for an impossible date.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
std::string FormatDateNumeric(TDateTime date);
std::string FormatDateLong(TDateTime date);
// Raise EConvertError "'%s' is not a valid date"; ParseDateLong raises the date-encoding error
// for an impossible date.
TDateTime ParseDateNumeric(const std::string& text);
TDateTime ParseDateLong(const std::string& text);

// ---- comparisons and arithmetic

template <class... Args>
bool SameMethod(const TMethod<Args...>& a, const TMethod<Args...>& b) {
  return a.Code == b.Code && a.Data == b.Data;
}
bool SameWithin(double x, double y, double tolerance);
int CompareFloats(double a, double b);
int CompareCardinals(uint32_t a, uint32_t b);
// Out of range and NaN give the integer indefinite value (INT32_MIN), as the processor does.
int FloorToInt(double x);
double FracPart(double x);
// Saves the x87 control word and loads 0x137F (exceptions masked, 64-bit precision, nearest).
void MaskFpuExceptions(uint16_t& savedWord);
// Clears pending x87 exceptions and loads the word.
void RestoreFpuControlWord(uint16_t word);
inline uint64_t AlignUp(uint64_t value, uint64_t align) { return (value + align - 1) & ~(align - 1); }
void* AlignPointer(void* pointer, size_t alignment);
// Allocates size + 16 bytes; aligned receives the first 16-byte aligned address, size bytes from
// there zero-filled. Free the allocation with std::free.
void* AllocAlignedZeroed(size_t size, void*& aligned);
// True with k when value = 2^k, k 0 to 31.
bool IsPowerOf2(int64_t value, int& k);
// Width times height in 64 bits; 0 for an empty rectangle.
inline int64_t RectArea(const TRect& r) {
  const int64_t width = int64_t{r.Right} - r.Left, height = int64_t{r.Bottom} - r.Top;
  return width > 0 && height > 0 ? width * height : 0;
}
uint32_t MillisecondsSince(uint32_t start);
inline uint32_t SwapBytes32(uint32_t v) { return __builtin_bswap32(v); }
inline uint32_t BigEndian32(uint32_t v) { return __builtin_bswap32(v); }
inline uint32_t SwapBytes16(uint32_t v) { return (v & 0xFFFF0000u) | (v & 0xFF) << 8 | (v >> 8 & 0xFF); }

// ---- angles

double ArcTan2Float(double y, double x);
double WrapAngle(double a);
double VectorAngle(int x, int y);

// ---- user interface

// What DrawProgressBar paints through; the GUI implements it over its canvas.
class TProgressBarCanvas {
public:
  virtual ~TProgressBarCanvas() = default;
  // Themed: the frame, returning its content rectangle, and one chunk.
  virtual TRect DrawThemedFrame(const TRect& bounds) = 0;
  virtual void DrawThemedChunk(const TRect& chunk) = 0;
  // Classic: a sunken 3-D frame and a chunk in the highlight colour.
  virtual void DrawSunkenFrame(const TRect& bounds) = 0;
  virtual void FillHighlight(const TRect& chunk) = 0;
};

// Paints a chunked progress bar for a fraction 0 to 1 and returns the number of chunks; with no
// canvas it only counts.
int DrawProgressBar(TProgressBarCanvas* canvas, const TRect& bounds, double fraction);

// A window caption the core may set.
class TCaptionTarget {
public:
  virtual ~TCaptionTarget() = default;
  virtual std::string GetCaption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
};

// "%s - %s" of title and subject, or the title alone; set only when it differs.
void SetToolFormCaption(TCaptionTarget& form, const std::string& title, const std::string& subject);
// Posts a message to a window through the GUI; false when the window does not exist.
bool PostToForm(void* window, uint32_t message, intptr_t wParam, intptr_t lParam);

}  // namespace zv
