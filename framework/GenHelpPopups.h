#pragma once
// Popup help: short help texts by topic id, read from the popup topic format ("ZVPH", version 1).
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace zv {

class EPopupHelpError : public Exception {
public:
  using Exception::Exception;
};

class TPopupHelpTopics {
public:
  // The text of the first entry with this id (duplicates: the first wins), or an empty text.
  std::string Find(std::int32_t id) const;
  // Replaces the table. A damaged or truncated table raises EPopupHelpError and leaves the table as it was.
  void LoadFromStream(std::istream& stream);
  void LoadFromFile(const std::string& fileName);
  void LoadFromBytes(std::string_view bytes);

  std::size_t Count() const { return FIds.size(); }
  void Clear();

private:
  std::vector<std::int32_t> FIds;
  std::vector<std::string> FTexts;
};

// Writes topics in the popup topic format; ids and texts have the same length.
std::string EncodePopupTopics(const std::vector<std::int32_t>& ids, const std::vector<std::string>& texts);

// The table the program carries in place of a ".pht" file beside it.
std::string_view HelpPopupTopicsResource();

// Topic id that holds the cross-reference patterns, one a line, each with "$KEYWORD".
constexpr std::int32_t PopupKeywordPatternsTopic = -2;

}  // namespace zv
