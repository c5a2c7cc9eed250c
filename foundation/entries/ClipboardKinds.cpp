#include "foundation/entries/ClipboardKinds.h"

#include <charconv>
#include <cstring>

#include "foundation/entries/CompEntries.h"
#include "foundation/entries/CompPersistent.h"
#include "platform/Exception.h"

namespace zv {

namespace {

struct TLabelKind {
  const char* Label;
  TClipboardKind Kind;
};

// The first section label of a parameter entry names what it holds.
constexpr TLabelKind LabelKinds[] = {
    {"fractal", ckFractal},     {"gradient", ckGradient}, {"alpha", ckGradient},         {"opacity", ckGradient},
    {"layer", ckLayer},         {"location", ckLocation}, {"transform", ckTransformation}, {"formula", ckFormula},
    {"inside", ckColoring},     {"outside", ckColoring},  {"files", ckFiles},              {"classparam", ckClassParameter},
};

// The kind the first token of the first entry gives; ckText when it names none. Raises when the text
// holds no entry.
TClipboardKind FirstEntryKind(const std::string& text) {
  auto reader = TParReader::CreateFromText(text);
  const std::string name = reader->ReadToken();
  if (name.empty()) {
    for (const TLabelKind& entry : LabelKinds)
      if (reader->GetLabel() == entry.Label) return entry.Kind;
  } else if (name == "reset") {
    return ckFractal;
  }
  return ckText;
}

bool HasEntries(const std::string& text) {
  return TEntryReader::CreateFromText(text, false)->Count() > 0;
}

// The whole text, blanks and line breaks around it aside (a copied number often ends with one), as a
// signed 64-bit decimal.
bool IsInt64Text(const std::string& text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return false;
  const std::size_t last = text.find_last_not_of(blanks);
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  if (*begin == '+') ++begin;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return begin != end && ec == std::errc() && ptr == end;
}

}  // namespace

TClipboardKind ClassifyClipboardText(const std::string& text) {
  if (text.empty()) return ckNone;
  TClipboardKind kind = ckText;
  bool entryRead = false;
  try {
    kind = FirstEntryKind(text);
    entryRead = true;
  } catch (const Exception&) {
  }
  if (kind == ckText) {
    try {
      if (HasEntries(text)) {
        kind = ckEntries;
        entryRead = true;
      }
    } catch (const Exception&) {
    }
  }
  if (kind == ckText && !entryRead) {
    if (IsInt64Text(text))
      kind = ckInteger;
    else if (text.find('/') != std::string::npos)
      kind = ckSlashText;
  }
  return kind;
}

}  // namespace zv
