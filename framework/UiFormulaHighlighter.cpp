#include "framework/UiFormulaHighlighter.h"

namespace zv {

namespace {

constexpr const char* kAttributeNames[HighlighterAttributeCount] = {
    "Comment", "Identifier", "Key",       "Label",     "Number",   "Space",     "String",
    "Entry",   "Symbol",     "Predefined", "Parameter", "Function", "Directive", "Invalid"};

constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

}  // namespace

const char* TSynZarvexOrbitaAttributes::AttributeName(int kind) {
  return kind >= 0 && kind < HighlighterAttributeCount ? kAttributeNames[kind] : "";
}

TSynZarvexOrbitaAttributes::TSynZarvexOrbitaAttributes() {
  for (int kind = 0; kind < HighlighterAttributeCount; ++kind)
    FAttributes[static_cast<std::size_t>(kind)] = std::make_unique<TSynHighlighterAttributes>(kAttributeNames[kind]);
  SetDefaults();
}

TSynHighlighterAttributes* TSynZarvexOrbitaAttributes::GetAttribute(int kind) const {
  if (kind < 0 || kind >= HighlighterAttributeCount) return nullptr;
  return FAttributes[static_cast<std::size_t>(kind)].get();
}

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
  set(tkComment, fsItalic, gray);
  set(tkKey, fsBold, clWindowText);
  set(tkLabel, fsBold, clWindowText);
  set(tkNumber, 0, blue);
  set(tkString, 0, blue);
  set(tkPredefined, 0, green);
  set(tkParameter, 0, maroon);
  set(tkFunction, 0, blue);
  set(tkDirective, 0, green);
  set(tkInvalid, 0, Rgb(255, 255, 0));
  GetAttribute(tkInvalid)->Background = Rgb(255, 0, 0);
}

void TSynZarvexOrbitaAttributes::Serialize(TStructuredSerializer& serializer) {
  for (auto& attribute : FAttributes) {
    const std::string& name = attribute->GetName();
    SerializeInteger(serializer, name + "Style", attribute->Style);
    // Colours are stored as signed integers, so system colours read back negative.
    auto colour = static_cast<std::int32_t>(attribute->Foreground);
    SerializeInteger(serializer, name + "Foreground", colour);
    attribute->Foreground = static_cast<std::uint32_t>(colour);
    colour = static_cast<std::int32_t>(attribute->Background);
    SerializeInteger(serializer, name + "Background", colour);
    attribute->Background = static_cast<std::uint32_t>(colour);
  }
}

}  // namespace zv
