/*
 * Tests the formula highlighter, a scanner that splits one line at a time into coloured tokens,
 * and the attribute set that holds the style and colours of each kind. Scan drives it as an editor
 * would: it sets the range once, gives the lines in order and steps through the tokens, while the
 * range carries the state from one line to the next. It writes kinds and texts into one string, so
 * an expected value covers every token and its exact extent, blanks included.
 */
#include "framework/UiFormulaHighlighter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/RegistrySerializers.h"
#include "tests/support/TestSupport.h"

using namespace zv;

namespace {

TEST(UiFormulaHighlighter, FreshAttributes) {
  TSynZarvexOrbitaAttributes attributes;
  EXPECT_EQ(attributes.GetAttribute(htkComment)->Style, fsItalic);
  EXPECT_EQ(attributes.GetAttribute(htkComment)->Foreground, 0x808080u);
  // The red part of a colour is in the lowest byte, so 0x0000FF is red and 0x00FFFF, red with
  // green, is yellow.
  EXPECT_EQ(attributes.GetAttribute(htkInvalid)->Foreground, 0x00FFFFu);  // yellow
  EXPECT_EQ(attributes.GetAttribute(htkInvalid)->Background, 0x0000FFu);  // red
  EXPECT_EQ(attributes.GetAttribute(htkSymbol)->Foreground, clWindowText);
  EXPECT_EQ(attributes.GetAttribute(htkEndOfLine), nullptr);
}

TEST(UiFormulaHighlighter, AttributesRoundTripAndSystemColoursAreStoredSigned) {
  zv::test::TempFolder dir;
  TSettingsStore store(dir.Path() + "/registry");
  TSynZarvexOrbitaAttributes attributes;
  attributes.GetAttribute(htkNumber)->Style = fsBold | fsUnderline;
  attributes.GetAttribute(htkNumber)->Background = 0x00123456;
  {
    // The writer lives in a block of its own and is gone before the store is read back below.
    TSerializerRef writer = CreateRegistryWriter("Syntax", &store);
    attributes.Serialize(*writer);
  }
  EXPECT_EQ(store.ReadInteger("Syntax", "KeyForeground"), -2147483640);  // window text, 0x80000008
  // Styles are bit flags, and bold with underline makes 5.
  EXPECT_EQ(store.ReadInteger("Syntax", "NumberStyle"), 5);
  // Three values, style, foreground and background, for each of 14 attributes. This writer stores
  // them all, also those that still have their defaults.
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
  EXPECT_EQ(copy.GetAttribute(htkNumber)->Background, 0x00123456u);
}

// The tokens of each line, scanned with the range carried from line to line, as "Kind'text'" joined
// by blanks; lines are separated by " / ".
std::string Scan(TSynZarvexOrbitaSyn& highlighter, const std::vector<std::string>& lines, int startRange = rsOutside) {
  std::string result;
  // Set once, before the first line. SetLine leaves the range as the line before ended it, and
  // strings, entries and packed data that run over several lines depend on that.
  highlighter.SetRange(startRange);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) result += " / ";
    highlighter.SetLine(lines[i], static_cast<int>(i));
    bool first = true;
    // A scanner that stops advancing would loop here forever. After 1000 tokens in a line the
    // marker is returned, so the comparison fails instead of the test hanging.
    int guard = 0;
    // SetLine already stands on the first token, so Next comes at the end of each round. An empty
    // line is at its end at once and adds no token.
    for (; !highlighter.GetEol(); highlighter.Next()) {
      if (++guard > 1000) return result + " ...no end";
      EXPECT_GT(highlighter.GetTokenLength(), 0) << "an empty token in line " << i;
      EXPECT_LE(highlighter.GetTokenPos() + highlighter.GetTokenLength(), static_cast<int>(lines[i].size()));
      if (!first) result += ' ';
      first = false;
      result += TSynZarvexOrbitaAttributes::AttributeName(highlighter.GetTokenKind());
      result += "'" + highlighter.GetToken() + "'";
    }
    // At the end of a line there is no token and so no attribute, and callers must be ready for
    // the null pointer.
    EXPECT_EQ(highlighter.GetTokenAttribute(), nullptr);
  }
  return result;
}

std::string ScanText(const std::vector<std::string>& lines, bool parameterMode = false) {
  TSynZarvexOrbitaSyn highlighter;
  highlighter.SetParameterMode(parameterMode);
  return Scan(highlighter, lines);
}

struct TScanCase {
  const char* name;
  std::vector<std::string> lines;
  std::string tokens;
  int endRange;
};

// Found by googletest through the namespace of TScanCase, so it has to stay beside that type. A
// failure then shows the name of the case instead of its raw bytes.
void PrintTo(const TScanCase& c, std::ostream* os) { *os << c.name; }

class HighlighterScan : public ::testing::TestWithParam<TScanCase> {};

TEST_P(HighlighterScan, Tokens) {
  TSynZarvexOrbitaSyn highlighter;
  EXPECT_EQ(Scan(highlighter, GetParam().lines), GetParam().tokens);
  // Read after the scan, so this is the state the next line would start with.
  EXPECT_EQ(highlighter.GetRange(), GetParam().endRange);
}

// Outside an entry a line counts as a header only if text stands before a brace; all else is
// comment. An entry named "comment" opens nothing, so its body and its closing brace stay comment
// and the range stays rsOutside until "Next {" comes. Header names keep the blanks around them, as
// in 'Mandel '.
const TScanCase kScanCases[] = {
    {"PlainEntryHeader", {"Mandel {"}, "Entry'Mandel ' Symbol'{'", rsEntry},
    {"EntryWithTitle", {"Julia(XAXIS) {  ; not a comment yet"},
     "Entry'Julia(XAXIS) ' Symbol'{' Space'  ' Comment'; not a comment yet'", rsEntry},
    {"ClassEntry", {"class Base {"}, "Key'class' Entry' Base ' Symbol'{'", rsEntry},
    {"DerivedClassEntry", {"class Derived(Base) {"}, "Key'class' Entry' Derived(Base) ' Symbol'{'", rsEntry},
    {"TextOutsideEntries", {"Some notes; no brace here", ""}, "Comment'Some notes; no brace here' / ", rsOutside},
    {"BraceWithoutHeader", {"{ x"}, "Comment'{' Comment' x'", rsOutside},
    {"CommentEntryUntilAHeader",
     {"comment {", "  z = 1", "  more text", "}", "Next {"},
     "Comment'comment {' / Comment'  z = 1' / Comment'  more text' / Comment'}' / Entry'Next ' Symbol'{'",
     rsEntry},
    {"WholeEntry",
     {"Mandel {", "init:", "  z = 0", "loop:", "  z = sqr(z) + #pixel", "}", "after"},
     "Entry'Mandel ' Symbol'{' / Label'init:' / Space'  ' Identifier'z ' Symbol'=' Space' ' Number'0' / "
     "Label'loop:' / Space'  ' Identifier'z ' Symbol'=' Space' ' Function'sqr' Symbol'(' Identifier'z' "
     "Symbol')' Space' ' Symbol'+' Space' ' Predefined'#pixel' / Symbol'}' / Comment'after'",
     rsOutside},
    {"NextEntryOnTheClosingLine", {"A {", "} B {"}, "Entry'A ' Symbol'{' / Symbol'}' Entry' B ' Symbol'{'", rsEntry},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(UiFormulaHighlighter, HighlighterScan, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Entry code, one line each, starting inside an entry.
TEST(UiFormulaHighlighter, EntryCodeTokens) {
  // Blanks after an identifier or function belong to its token, as in 'sin ', but after a keyword
  // or number they form a token of their own. Keywords match in any case, and a longer word such
  // as int2 is not split. A colon makes a label only when it directly follows the name: "init:" is
  // one, while in "a : b" the colon is invalid.
  const struct {
    std::string line;
    std::string tokens;
  } cases[] = {
      {"init:", "Label'init:'"},
      {"sin (z)", "Function'sin ' Symbol'(' Identifier'z' Symbol')'"},
      {"int2", "Identifier'int2'"},
      {"IF x", "Key'IF' Space' ' Identifier'x'"},
      {"endIF", "Key'endIF'"},
      {"1.5e-3 ..5 1e 2E+ 7.",
       "Number'1.5e-3' Space' ' Number'..5' Space' ' Number'1e' Space' ' Number'2E+' Space' ' Number'7.'"},
      {"@power #z #", "Parameter'@power ' Predefined'#z ' Predefined'#'"},
      {"#Fn(1)", "Predefined'#Fn' Symbol'(' Number'1' Symbol')'"},
      {"$ifdef VER50, x", "Directive'$ifdef VER50' Symbol',' Space' ' Identifier'x'"},
      {"x ; comment", "Identifier'x ' Comment'; comment'"},
      {"a : b", "Identifier'a ' Invalid':' Space' ' Identifier'b'"},
      {"'?`{~\x7F", "Invalid''' Invalid'?' Invalid'`' Invalid'{' Invalid'~' Invalid'\x7F'"},
      {"!%&*+,-/<=>[\\]^|",
       "Symbol'!' Symbol'%' Symbol'&' Symbol'*' Symbol'+' Symbol',' Symbol'-' Symbol'/' Symbol'<' Symbol'=' "
       "Symbol'>' Symbol'[' Symbol'\\' Symbol']' Symbol'^' Symbol'|'"},
      {"\"a \\\" b\" c", "String'\"a \\\" b\"' Space' ' Identifier'c'"},
      {"\"open", "String'\"open'"},
      {"a\x01\tb", "Identifier'a' Space'\x01\t' Identifier'b'"},
  };
  for (const auto& c : cases) {
    // A new highlighter for each case, so no range is left over from the one before. Starting in
    // rsEntry saves a header line.
    TSynZarvexOrbitaSyn highlighter;
    EXPECT_EQ(Scan(highlighter, {c.line}, rsEntry), c.tokens) << c.line;
  }
}

TEST(UiFormulaHighlighter, ContinuedStringsAndCompressedDataCarryOverLines) {
  TSynZarvexOrbitaSyn highlighter;
  // An empty line keeps the string open; the next line goes on with it.
  EXPECT_EQ(Scan(highlighter, {"s = \"one \\  ", "", "two\" + x"}, rsEntry),
            "Identifier's ' Symbol'=' Space' ' String'\"one \\  ' /  / String'two\"' Space' ' Symbol'+' Space' ' "
            "Identifier'x'");
  EXPECT_EQ(highlighter.GetRange(), rsEntry);
  // A string that ends its line without a backslash stays open only in colour.
  EXPECT_EQ(Scan(highlighter, {"\"open", "x"}, rsEntry), "String'\"open' / Identifier'x'");
  // A backslash followed by more text escapes it and the string goes on.
  EXPECT_EQ(Scan(highlighter, {"\"a\\ b\" c"}, rsEntry), "String'\"a\\ b\"' Space' ' Identifier'c'");
  // A line starting with "::" begins packed data, whose text is one identifier however it looks.
  // The state survives the empty line and ends at the closing brace: 'QQ}' is a single symbol, and
  // the next line is read as a header again.
  EXPECT_EQ(Scan(highlighter, {"Packed {", "::eJzLSM3JyVcozy/KSQEAGgQEXQ==", "", "QQ}", "Next {"}),
            "Entry'Packed ' Symbol'{' / Symbol'::' Identifier'eJzLSM3JyVcozy/KSQEAGgQEXQ==' /  / Symbol'QQ}' / "
            "Entry'Next ' Symbol'{'");
  EXPECT_EQ(highlighter.GetRange(), rsEntry);
}

TEST(UiFormulaHighlighter, ParameterModeKeepsOnlyLabelsAndPlainTokens) {
  // In this mode keywords, functions and names with a leading #, @ or $ are all plain identifiers.
  // The trailing "fractal:" is no label because it does not begin the line; the next check has it
  // at the start, where it is one.
  EXPECT_EQ(ScanText({"x {", "#pixel if @p sin( $define fractal:"}, true),
            "Entry'x ' Symbol'{' / Identifier'#pixel ' Identifier'if' Space' ' Identifier'@p ' Identifier'sin' "
            "Symbol'(' Space' ' Identifier'$define fractal:'");
  EXPECT_EQ(ScanText({"x {", "fractal: 1"}, true), "Entry'x ' Symbol'{' / Label'fractal:' Space' ' Number'1'");
}

// Bytes outside ASCII are one invalid token per character and never spoil the next line.
TEST(UiFormulaHighlighter, CharactersOutsideAsciiAreOneTokenEach) {
  EXPECT_EQ(ScanText({"A {", "x\x81", "y = 1"}),
            "Entry'A ' Symbol'{' / Identifier'x' Invalid'\x81' / Identifier'y ' Symbol'=' Space' ' Number'1'");
  // Each pair of bytes is one character in UTF-8 and gives one token, so a character is not cut in
  // two.
  EXPECT_EQ(ScanText({"A {", "\xC3\xA9t\xC3\xA9", "y"}),
            "Entry'A ' Symbol'{' / Invalid'\xC3\xA9' Identifier't' Invalid'\xC3\xA9' / Identifier'y'");
  // A lead byte at the end of the line takes nothing past it; one with a wrong follower only itself.
  EXPECT_EQ(ScanText({"A {", "\xE2\x82", "\xE2x"}),
            "Entry'A ' Symbol'{' / Invalid'\xE2\x82' / Invalid'\xE2' Identifier'x'");
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal; without it the string would end at the zero byte
  // and the b would not be scanned.
  EXPECT_EQ(ScanText({"A {", "a\0b"s}), "Entry'A ' Symbol'{' / Identifier'a' Invalid'\0' Identifier'b'"s);
}

TEST(UiFormulaHighlighter, RangesDefaultsAndNotifications) {
  TSynZarvexOrbitaSyn highlighter;
  struct TCounter {
    int Count = 0;
    void Changed(TObject*) { ++Count; }
  } counter;
  highlighter.OnChange = [&counter](TObject* sender) { counter.Changed(sender); };
  highlighter.SetParameterMode(false);
  EXPECT_EQ(counter.Count, 0) << "an unchanged mode notifies nobody";
  highlighter.SetParameterMode(true);
  EXPECT_EQ(counter.Count, 1);
  TSynZarvexOrbitaAttributes attributes;
  attributes.GetAttribute(htkKey)->Foreground = 0x123456;
  // Copies the whole set and notifies once. The change made before it was to a separate object, so
  // it was not counted.
  highlighter.AssignAttributes(attributes);
  EXPECT_EQ(counter.Count, 2);
  EXPECT_EQ(highlighter.Attributes().GetAttribute(htkKey)->Foreground, 0x123456u);

  highlighter.SetRange(7);
  EXPECT_EQ(highlighter.GetRange(), rsOutside) << "an unknown range starts outside entries";
  highlighter.SetRange(rsCompressed);
  highlighter.ResetRange();
  EXPECT_EQ(highlighter.GetRange(), rsOutside);

  EXPECT_EQ(highlighter.GetDefaultAttribute(THighlighterCategory::Comment)->GetName(), "Comment");
  EXPECT_EQ(highlighter.GetDefaultAttribute(THighlighterCategory::Keyword)->GetName(), "Key");
  EXPECT_EQ(highlighter.GetDefaultAttribute(THighlighterCategory::Whitespace)->GetName(), "Space");
  // This category has no default attribute, although there is a Symbol kind, so callers must
  // expect null.
  EXPECT_EQ(highlighter.GetDefaultAttribute(THighlighterCategory::Symbol), nullptr);
  EXPECT_TRUE(TSynZarvexOrbitaSyn::IsIdentChar('_'));
  EXPECT_TRUE(TSynZarvexOrbitaSyn::IsIdentChar('Q'));
  // Digits do not count here, yet the scanner takes "int2" as one identifier, so this function
  // alone does not tell where a name ends.
  EXPECT_FALSE(TSynZarvexOrbitaSyn::IsIdentChar('7'));
}

}  // namespace
