/*
 * Keeps help texts by number in two vectors that pair by position, and reads and writes them as a
 * little-endian table: a 12-byte header, then the ids, then each text behind its length. The
 * stream and file loaders only gather the bytes under a size limit and hand them to LoadFromBytes,
 * which does the checking and replaces the table at the end. EncodePopupTopics writes the same
 * layout, and the program's own topics are built with it on first use, so they load like a table
 * from a file.
 */
#include "framework/GenHelpPopups.h"

#include <istream>

#include "platform/Stream.h"

namespace zv {
namespace {

const char* const InvalidPopupFile = "Invalid popup help file";
// Far above any real table (the program's own is about 100 KB).
constexpr std::size_t MaxPopupTableSize = 16u << 20;

// The caller makes sure that four bytes are present at the offset. Unsigned bytes and shifts keep
// high bytes from spreading their sign: FE FF FF FF gives 0xFFFFFFFE, which is -2.
std::int32_t ReadInt32(std::string_view bytes, std::size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  const std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24;
  return static_cast<std::int32_t>(u);
}

// The inverse of ReadInt32, low byte first: 1400 (0x578) is written as 78 05 00 00.
void AppendInt32(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

}  // namespace

// Searches from the front, since the ids are in no required order. An id with an empty text gives
// the same result as a missing one.
std::string TPopupHelpTopics::Find(std::int32_t id) const {
  for (std::size_t i = 0; i < FIds.size(); ++i)
    if (FIds[i] == id) return FTexts[i];
  return std::string();
}

void TPopupHelpTopics::Clear() {
  FIds.clear();
  FTexts.clear();
}

// Every count and length is checked against the bytes present before anything is allocated.
void TPopupHelpTopics::LoadFromBytes(std::string_view bytes) {
  // The length test stands first because the header fields are read up to byte 12.
  if (bytes.size() < 12 || bytes.substr(0, 4) != "ZVPH" || ReadInt32(bytes, 4) != 1)
    throw EPopupHelpError(InvalidPopupFile);
  const std::int32_t count = ReadInt32(bytes, 8);
  // Dividing the bytes left, instead of multiplying the count, cannot overflow: a table of 20
  // bytes has room for at most two ids.
  if (count < 0 || (bytes.size() - 12) / 4 < static_cast<std::size_t>(count)) throw EPopupHelpError(InvalidPopupFile);
  const auto n = static_cast<std::size_t>(count);
  std::vector<std::int32_t> ids(n);
  std::vector<std::string> texts(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = ReadInt32(bytes, 12 + 4 * i);
  std::size_t pos = 12 + 4 * n;
  for (std::size_t i = 0; i < n; ++i) {
    // The position never passes the end, so this unsigned subtraction cannot wrap.
    if (bytes.size() - pos < 4) throw EPopupHelpError(InvalidPopupFile);
    const std::int32_t length = ReadInt32(bytes, pos);
    pos += 4;
    if (length < 0 || bytes.size() - pos < static_cast<std::size_t>(length)) throw EPopupHelpError(InvalidPopupFile);
    texts[i].assign(bytes.substr(pos, static_cast<std::size_t>(length)));
    pos += static_cast<std::size_t>(length);
  }
  // Reached only when every text was read, so a throw above leaves the old ids and texts paired.
  FIds = std::move(ids);
  FTexts = std::move(texts);
}

void TPopupHelpTopics::LoadFromStream(std::istream& stream) {
  // The table is read whole (it is small) so that its counts can be checked against its real size.
  std::string bytes;
  char chunk[65536];
  // The last, partly filled chunk makes read fail but still counts bytes, so gcount keeps it from
  // being lost.
  while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(stream.gcount()));
    if (bytes.size() > MaxPopupTableSize) throw EPopupHelpError(InvalidPopupFile);
  }
  if (stream.bad()) throw EPopupHelpError(InvalidPopupFile);
  LoadFromBytes(bytes);
}

void TPopupHelpTopics::LoadFromFile(const std::string& fileName) {
  // Raises with the file's name when it is missing or no regular file.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  const int64_t size = file.GetSize();
  // Tested before the buffer is allocated at the file's size.
  if (size > static_cast<int64_t>(MaxPopupTableSize)) throw EPopupHelpError(InvalidPopupFile);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.ReadBuffer(bytes.data(), size);
  LoadFromBytes(bytes);
}

std::string EncodePopupTopics(const std::vector<std::int32_t>& ids, const std::vector<std::string>& texts) {
  std::string out = "ZVPH";
  AppendInt32(out, 1);
  // The count comes from the ids alone; with fewer texts the reader would run out of bytes and
  // raise.
  AppendInt32(out, static_cast<std::int32_t>(ids.size()));
  for (std::int32_t id : ids) AppendInt32(out, id);
  for (const std::string& text : texts) {
    AppendInt32(out, static_cast<std::int32_t>(text.size()));
    out += text;
  }
  return out;
}

std::string_view HelpPopupTopicsResource() {
  // Topics of the graphic controls that answer a help context (the Fractal Mode buttons); dialogs whose
  // controls carry numbered topics open pages through the help's context map instead.
  static const std::string resource = EncodePopupTopics(
      {PopupKeywordPatternsTopic, 1, 2, 1400, 1401, 1402, 1412},
      {"See '$KEYWORD' in the help index.\r\nSee also '$KEYWORD' in the help index.",
       "Shows the help contents. See 'help' in the help index.",
       "Opens the help index.",
       "Normal mode (F5): dragging in the fractal window draws a zoom box; with Shift, Ctrl or Alt it zooms, "
       "moves, turns, stretches or skews, as this window lists. See 'normal mode' in the help index.",
       "Select mode (F6): a zoom box in the fractal window. Enter zooms in, Ctrl+Enter out, Esc closes it. "
       "See 'select mode' in the help index.",
       "Switch mode (F7): this window previews the Julia set (or the formula's switch target) of the point "
       "under the mouse; a click opens it. See 'switch mode' in the help index.",
       "Eyedropper mode: shown while a parameter takes its value from a point of a fractal window. Move the "
       "mouse over the picture to preview the value; a click takes it, the Normal button cancels."});
  return resource;
}

}  // namespace zv
