#pragma once
// The formula highlighter of formula, parameter and gradient files: a line scanner that cuts a line
// into coloured tokens and carries a small range state from one line to the next, and the display
// attributes of its token kinds. The Editor settings section owns one set of attributes and stores it
// in its subkey "Syntax"; every editor's highlighter copies its attributes from it. The scanner
// colours text, it does not check it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Serializers.h"
#include "platform/Objects.h"

namespace zv {

// Token kinds of the highlighter (apart from the compiler's tokens); htkEndOfLine has no attribute.
constexpr int htkComment = 0, htkIdentifier = 1, htkKey = 2, htkLabel = 3, htkNumber = 4, htkSpace = 5,
              htkString = 6, htkEntry = 7, htkSymbol = 8, htkPredefined = 9, htkParameter = 10, htkFunction = 11,
              htkDirective = 12, htkInvalid = 13, htkEndOfLine = 14;
constexpr int HighlighterAttributeCount = 14;

// Font-style bits.
constexpr std::int32_t fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;
// Colours: red in the low byte, green, blue; a system colour is 0x80000000 plus its index.
constexpr std::uint32_t clSystemColor = 0x80000000u;
constexpr std::uint32_t clWindow = clSystemColor + 5;
constexpr std::uint32_t clWindowText = clSystemColor + 8;

// One token kind's attribute: its name (also its stored name), style bits and colours.
class TSynHighlighterAttributes : public TObject {
public:
  explicit TSynHighlighterAttributes(std::string name) : FName(std::move(name)) {}
  const std::string& GetName() const { return FName; }
  std::int32_t Style = 0;
  std::uint32_t Foreground = clWindowText;
  std::uint32_t Background = clWindow;

private:
  std::string FName;
};

class TSynZarvexOrbitaAttributes : public TObject {
public:
  TSynZarvexOrbitaAttributes();
  // Nullptr for htkEndOfLine and for indexes out of range.
  TSynHighlighterAttributes* GetAttribute(int kind) const;
  void Assign(const TSynZarvexOrbitaAttributes& source);
  void SetDefaults();
  // Per attribute in kind order: <Name>Style, <Name>Foreground, <Name>Background, current value as default.
  void Serialize(TStructuredSerializer& serializer);

  static const char* AttributeName(int kind);

private:
  std::array<std::unique_ptr<TSynHighlighterAttributes>, HighlighterAttributeCount> FAttributes;
};

// Range states carried from one line to the next.
constexpr int rsOutside = 0;     // outside entries (the start state)
constexpr int rsEntry = 1;       // inside an entry's code
constexpr int rsString = 2;      // inside a string continued from the previous line
constexpr int rsCompressed = 3;  // inside the compressed data of an entry, after "::"

// Categories an editor asks default attributes for.
enum class THighlighterCategory { Comment, Identifier, Keyword, String, Whitespace, Symbol };

class TSynZarvexOrbitaSyn : public TObject {
public:
  TSynZarvexOrbitaSyn() = default;

  // The attributes of the token kinds. After changing them in place, call AttributesChanged.
  TSynZarvexOrbitaAttributes& Attributes() { return FAttributes; }
  const TSynZarvexOrbitaAttributes& Attributes() const { return FAttributes; }
  void AssignAttributes(const TSynZarvexOrbitaAttributes& source);
  void AttributesChanged() { Changed(); }

  // On for parameter and gradient files: formula words are plain identifiers there.
  bool ParameterMode() const { return FParameterMode; }
  void SetParameterMode(bool on);

  // Fired when anything that changes the colouring changed, so attached editors highlight again.
  std::function<void(TObject* sender)> OnChange;

  // Scanning. SetLine takes a line (bytes, without its line end) and scans its first token; Next
  // scans the following one. Positions are byte offsets into the line.
  void SetLine(const std::string& line, int lineNumber);
  void Next();
  bool GetEol() const { return FTokenKind == htkEndOfLine; }
  std::string GetToken() const { return FLine.substr(FTokenStart, FRun - FTokenStart); }
  int GetTokenPos() const { return static_cast<int>(FTokenStart); }
  int GetTokenLength() const { return static_cast<int>(FRun - FTokenStart); }
  int GetTokenKind() const { return FTokenKind; }
  // Nullptr at the end of the line.
  TSynHighlighterAttributes* GetTokenAttribute() const { return FAttributes.GetAttribute(FTokenKind); }
  int GetLineNumber() const { return FLineNumber; }

  int GetRange() const { return FRange; }
  // A value outside the range states counts as rsOutside.
  void SetRange(int range);
  void ResetRange() { FRange = rsOutside; }

  TSynHighlighterAttributes* GetDefaultAttribute(THighlighterCategory category) const;
  // The characters of a word for word selection: letters and "_", no digits.
  static bool IsIdentChar(char c);

private:
  void Changed();
  void ScanOutside();
  void ScanEntryCode();
  void ScanCompressed();
  void ScanContinuedString();
  void ScanName();
  void ScanNumber();
  void ScanString();
  void ScanInvalid();
  char At(size_t index) const { return index < FLine.size() ? FLine[index] : '\0'; }
  bool AtEnd() const { return FRun >= FLine.size(); }

  TSynZarvexOrbitaAttributes FAttributes;
  bool FParameterMode = false;
  std::string FLine;
  int FLineNumber = 0;
  size_t FRun = 0;
  size_t FTokenStart = 0;
  int FTokenKind = htkEndOfLine;
  int FRange = rsOutside;
};

}  // namespace zv
