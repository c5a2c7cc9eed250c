/*
 * Turns help requests into something to show: a popup text with its cross-reference, a popup's
 * place on the screen, a page of the help, or the target of a formula's own help. GetPopupText
 * takes a text from the popup topics and uses the patterns parsed by THelpKeywords to cut a
 * closing reference off as a link. THelpContextMap is filled from tab-separated lines and then
 * answers by number or by keyword. ResolveFormulaHelp works apart from these and searches up to
 * three folders for a formula's help file. A lookup that finds nothing gives an empty text, not an
 * exception.
 */
#include "framework/GenHelpTopics.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/Stream.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

const std::string KeywordMarker = "$KEYWORD";


// The cast matters where char is signed: bytes of UTF-8 letters would be negative there and be
// trimmed as control characters.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string Trim(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Takes CR, LF and CR LF as line ends. Empty lines between others are kept, but a final line end
// adds none: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Paths from formula entries may use "\" as their separator.
std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A drive letter counts as not relative on every platform, even without a slash behind it ("C:x").
// An empty path is not relative either.
bool IsRelative(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  const bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return !driveLetter;
}

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The exact name first, then a file of the same folder whose name matches without ASCII case.
std::string FindFile(const fs::path& folder, const std::string& relative) {
  // Joining an absolute path would drop the folder, so callers test IsRelative first.
  const fs::path exact = folder / relative;
  if (Exists(exact)) return exact.string();
  const std::string wanted = LowerAscii(exact.filename().string());
  std::error_code error;
  // A missing or unreadable folder sets the error and ends the search without an exception. Only
  // the last part of the path is matched without case; subfolders in it must be spelled exactly.
  for (fs::directory_iterator it(exact.parent_path(), error), end; !error && it != end; it.increment(error)) {
    if (LowerAscii(it->path().filename().string()) == wanted && Exists(it->path())) return it->path().string();
  }
  return std::string();
}

// A dot before the last slash belongs to a folder: "docs.v2/readme" has no extension, "A.B.HTM"
// has ".htm".
std::string ExtensionOf(const std::string& name) {
  const std::string slashed = WithSlashes(name);
  const std::size_t slash = slashed.rfind('/');
  const std::size_t dot = slashed.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return LowerAscii(slashed.substr(dot));
}

}  // namespace

void THelpKeywords::Parse(const std::string& patterns) {
  prefixes.clear();
  suffixes.clear();
  for (const std::string& line : SplitLines(patterns)) {
    const std::size_t p = line.find(KeywordMarker);
    // A line without the marker is skipped in both vectors, which keeps each prefix at the index
    // of its suffix.
    if (p == std::string::npos) continue;
    prefixes.push_back(line.substr(0, p));
    suffixes.push_back(line.substr(p + KeywordMarker.size()));
  }
}

// Splits a topic such as "Shows the help contents. See 'help' in the help index." into the text
// "Shows the help contents." and the link "help". Without a matching last sentence the text stays
// whole and the link is not touched, so the caller clears it beforehand.
void GetPopupText(const TPopupHelpTopics& topics, const THelpKeywords& keywords, std::int32_t id, std::string& text,
                  std::string& link) {
  text = topics.Find(id);
  if (text.empty()) return;
  text = Trim(text);
  // The last sentence boundary: a "." followed by white space and then by something else.
  std::size_t boundary = std::string::npos, tailStart = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] != '.') continue;
    std::size_t j = i + 1;
    while (j < text.size() && IsWhiteSpace(text[j])) ++j;
    // A "." at the very end has nothing behind it and one inside "1.5" has no white space, so
    // neither is a boundary.
    if (j > i + 1 && j < text.size()) {
      boundary = i;
      tailStart = j;
      break;
    }
  }
  if (boundary == std::string::npos) return;
  const std::string tail = text.substr(tailStart);
  // The patterns are tried in their order and the first that fits wins.
  for (std::size_t k = 0; k < keywords.prefixes.size(); ++k) {
    const std::string& prefix = keywords.prefixes[k];
    const std::string& suffix = keywords.suffixes[k];
    // Prefix and suffix must not overlap: a tail shorter than both together has no keyword.
    if (tail.size() < prefix.size() + suffix.size()) continue;
    if (tail.compare(0, prefix.size(), prefix) != 0) continue;
    if (tail.compare(tail.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    // With the prefix "See '" (5 characters) and the suffix "' in the help index." (20), a tail of
    // 29 characters leaves the 4 of "help".
    link = tail.substr(prefix.size(), tail.size() - prefix.size() - suffix.size());
    // Keeps the boundary's "." and drops the white space and the reference behind it.
    text.resize(boundary + 1);
    return;
  }
}

// Moves the popup, without resizing it, into the monitor under the cursor, or the last one listed
// when the cursor is on none.
TScreenRect PlacePopup(const TScreenRect& popup, const std::vector<TScreenRect>& monitors, int cursorX, int cursorY) {
  if (monitors.empty()) return popup;
  const TScreenRect* monitor = &monitors.back();
  for (const TScreenRect& m : monitors) {
    if (m.Contains(cursorX, cursorY)) {
      monitor = &m;
      break;
    }
  }
  if (monitor->Contains(popup)) return popup;
  TScreenRect r = popup;
  auto shift = [&r](int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  // Each test sees the result of the shift before it. On a monitor from 0 to 1000, a popup from
  // 900 to 1100 moves to 800 to 1000. For a popup larger than the monitor the right and bottom
  // edges decide, as they are tested last.
  if (r.left < monitor->left) shift(monitor->left - r.left, 0);
  if (r.right > monitor->right) shift(monitor->right - r.right, 0);
  if (r.top < monitor->top) shift(0, monitor->top - r.top);
  if (r.bottom > monitor->bottom) shift(0, monitor->bottom - r.bottom);
  return r;
}

// Accepts a relative page with no colon and no ".." as a whole path part: "a/../b" is refused,
// "a..b" is not.
bool IsSafeHelpPage(const std::string& page) {
  if (page.empty() || !IsRelative(page) || page.find(':') != std::string::npos) return false;
  const std::string slashed = WithSlashes(page);
  std::size_t start = 0;
  while (start <= slashed.size()) {
    std::size_t end = slashed.find('/', start);
    if (end == std::string::npos) end = slashed.size();
    if (slashed.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Each line is a key, a tab and a page. Lines that don't fit are skipped, and of two equal keys
// the first stays, because emplace does not overwrite.
void THelpContextMap::Parse(const std::string& text) {
  FContexts.clear();
  FKeywords.clear();
  for (const std::string& line : SplitLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, tab));
    const std::string page = Trim(line.substr(tab + 1));
    if (key.empty() || !IsSafeHelpPage(page)) continue;
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The whole key must be a number that fits 32 bits to become a context; "12" does, while "12a"
    // or a number too large becomes a keyword.
    if (error == std::errc() && end == key.data() + key.size())
      FContexts.emplace(id, page);
    else
      FKeywords.emplace(LowerAscii(key), page);
  }
}

void THelpContextMap::LoadFromFile(const std::string& fileName) {
  // A missing or unreadable map (a folder, a FIFO) maps nothing.
  TMemoryStream text;
  try {
    text.LoadFromFile(fileName);
  } catch (const EStreamError&) {
    text.Clear();
  }
  // Runs after a failed load too, so that entries of an earlier map do not remain.
  Parse(text.ToString());
}

std::string THelpContextMap::FindContext(std::int32_t context) const {
  const auto found = FContexts.find(context);
  return found == FContexts.end() ? std::string() : found->second;
}

std::string THelpContextMap::FindKeyword(const std::string& keyword) const {
  // Trimmed and lowered as Parse does with its keys; the two must stay alike or lookups miss.
  const auto found = FKeywords.find(LowerAscii(Trim(keyword)));
  return found == FKeywords.end() ? std::string() : found->second;
}

bool IsDocumentExtension(const std::string& extension) {
  const std::string lower = LowerAscii(extension);
  return lower == ".txt" || lower == ".doc" || lower == ".pdf";
}

bool IsWebAddress(const std::string& name) {
  const std::string start = LowerAscii(name.substr(0, 8));
  return start.compare(0, 7, "http://") == 0 || start == "https://";
}

// Finds where a formula's help is and how it opens. An empty file name returns just the topic, and
// an unlisted extension leaves the kind at its initial value.
TFormulaHelpTarget ResolveFormulaHelp(const std::string& formulaFile, const std::string& helpFileName,
                                      const std::string& topic, const TFormulaHelpEnvironment& environment) {
  TFormulaHelpTarget target;
  target.topic = topic;
  if (helpFileName.empty()) return target;
  if (IsWebAddress(helpFileName)) {
    target.kind = TFormulaHelpKind::WebPage;
    target.location = helpFileName;
    return target;
  }
  std::string path = WithSlashes(helpFileName);
  if (IsRelative(helpFileName)) {
    const std::size_t star = path.find('*');
    // Only the first "*" is replaced: with major version 5, "help*.chm" becomes "help5.chm". An
    // absolute path keeps its "*".
    if (star != std::string::npos) path.replace(star, 1, std::to_string(environment.majorVersion));
    std::string found;
    // The program's folder goes before the formula file's own, so a file present in both is taken
    // from the program.
    if (!environment.programFolder.empty()) found = FindFile(environment.programFolder, path);
    if (found.empty() && !formulaFile.empty()) found = FindFile(fs::path(WithSlashes(formulaFile)).parent_path(), path);
    if (found.empty()) {
      // The callback is asked only when both searches fail. This last path is not checked, so the
      // location may name a file that does not exist.
      const std::string folder = environment.formulaHelpFolder ? environment.formulaHelpFolder() : std::string();
      found = (fs::path(folder) / path).string();
    }
    path = found;
  }
  target.location = path;
  const std::string extension = ExtensionOf(helpFileName);
  if (extension == ".htm" || extension == ".html")
    target.kind = TFormulaHelpKind::LocalPage;
  else if (extension == ".chm")
    target.kind = TFormulaHelpKind::CompiledHelp;
  else if (extension == ".hlp")
    target.kind = TFormulaHelpKind::WinHelp;
  else if (IsDocumentExtension(extension))
    target.kind = TFormulaHelpKind::Document;
  return target;
}

}  // namespace zv
