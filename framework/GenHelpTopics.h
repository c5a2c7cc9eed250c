#pragma once
// The help viewer's decisions that need no window: popup texts and their index links, where a popup
// goes on the screen, which help page a context id or keyword names, and how a formula's help is found.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/GenHelpPopups.h"

namespace zv {

// Cross-reference patterns of the popup texts: entry i of both lists belongs to one pattern.
struct THelpKeywords {
  std::vector<std::string> prefixes;
  std::vector<std::string> suffixes;

  // Takes each line holding "$KEYWORD" (its first occurrence); other lines are skipped.
  void Parse(const std::string& patterns);
};

// text: the topic's text, trimmed; when its last sentence matches a pattern, text ends before that
// sentence (keeping the ".") and link receives the keyword. Link is left alone otherwise.
void GetPopupText(const TPopupHelpTopics& topics, const THelpKeywords& keywords, std::int32_t id,
                  std::string& text, std::string& link);

struct TScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Contains(const TScreenRect& r) const {
    return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
  }
};

// Where a popup shown at the cursor goes: unchanged when it lies inside the cursor's monitor (else the
// last monitor), otherwise shifted into it, the right and bottom edges winning on a popup too large.
TScreenRect PlacePopup(const TScreenRect& popup, const std::vector<TScreenRect>& monitors, int cursorX, int cursorY);

// Which page of the help folder a context id or an index keyword opens. Read from the folder's map:
// one "KEY<TAB>PAGE" a line, KEY a decimal context id or a keyword; "#" starts a comment line.
// Pages that would leave the help folder (absolute, "..", a URL) are dropped.
class THelpContextMap {
public:
  void Parse(const std::string& text);
  void LoadFromFile(const std::string& fileName);  // a missing file gives an empty map
  std::string FindContext(std::int32_t context) const;
  std::string FindKeyword(const std::string& keyword) const;  // ASCII case folded

private:
  std::map<std::int32_t, std::string> FContexts;
  std::map<std::string, std::string> FKeywords;
};

// True when the page path stays inside the folder it is relative to.
bool IsSafeHelpPage(const std::string& page);

bool IsDocumentExtension(const std::string& extension);
// "http://" or "https://", either in any case.
bool IsWebAddress(const std::string& name);

enum class TFormulaHelpKind { None, WebPage, LocalPage, CompiledHelp, WinHelp, Document };

struct TFormulaHelpTarget {
  TFormulaHelpKind kind = TFormulaHelpKind::None;
  std::string location;  // web address as given, or a local file path
  std::string topic;     // the fragment of a page, the topic of a help file
};

struct TFormulaHelpEnvironment {
  std::string programFolder;
  int majorVersion = 5;
  std::function<std::string()> formulaHelpFolder;  // the configured formula help folder, may be empty
};

// Decides what a formula's help command opens. Nothing here runs or opens anything.
TFormulaHelpTarget ResolveFormulaHelp(const std::string& formulaFile, const std::string& helpFileName,
                                      const std::string& topic, const TFormulaHelpEnvironment& environment);

}  // namespace zv
