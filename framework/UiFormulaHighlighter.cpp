/*
 * Cuts formula text into coloured tokens one line at a time and keeps the style and colours of
 * each token kind. An editor restores the range left by the line above with SetRange, calls
 * SetLine, then calls Next until GetEol; GetRange then gives the state to hand to the line below.
 * Next picks a scan routine by that range, and the routine moves FRun past the token, sets its
 * kind and may switch the range. The token kind indexes the attribute set, so the scanner itself
 * holds no colours. Replacing the attributes or switching the parameter mode fires OnChange.
 */
#include "framework/UiFormulaHighlighter.h"

#include <algorithm>
#include <string_view>

#include "foundation/CommonUtils.h"
#include "foundation/entries/CompEntries.h"
#include "platform/AsciiText.h"

namespace zv {

namespace {

// The order must follow the htk constants, since a kind indexes this table directly. The names are
// also the prefixes of the stored keys, so renaming one loses the values users saved under it.
constexpr const char* kAttributeNames[HighlighterAttributeCount] = {
    "Comment", "Identifier", "Key",       "Label",     "Number",   "Space",     "String",
    "Entry",   "Symbol",     "Predefined", "Parameter", "Function", "Directive", "Invalid"};

// The words coloured as keywords, compared without case.
constexpr std::string_view kKeywords[] = {
    "if",   "elseif", "else",  "endif",   "while", "endwhile", "repeat", "until",   "func",
    "endfunc", "param", "endparam", "heading", "endheading", "bool", "int", "float", "complex",
    "color", "true", "false", "const", "static", "new", "this", "import", "return"};

bool IsKeyword(std::string_view word) {
  // The bounds are the shortest and longest keywords, "if" and "endheading"; a longer keyword
  // added to the table is not recognised until the upper bound grows too.
  if (word.size() < 2 || word.size() > 10) return false;
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [word](std::string_view keyword) { return SameTextAscii(word, keyword); });
}

constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c); }
constexpr bool IsTabOrBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsControlOrBlank(char c) {
  return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32;
}

// The number of continuation bytes a UTF-8 lead byte announces, or 0 for any other byte.
int Utf8Continuations(unsigned char lead) {
  // C0, C1 and everything from F5 up cannot begin a valid UTF-8 character, so they give 0 like a
  // stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// Red goes in the low byte, so yellow, Rgb(255, 255, 0), is 0x00FFFF and maroon, Rgb(128, 0, 0),
// is 0x000080.
constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

}  // namespace

const char* TSynZarvexOrbitaAttributes::AttributeName(int kind) {
  return kind >= 0 && kind < HighlighterAttributeCount ? kAttributeNames[kind] : "";
}

TSynZarvexOrbitaAttributes::TSynZarvexOrbitaAttributes() {
  for (int kind = 0; kind < HighlighterAttributeCount; ++kind)
    FAttributes[static_cast<std::size_t>(kind)] = std::make_unique<TSynHighlighterAttributes>(kAttributeNames[kind]);
  // Must follow the loop, because SetDefaults dereferences every attribute.
  SetDefaults();
}

TSynHighlighterAttributes* TSynZarvexOrbitaAttributes::GetAttribute(int kind) const {
  if (kind < 0 || kind >= HighlighterAttributeCount) return nullptr;
  return FAttributes[static_cast<std::size_t>(kind)].get();
}

// Copies values into the existing objects, so pointers obtained from GetAttribute stay valid. It
// tells nobody; a highlighter's AssignAttributes adds the notification.
void TSynZarvexOrbitaAttributes::Assign(const TSynZarvexOrbitaAttributes& source) {
  for (int kind = 0; kind < HighlighterAttributeCount; ++kind) {
    TSynHighlighterAttributes* to = GetAttribute(kind);
    const TSynHighlighterAttributes* from = source.GetAttribute(kind);
    to->Style = from->Style;
    to->Foreground = from->Foreground;
    to->Background = from->Background;
  }
}

void TSynZarvexOrbitaAttributes::SetDefaults() {
  // Every kind is reset first, so those without a line below, such as identifiers and symbols, end
  // up in the window colours whatever they held before.
  for (auto& attribute : FAttributes) {
    attribute->Style = 0;
    attribute->Foreground = clWindowText;
    attribute->Background = clWindow;
  }
  const std::uint32_t gray = Rgb(128, 128, 128), blue = Rgb(0, 0, 255), green = Rgb(0, 128, 0),
                      maroon = Rgb(128, 0, 0);
  auto set = [this](int kind, std::int32_t style, std::uint32_t foreground) {
    GetAttribute(kind)->Style = style;
    GetAttribute(kind)->Foreground = foreground;
  };
  set(htkComment, fsItalic, gray);
  set(htkKey, fsBold, clWindowText);
  set(htkLabel, fsBold, clWindowText);
  set(htkNumber, 0, blue);
  set(htkString, 0, blue);
  set(htkPredefined, 0, green);
  set(htkParameter, 0, maroon);
  set(htkFunction, 0, blue);
  set(htkDirective, 0, green);
  set(htkInvalid, 0, Rgb(255, 255, 0));
  GetAttribute(htkInvalid)->Background = Rgb(255, 0, 0);
}

void TSynZarvexOrbitaAttributes::Serialize(TStructuredSerializer& serializer) {
  for (auto& attribute : FAttributes) {
    const std::string& name = attribute->GetName();
    SerializeInteger(serializer, name + "Style", attribute->Style);
    // Colours are stored as signed integers, so system colours read back negative.
    auto colour = static_cast<std::int32_t>(attribute->Foreground);
    // The signed copy is passed and then cast back, so one path serves both reading and writing.
    // The default text colour 0x80000008 is stored as -2147483640 and returns to the same bits.
    SerializeInteger(serializer, name + "Foreground", colour);
    attribute->Foreground = static_cast<std::uint32_t>(colour);
    colour = static_cast<std::int32_t>(attribute->Background);
    SerializeInteger(serializer, name + "Background", colour);
    attribute->Background = static_cast<std::uint32_t>(colour);
  }
}

// ---- the scanner

void TSynZarvexOrbitaSyn::Changed() {
  // Calling an empty std::function would throw, and a highlighter with no listener is normal.
  if (OnChange) OnChange(this);
}

void TSynZarvexOrbitaSyn::AssignAttributes(const TSynZarvexOrbitaAttributes& source) {
  FAttributes.Assign(source);
  Changed();
}

void TSynZarvexOrbitaSyn::SetParameterMode(bool on) {
  // An unchanged mode returns early to spare the attached editors a needless new highlighting
  // pass.
  if (on == FParameterMode) return;
  FParameterMode = on;
  Changed();
}

void TSynZarvexOrbitaSyn::SetRange(int range) {
  // The check relies on the range states being consecutive; a new state needs this upper bound
  // moved and a case in Next.
  FRange = range >= rsOutside && range <= rsCompressed ? range : rsOutside;
}

bool TSynZarvexOrbitaSyn::IsIdentChar(char c) { return IsLetter(c); }

TSynHighlighterAttributes* TSynZarvexOrbitaSyn::GetDefaultAttribute(THighlighterCategory category) const {
  switch (category) {
    case THighlighterCategory::Comment: return FAttributes.GetAttribute(htkComment);
    case THighlighterCategory::Identifier: return FAttributes.GetAttribute(htkIdentifier);
    case THighlighterCategory::Keyword: return FAttributes.GetAttribute(htkKey);
    case THighlighterCategory::String: return FAttributes.GetAttribute(htkString);
    case THighlighterCategory::Whitespace: return FAttributes.GetAttribute(htkSpace);
    // Symbol ends up here, so callers must be ready for nullptr.
    default: return nullptr;
  }
}

// Leaves FRange alone, so SetRange or ResetRange has to come before this call: the first token is
// already scanned here.
void TSynZarvexOrbitaSyn::SetLine(const std::string& line, int lineNumber) {
  FLine = line;
  FLineNumber = lineNumber;
  FRun = 0;
  // A header and its "{" belong to one line: nothing of the previous line counts.
  FTokenKind = htkEndOfLine;
  Next();
}

void TSynZarvexOrbitaSyn::Next() {
  // At the end of the line each scan routine leaves FRun in place and reports htkEndOfLine, so
  // further calls are harmless and give an empty token.
  FTokenStart = FRun;
  switch (FRange) {
    case rsEntry: ScanEntryCode(); break;
    case rsString: ScanContinuedString(); break;
    case rsCompressed: ScanCompressed(); break;
    default: ScanOutside(); break;
  }
}

void TSynZarvexOrbitaSyn::ScanOutside() {
  // Saved before it is overwritten, because the meaning of "{" and of a name depends on the token
  // before it. "class Foo {" gives "class" as key, " Foo " as entry, then "{" as symbol, which
  // enters the entry's code.
  const int previousKind = FTokenKind;
  if (AtEnd()) {
    FTokenKind = htkEndOfLine;
    return;
  }
  if (FLine[FRun] == '{') {
    ++FRun;
    if (previousKind == htkEntry) {
      FTokenKind = htkSymbol;
      FRange = rsEntry;
    } else {
      FTokenKind = htkComment;
    }
    return;
  }
  const size_t brace = FLine.find('{', FRun);
  if (brace == std::string::npos) {
    FRun = FLine.size();
    FTokenKind = htkComment;
    return;
  }
  int kind = ekPlain;
  // After the word "class" the header is not parsed again; it would be found to be a class once
  // more instead of giving the name.
  if (previousKind != htkKey) {
    std::string name, parenthesizedText;
    int nameStart = 0;
    kind = ParseEntryHeader(FLine.substr(0, brace + 1), name, nameStart, parenthesizedText);
  }
  switch (kind) {
    case ekPlain:
      FRun = brace;
      FTokenKind = htkEntry;
      break;
    case ekClass: {
      // The word "class": up to the first tab or blank after the token's first character; the name
      // that follows is scanned as a plain header.
      size_t end = FTokenStart + 1;
      while (end < brace && !IsTabOrBlank(FLine[end])) ++end;
      FRun = end;
      FTokenKind = htkKey;
      break;
    }
    default:  // no entry, or the comment entry whose body is comment too
      FRun = FLine.size();
      FTokenKind = htkComment;
      break;
  }
}

void TSynZarvexOrbitaSyn::ScanEntryCode() {
  if (AtEnd()) {
    FTokenKind = htkEndOfLine;
    return;
  }
  const char c = FLine[FRun];
  switch (c) {
    case '\r':
      ++FRun;
      if (At(FRun) == '\n') ++FRun;
      FTokenKind = htkSpace;
      return;
    case '\n':
      ++FRun;
      FTokenKind = htkSpace;
      return;
    case '#':
    case '@':
      ++FRun;
      ScanName();
      FTokenKind = c == '#' ? htkPredefined : htkParameter;
      break;
    case '"':
      ++FRun;
      ScanString();
      return;
    case '$':
      // Without a comma find returns npos, which is larger than any size, so min takes the rest of
      // the line.
      FRun = std::min(FLine.find(',', FRun), FLine.size());
      FTokenKind = htkDirective;
      break;
    case ';':
      while (!AtEnd() && FLine[FRun] != '\r' && FLine[FRun] != '\n') ++FRun;
      // A "}" inside the comment is passed over with it and does not close the entry.
      FTokenKind = htkComment;
      return;
    case ':':
      ++FRun;
      if (At(FRun) == ':') {
        ++FRun;
        FTokenKind = htkSymbol;
        FRange = rsCompressed;
      } else {
        // A label takes its own colon in ScanName, so a single colon met here belongs to nothing.
        FTokenKind = htkInvalid;
      }
      return;
    case '}':
      ++FRun;
      FTokenKind = htkSymbol;
      FRange = rsOutside;
      return;
    case '\'':
    case '?':
    case '`':
    case '{':
    case '~':
    case '\0':
      ScanInvalid();
      return;
    default:
      if (IsControlOrBlank(c)) {
        while (!AtEnd() && IsControlOrBlank(FLine[FRun])) ++FRun;
        FTokenKind = htkSpace;
        return;
      }
      if (IsLetter(c)) {
        ScanName();
      } else if (c == '.' || IsDigit(c)) {
        ScanNumber();
        return;
      } else if (static_cast<unsigned char>(c) >= 127) {
        ScanInvalid();
        return;
      } else {
        ++FRun;
        FTokenKind = htkSymbol;
        return;
      }
      break;
  }
  // Only names and directives get this far, as the other cases return early. Labels are left out
  // of the test, so they keep their colour in parameter files.
  if (FParameterMode && (FTokenKind == htkKey || FTokenKind == htkPredefined || FTokenKind == htkParameter ||
                         FTokenKind == htkFunction || FTokenKind == htkDirective))
    FTokenKind = htkIdentifier;
}

void TSynZarvexOrbitaSyn::ScanName() {
  const size_t nameStart = FRun;
  while (!AtEnd() && IsNameChar(FLine[FRun])) ++FRun;
  FTokenKind = htkIdentifier;
  if (FRun == nameStart) return;  // a "#" or "@" alone
  // Tested before the label and function checks, so "if (" stays a keyword.
  if (IsKeyword(std::string_view(FLine).substr(nameStart, FRun - nameStart))) {
    FTokenKind = htkKey;
    return;
  }
  if (At(FRun) == ':') {
    ++FRun;
    FTokenKind = htkLabel;
    return;
  }
  while (!AtEnd() && IsTabOrBlank(FLine[FRun])) ++FRun;
  // The blanks skipped on the way stay in the token either way: "sin (x)" gives "sin " as a
  // function, "z = 1" gives "z " as an identifier.
  if (At(FRun) == '(') FTokenKind = htkFunction;
}

void TSynZarvexOrbitaSyn::ScanNumber() {
  while (!AtEnd() && (IsDigit(FLine[FRun]) || FLine[FRun] == '.')) ++FRun;
  // The exponent and its sign join the number, so "1.5e-3" is one token rather than a number, a
  // symbol and a number.
  if (!AtEnd() && (FLine[FRun] == 'e' || FLine[FRun] == 'E')) {
    ++FRun;
    if (!AtEnd() && (FLine[FRun] == '+' || FLine[FRun] == '-')) ++FRun;
    while (!AtEnd() && IsDigit(FLine[FRun])) ++FRun;
  }
  FTokenKind = htkNumber;
}

// Runs from the scan position to the closing quote or the end of the line. A backslash takes the
// next character with it; a backslash that only blanks follow continues the string on the next line.
void TSynZarvexOrbitaSyn::ScanString() {
  FTokenKind = htkString;
  while (!AtEnd()) {
    const char c = FLine[FRun++];
    if (c == '"') return;
    if (c == '\\') {
      while (!AtEnd() && IsTabOrBlank(FLine[FRun])) ++FRun;
      if (AtEnd()) {
        FRange = rsString;
        return;
      }
      // Skipping the character keeps an escaped quote from ending the string. If the line ends
      // without a backslash, the range stays rsEntry and the next line is code again.
      ++FRun;
    }
  }
}

void TSynZarvexOrbitaSyn::ScanContinuedString() {
  // An empty line leaves the range at rsString, so the string goes on in the line after it.
  if (AtEnd()) {
    FTokenKind = htkEndOfLine;
    return;
  }
  // Set before the scan, because ScanString puts rsString back when this line ends in a backslash
  // too; the other order would drop that continuation.
  FRange = rsEntry;
  ScanString();
}

void TSynZarvexOrbitaSyn::ScanCompressed() {
  if (AtEnd()) {
    FTokenKind = htkEndOfLine;
    return;
  }
  const size_t brace = FLine.find('}', FRun);
  // Without a brace the range stays rsCompressed and the next line is data as well.
  if (brace == std::string::npos) {
    FRun = FLine.size();
    FTokenKind = htkIdentifier;
    return;
  }
  FRun = brace + 1;
  FTokenKind = htkSymbol;
  FRange = rsOutside;
}

// One character with no place in a formula. A character outside ASCII is one token with all its
// bytes, never more than the line holds.
void TSynZarvexOrbitaSyn::ScanInvalid() {
  const int continuations = Utf8Continuations(static_cast<unsigned char>(FLine[FRun]));
  ++FRun;
  // E2 82 AC announces two continuation bytes and becomes one token of three; a sequence cut short
  // stops at the first byte that is not a continuation.
  for (int i = 0; i < continuations && !AtEnd() && (static_cast<unsigned char>(FLine[FRun]) & 0xC0) == 0x80; ++i)
    ++FRun;
  FTokenKind = htkInvalid;
}

}  // namespace zv
