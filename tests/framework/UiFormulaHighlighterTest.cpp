#include "framework/UiFormulaHighlighter.h"

#include <gtest/gtest.h>

#include "foundation/RegistrySerializers.h"
#include "tests/support/TestSupport.h"

using namespace zv;

namespace {

TEST(UiFormulaHighlighter, FreshAttributes) {
  TSynZarvexOrbitaAttributes attributes;
  EXPECT_EQ(attributes.GetAttribute(tkComment)->Style, fsItalic);
  EXPECT_EQ(attributes.GetAttribute(tkComment)->Foreground, 0x808080u);
  EXPECT_EQ(attributes.GetAttribute(tkInvalid)->Foreground, 0x00FFFFu);  // yellow
  EXPECT_EQ(attributes.GetAttribute(tkInvalid)->Background, 0x0000FFu);  // red
  EXPECT_EQ(attributes.GetAttribute(tkSymbol)->Foreground, clWindowText);
  EXPECT_EQ(attributes.GetAttribute(tkEndOfLine), nullptr);
}

TEST(UiFormulaHighlighter, AttributesRoundTripAndSystemColoursAreStoredSigned) {
  zv::test::TempFolder dir;
  TSettingsStore store(dir.Path() + "/registry");
  TSynZarvexOrbitaAttributes attributes;
  attributes.GetAttribute(tkNumber)->Style = fsBold | fsUnderline;
  attributes.GetAttribute(tkNumber)->Background = 0x00123456;
  {
    TSerializerRef writer = CreateRegistryWriter("Syntax", &store);
    attributes.Serialize(*writer);
  }
  EXPECT_EQ(store.ReadInteger("Syntax", "KeyForeground"), -2147483640);  // window text, 0x80000008
  EXPECT_EQ(store.ReadInteger("Syntax", "NumberStyle"), 5);
  EXPECT_EQ(store.GetValueNames("Syntax").size(), 42u);
  TSynZarvexOrbitaAttributes read;
  TSerializerRef reader = CreateRegistryReader("Syntax", &store);
  read.Serialize(*reader);
  for (int kind = 0; kind < HighlighterAttributeCount; ++kind) {
    EXPECT_EQ(read.GetAttribute(kind)->Style, attributes.GetAttribute(kind)->Style) << kind;
    EXPECT_EQ(read.GetAttribute(kind)->Foreground, attributes.GetAttribute(kind)->Foreground) << kind;
    EXPECT_EQ(read.GetAttribute(kind)->Background, attributes.GetAttribute(kind)->Background) << kind;
  }
  TSynZarvexOrbitaAttributes copy;
  copy.Assign(attributes);
  EXPECT_EQ(copy.GetAttribute(tkNumber)->Background, 0x00123456u);
}

}  // namespace
