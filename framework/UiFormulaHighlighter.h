#pragma once
// Display attributes of the formula highlighter's token kinds. The Editor settings section owns one
// set and stores it in its subkey "Syntax"; every editor copies its attributes from it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Serializers.h"

namespace zv {

// Token kinds; tkEndOfLine has no attribute.
constexpr int tkComment = 0, tkIdentifier = 1, tkKey = 2, tkLabel = 3, tkNumber = 4, tkSpace = 5, tkString = 6,
              tkEntry = 7, tkSymbol = 8, tkPredefined = 9, tkParameter = 10, tkFunction = 11, tkDirective = 12,
              tkInvalid = 13, tkEndOfLine = 14;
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
  // Nullptr for tkEndOfLine and for indexes out of range.
  TSynHighlighterAttributes* GetAttribute(int kind) const;
  void Assign(const TSynZarvexOrbitaAttributes& source);
  void SetDefaults();
  // Per attribute in kind order: <Name>Style, <Name>Foreground, <Name>Background, current value as default.
  void Serialize(TStructuredSerializer& serializer);

  static const char* AttributeName(int kind);

private:
  std::array<std::unique_ptr<TSynHighlighterAttributes>, HighlighterAttributeCount> FAttributes;
};

}  // namespace zv
