/*
 * Compares the configuration objects of four formula dialects with expected tables. Each test
 * builds a fresh configuration from its factory function and hands it to ExpectSections, which
 * checks every listed section's kind, permissions, followers and access level, and also that no
 * unlisted section exists. The tests then check what differs between dialects: labels, aliases,
 * settings and name lookup. Permissions are 32-bit masks with a bit per symbol code, so expected
 * sets are built once with Bits and combined with bit operations.
 */
#include "compiler/CompLanguage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace zv {
namespace {

// ORs the codes together, so their order and any repeats make no difference, and an empty list
// gives 0.
uint32_t Bits(std::initializer_list<int32_t> codes) {
  uint32_t bits = 0;
  for (int32_t code : codes) bits |= SymbolBit(code);
  return bits;
}

// PIXEL 0, RANDOM 2, PI 3, E 4, MAXITER 5, SCREENMAX 7, SCREENPIXEL 8, WHITESQ 9, WIDTH 10, HEIGHT 11,
// X 12, Y 13, CENTER 14, MAGN 15, ANGLE 16, STRETCH 17, SKEW 18, Z 20, RANDOMRANGE 22, CALCULATIONPURPOSE 24.
const uint32_t Common = Bits({0, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24});
// Common without codes 0, 2, 8, 9, 12, 13 and 20: a GLOBAL section may not read the pixel, its
// coordinates, RANDOM or Z.
const uint32_t GlobalReads = Bits({3, 4, 5, 7, 10, 11, 14, 15, 16, 17, 18, 22, 24});

// One expected row. The children are a comma-joined list in order, and access stays 0 unless a row
// sets it, which the class dialect does.
struct SectionSpec {
  const char* name;
  uint8_t kind;
  uint32_t reads;
  uint32_t writes;
  std::string children;
  uint8_t access = 0;
};

// Joins names in stored order, so a reordered child list fails the comparison as well as a missing
// one.
std::string ChildNames(const TFormulaSection& section) {
  std::string names;
  for (const TFormulaSection* child : section.Children()) names += (names.empty() ? "" : ",") + child->Name();
  return names;
}

void ExpectSections(const TCompilerConfiguration& configuration, const std::string& rootChildren,
                    std::initializer_list<SectionSpec> sections) {
  EXPECT_EQ(ChildNames(*configuration.RootSection()), rootChildren);
  // The extra one is the root section, which has no row of its own. Seven rows for the fractal
  // dialect therefore mean eight sections.
  EXPECT_EQ(configuration.Sections().size(), sections.size() + 1) << "sections beyond those listed";
  for (const SectionSpec& spec : sections) {
    const TFormulaSection* section = configuration.FindSectionByName(spec.name);
    ASSERT_NE(section, nullptr) << spec.name;
    EXPECT_EQ(section->Kind(), spec.kind) << spec.name;
    EXPECT_EQ(section->ReadableSymbols(), spec.reads) << spec.name;
    EXPECT_EQ(section->WritableSymbols(), spec.writes) << spec.name;
    EXPECT_EQ(ChildNames(*section), spec.children) << spec.name;
    EXPECT_EQ(section->AccessLevel(), spec.access) << spec.name;
    // LASTSQR is readable nowhere.
    EXPECT_FALSE(section->CanRead(1)) << spec.name;
  }
}

// Applies to dialects whose DEFAULT section allows exactly one setting. The class dialect allows
// none there and checks that itself.
void ExpectPrecisionSetting(const TCompilerConfiguration& configuration) {
  const TFormulaSection* defaults = configuration.FindSectionByName("DEFAULT");
  ASSERT_NE(defaults, nullptr);
  ASSERT_EQ(defaults->AllowedSettings().size(), 1u);
  const TFormulaSettingInfo* precision = defaults->SettingInfo("precision");
  ASSERT_NE(precision, nullptr);
  EXPECT_EQ(precision->Kind, TFormulaSettingInfo::siLiteral);
  EXPECT_EQ(precision->Type, tyInt);
}

// The same set of codes as GlobalReads in another order. It is kept apart because it is compared
// with ConstantSymbols, not with a section's permissions.
const uint32_t Constants = Bits({3, 4, 22, 5, 7, 10, 11, 14, 15, 16, 17, 18, 24});

TEST(CompLanguageTest, FractalFormulaDialect) {
  const auto c = CreateFormulaConfiguration();
  // The children columns spell out the section order: GLOBAL, INIT, LOOP, BAILOUT, then DEFAULT or
  // SWITCH. Those last two name each other, so the graph has a cycle and must not be walked
  // without a stop condition.
  ExpectSections(*c, "GLOBAL,BUILTIN",
                 {{"GLOBAL", 1, GlobalReads, 0, "INIT"},
                  {"INIT", 2, Common, Bits({20}), "LOOP"},
                  {"LOOP", 2, Common, Bits({20}), "BAILOUT"},
                  {"BAILOUT", 3, Common, Bits({20}), "DEFAULT,SWITCH"},
                  {"DEFAULT", 5, 0, 0, "SWITCH"},
                  {"SWITCH", 4, 0, 0, "DEFAULT"},
                  {"BUILTIN", 4, 0, 0, "DEFAULT,SWITCH"}});
  ExpectPrecisionSetting(*c);
  const TFormulaSettingInfo* type = c->FindSectionByName("SWITCH")->SettingInfo("Type");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->Kind, TFormulaSettingInfo::siText);
  EXPECT_EQ(c->SectionNames(), (std::vector<std::string>{"INIT", "GLOBAL", "BUILTIN"}));
  EXPECT_EQ(c->DefaultLabel, "INIT");
  EXPECT_EQ(c->ColonLabel, "LOOP");
  EXPECT_EQ(c->BailoutLabel, "BAILOUT");
  EXPECT_EQ(c->LookupPredefinedName("z"), 20);
  EXPECT_EQ(c->ConstantSymbols(), Constants);
  EXPECT_TRUE(c->Aliases().empty());
  EXPECT_EQ(c->FirstSectionName("loop"), "INIT");
  EXPECT_EQ(c->FirstSectionName("Global"), "");
}

TEST(CompLanguageTest, ColoringDialect) {
  const auto c = CreateColoringConfiguration();
  ExpectSections(*c, "GLOBAL",
                 {{"GLOBAL", 1, GlobalReads, 0, "INIT"},
                  {"INIT", 2, Common, 0, "LOOP"},
                  {"LOOP", 2, Common, 0, "FINAL"},
                  {"FINAL", 2, Common | Bits({6}), Bits({19, 21, 23}), "DEFAULT"},
                  {"DEFAULT", 5, 0, 0, ""}});
  ExpectPrecisionSetting(*c);
  EXPECT_EQ(c->SectionNames(), (std::vector<std::string>{"INIT", "GLOBAL"}));
  EXPECT_EQ(c->DefaultLabel, "FINAL");
  EXPECT_EQ(c->ColonLabel, "");
  EXPECT_EQ(c->BailoutLabel, "");
  // The alias works in both directions between 19 and 23. Code 21 is writable in FINAL too but has
  // no partner, which gives -1.
  EXPECT_EQ(c->FindAlias(19), 23);
  EXPECT_EQ(c->FindAlias(23), 19);
  EXPECT_EQ(c->FindAlias(21), -1);
  EXPECT_EQ(c->LookupPredefinedName("z"), -1);
  EXPECT_EQ(c->ConstantSymbols(), Constants);
  // Reading NUMITER in LOOP is not allowed, in FINAL it is.
  EXPECT_FALSE(c->FindSectionByName("LOOP")->CanRead(6));
  EXPECT_TRUE(c->FindSectionByName("FINAL")->CanRead(6));
  EXPECT_TRUE(c->FindSectionByName("FINAL")->CanWrite(19));
}

TEST(CompLanguageTest, TransformationDialect) {
  const auto c = CreateTransformConfiguration();
  // Clearing bits 5 and 20 takes MAXITER and Z away from TRANSFORM, while GLOBAL keeps its read of
  // MAXITER.
  const uint32_t reads = Common & ~Bits({5, 20});
  ExpectSections(*c, "GLOBAL",
                 {{"GLOBAL", 1, GlobalReads, 0, "TRANSFORM"},
                  {"TRANSFORM", 2, reads, Bits({0, 21}), "DEFAULT"},
                  {"DEFAULT", 5, 0, 0, ""}});
  ExpectPrecisionSetting(*c);
  EXPECT_TRUE(c->SectionNames().empty());
  EXPECT_EQ(c->DefaultLabel, "TRANSFORM");
  EXPECT_FALSE(c->FindSectionByName("TRANSFORM")->CanWrite(20));
  // MAXITER still counts as a constant symbol here although TRANSFORM cannot read it: the two
  // masks are independent.
  EXPECT_EQ(c->ConstantSymbols(), Constants);
}

TEST(CompLanguageTest, ClassLibraryDialect) {
  const auto c = CreateClassCompilerConfiguration();
  // The three member sections have equal permissions and differ in access level, which rises from
  // 0 to 2.
  ExpectSections(*c, "PUBLIC",
                 {{"PUBLIC", 2, Common, 0, "PROTECTED", 0},
                  {"PROTECTED", 2, Common, 0, "PRIVATE", 1},
                  {"PRIVATE", 2, Common, 0, "DEFAULT", 2},
                  {"DEFAULT", 5, 0, 0, ""}});
  EXPECT_TRUE(c->FindSectionByName("DEFAULT")->AllowedSettings().empty());
  EXPECT_EQ(c->DefaultLabel, "PUBLIC");
  EXPECT_EQ(c->ColonLabel, "");
  EXPECT_EQ(c->ConstantSymbols(), Constants);
}

}  // namespace
}  // namespace zv
