/*
 * Checks that parameter sets written by TParWriter come back unchanged through TParReader, from
 * single tokens to animated values and whole containers. Writer tests compare exact text, then
 * read it back through ReadAll, which turns the reader's state after each token into a TReadToken
 * list. The ParValues fixture writes one entry, places a reader on its first token and lets that
 * reader fill a second value object. Text is taken from a writer after Finish, and a value is read
 * after the ReadToken that reached it.
 */
#include "foundation/entries/CompPersistent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/anim/AnimColors.h"
#include "foundation/anim/AnimComplex.h"
#include "foundation/anim/AnimFloats.h"
#include "foundation/anim/AnimOrdinals.h"
#include "foundation/entries/EntryFileHooks.h"
#include "platform/Hook.h"
#include "foundation/anim/GenValues.h"
#include "tests/foundation/anim/AnimTestSupport.h"

namespace zv {
namespace {

// The equality operator compares all four fields, so a list comparison also notices a value that
// lost or gained its quotes.
struct TReadToken {
  std::string Name;   // empty for a label or the end
  std::string Label;  // the label of a section
  std::string Value;
  bool Quoted = false;
  bool operator==(const TReadToken&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TReadToken& t) {
  return out << "{" << t.Name << "|" << t.Label << "|" << t.Value << "|" << t.Quoted << "}";
}

TReadToken Token(const std::string& name, const std::string& value, bool quoted = false) {
  return {name, "", value, quoted};
}
TReadToken Section(const std::string& label) { return {"", label, "", false}; }

// Every token of the reader up to the end of data (the end itself not listed).
std::vector<TReadToken> ReadAll(TParReader& reader) {
  std::vector<TReadToken> tokens;
  for (;;) {
    const std::string name = reader.ReadToken();
    // An empty name alone does not mean the end, since a label also has one. The loop ends because
    // the reader gives an empty label at the end, even after an earlier section.
    if (name.empty() && reader.GetLabel().empty()) return tokens;
    if (name.empty())
      tokens.push_back(Section(reader.GetLabel()));
    else
      tokens.push_back(Token(name, reader.GetValue(), reader.IsQuoted()));
  }
}

std::vector<TReadToken> ReadBody(const std::string& body) {
  const auto reader = TParReader::CreateFromBuffer(body.data(), static_cast<int64_t>(body.size()));
  return ReadAll(*reader);
}

std::string Finished(TParWriter& writer) {
  // Must come first: the writer gives out its entry text only once it is finished.
  writer.Finish();
  return writer.ToString();
}

std::string WithLfLineEnds(const std::string& text) {
  std::string result;
  // Drops a CR that stands before an LF and keeps a lone CR.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
  return result;
}

// ---- the writer

TEST(ParWriter, WorkedExampleByteForByte) {
  TParWriter writer;
  writer.WriteLabel("layer");
  writer.WriteString("caption", "Background");
  writer.WriteInteger("opacity", 100);
  writer.WriteBoolean("visible", true);
  EXPECT_EQ(writer.GetEntryText("Default", false), "") << "nothing before Finish";
  writer.Finish();
  EXPECT_EQ(writer.ToString(), "layer:\r\n  caption=\"Background\" opacity=100 visible=yes\r\n");
  EXPECT_EQ(writer.GetEntryText("Default", false),
            "Default {\r\nlayer:\r\n  caption=\"Background\" opacity=100 visible=yes\r\n}\r\n");

  const auto reader = TParReader::CreateFromText(writer.GetEntryText("Default", false));
  EXPECT_EQ(ReadAll(*reader), (std::vector<TReadToken>{Section("layer"), Token("caption", "Background", true),
                                                        Token("opacity", "100"), Token("visible", "yes")}));
  // The end of data repeats.
  EXPECT_EQ(reader->ReadToken(), "");
  EXPECT_EQ(reader->GetLabel(), "");
}

TEST(ParWriter, CutsATokenOf104CharactersAfterALabel) {
  const std::string value(104 - 2, 'v');
  TParWriter writer;
  writer.WriteLabel("layer");
  writer.WriteText("k", value);
  const std::string token = "k=" + value;
  // The indent of two and 68 characters of the token fill a line of 70, with the backslash coming
  // on top. The other 36 of the 104 characters go to the next line.
  EXPECT_EQ(Finished(writer),
            "layer:\r\n  " + token.substr(0, 68) + "\\\r\n  " + token.substr(68) + "\r\n");
  EXPECT_EQ(ReadBody(writer.ToString()), (std::vector<TReadToken>{Section("layer"), Token("k", value)}));
}

TEST(ParWriter, LinesHoldAtMost70CharactersAndNoPieceStartsWithABlank) {
  TParWriter writer;
  writer.WriteText("a", "1");
  writer.WriteString("caption", std::string(40, 'x') + "   " + std::string(50, 'y') + " z");
  writer.WriteInteger("n", 12345);
  for (int i = 0; i < 20; ++i) writer.WriteInteger("item" + std::to_string(i), i * 1000);
  const std::string text = Finished(writer);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    // Without this stop, npos + 2 would wrap round to 1 and the loop would start over.
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    // The continuation mark does not count towards the 70, so a cut line may have 71 characters.
    if (!line.empty() && line.back() == '\\') line.pop_back();
    EXPECT_LE(line.size(), 70u) << line;
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line.substr(0, 2), "  ");
    // The reader skips the indent of a continued line, so a blank at the start of a piece would be
    // lost on reading.
    EXPECT_NE(line[2], ' ') << line;
    start = end + 2;
  }
  const auto tokens = ReadBody(text);
  // "a", "caption", "n" and the 20 items.
  ASSERT_EQ(tokens.size(), 23u);
  EXPECT_EQ(tokens[1], Token("caption", std::string(40, 'x') + "   " + std::string(50, 'y') + " z", true));
}

TEST(ParWriter, ARunOfBlanksAtTheCutStaysWhole) {
  // The first cut moves left to "k=\"" so that the next piece begins with "a"; there only blanks
  // follow within the room of the line, so they all stay on it.
  const std::string text = "a" + std::string(200, ' ') + "b";
  TParWriter writer;
  writer.WriteString("k", text);
  const std::string written = Finished(writer);
  // The middle line takes 2 + 1 + 200 characters and the backslash, far beyond 70. The limit gives
  // way here because blanks moved to the start of the next line could not be told from its indent.
  EXPECT_EQ(written, "  k=\"\\\r\n  a" + std::string(200, ' ') + "\\\r\n  b\"\r\n");
  EXPECT_EQ(ReadBody(written), (std::vector<TReadToken>{Token("k", text, true)}));
}

TEST(ParWriter, SingleOperations) {
  struct Case {
    const char* what;
    void (*write)(TParWriter&);
    std::string text;
  };
  // Two rows show what the format cannot hold: a quote inside a string is dropped, and unquoted
  // text ending in a backslash gets quotes, because the backslash would otherwise continue the
  // line and join the next token to it. A comment takes a line of its own, and the token after it
  // starts a new indented one.
  const Case cases[] = {
      {"quotes dropped", [](TParWriter& w) { w.WriteString("s", "say \"hi\""); }, "  s=\"say hi\"\r\n"},
      {"text unquoted", [](TParWriter& w) { w.WriteText("t", "a/b"); }, "  t=a/b\r\n"},
      {"text ending in a backslash quoted", [](TParWriter& w) { w.WriteText("f", "C:\\Data\\"); },
       "  f=\"C:\\Data\\\"\r\n"},
      {"negative integer", [](TParWriter& w) { w.WriteInteger("i", -7); }, "  i=-7\r\n"},
      {"float with 15 digits", [](TParWriter& w) { w.WriteFloat("x", 1.0L / 3.0L); }, "  x=0.333333333333333\r\n"},
      {"small float", [](TParWriter& w) { w.WriteFloat("x", 1e-7L); }, "  x=1E-7\r\n"},
      {"boolean no", [](TParWriter& w) { w.WriteBoolean("b", false); }, "  b=no\r\n"},
      {"colour unsigned", [](TParWriter& w) { w.WriteColor("c", 0xFFFFFFFFu); }, "  c=4294967295\r\n"},
      {"comment", [](TParWriter& w) { w.WriteComment("made by hand"); }, "; made by hand\r\n"},
      {"label alone", [](TParWriter& w) { w.WriteLabel("gradient"); }, "gradient:\r\n"},
      {"nothing after Finish",
       [](TParWriter& w) {
         w.WriteInteger("a", 1);
         w.Finish();
         w.WriteInteger("b", 2);
         w.WriteLabel("x");
       },
       "  a=1\r\n"},
      {"comment between tokens",
       [](TParWriter& w) {
         w.WriteInteger("a", 1);
         w.WriteComment("c");
         w.WriteInteger("b", 2);
       },
       "  a=1\r\n; c\r\n  b=2\r\n"},
  };
  for (const Case& c : cases) {
    TParWriter writer;
    c.write(writer);
    EXPECT_EQ(Finished(writer), c.text) << c.what;
  }
}

TEST(ParWriter, TextEndingInABackslashReadsBackWithTheNextToken) {
  for (const bool lf : {false, true}) {
    TParWriter writer;
    writer.WriteText("f", "C:\\Data\\");
    writer.WriteInteger("n", 1);
    // A blank behind the final backslash does not help, since the reader also takes a backslash
    // and blanks before a line end as a continuation. This value must be quoted too.
    writer.WriteText("g", "D:\\x\\ ");
    writer.WriteLabel("next");
    std::string text = Finished(writer);
    if (lf) text = WithLfLineEnds(text);
    EXPECT_EQ(ReadBody(text), (std::vector<TReadToken>{Token("f", "C:\\Data\\", true), Token("n", "1"),
                                                       Token("g", "D:\\x\\ ", true), Section("next")}))
        << (lf ? "LF" : "CR LF");
  }
}

TEST(ParWriter, EntryTextCompressedReadsBack) {
  TParWriter writer;
  writer.WriteLabel("layer");
  for (int i = 0; i < 40; ++i) writer.WriteInteger("value" + std::to_string(i), i);
  writer.Finish();
  const std::string plain = writer.GetEntryText("Big", false);
  const std::string packed = writer.GetEntryText("Big", true);
  EXPECT_NE(plain, packed);
  // The reader unpacks a compressed entry by itself, so both texts must give the same tokens.
  const auto a = TParReader::CreateFromText(plain);
  const auto b = TParReader::CreateFromText(packed);
  EXPECT_EQ(ReadAll(*a), ReadAll(*b));
  EXPECT_EQ(b->GetEntryName(), "Big");

  TMemoryStream stream;
  writer.SaveEntryToStream(stream, "Big");
  EXPECT_EQ(stream.ToString(), plain);
}

// Writer then reader restores random tokens exactly: blanks inside quoted values, tokens far longer
// than a line, values ending in "\", with CR LF and with LF line ends.
TEST(ParWriter, RandomTokensSurviveWriterThenReader) {
  std::mt19937 random(20261212);
  // Lower case alone, because the reader returns names and labels in lower case. The value
  // characters leave out the quote, which WriteString would drop, but include semicolon, equals
  // sign and colon, which mean something outside quotes.
  const std::string nameChars = "abcdefghijklmnopqrstuvwxyz0123456789_.";
  const std::string valueChars = "abcXYZ019.-/\\@#;:=+ \t ";
  auto pick = [&](const std::string& chars) { return chars[random() % chars.size()]; };
  for (int round = 0; round < 300; ++round) {
    TParWriter writer;
    std::vector<TReadToken> expected;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      std::string name(1, 'a' + static_cast<char>(random() % 26));
      // About a quarter of the names draw from up to 89 further characters, so that names get cut
      // across lines as well.
      const size_t nameLength = random() % 4 == 0 ? random() % 90 : random() % 8;
      for (size_t k = 0; k < nameLength; ++k) name += pick(nameChars);
      const size_t valueLength = random() % 3 == 0 ? random() % 300 : random() % 20;
      std::string value;
      for (size_t k = 0; k < valueLength; ++k) value += pick(valueChars);
      if (random() % 4 == 0) value += "\\";
      switch (random() % 5) {
        case 0:
          writer.WriteLabel(name);
          expected.push_back(Section(name));
          break;
        case 1:
        case 2:
          writer.WriteString(name, value);
          expected.push_back(Token(name, value, true));
          break;
        default: {
          // Unquoted text cannot hold blanks; it may still end in "\".
          std::string word;
          for (char c : value)
            if (c != ' ' && c != '\t') word += c;
          // A value made of blanks, or an empty one, leaves no word; the "w" gives the token some
          // text.
          if (word.empty() || word[0] == '"') word = "w" + word;
          writer.WriteText(name, word);
          // Mirrors the writer's rule that unquoted text gets quotes when it ends in a backslash.
          const bool quoted = word.back() == '\\';
          expected.push_back(Token(name, word, quoted));
          break;
        }
      }
    }
    const std::string text = Finished(writer);
    // The same tokens are read three times: with CR LF, with LF, and from the text wrapped as an
    // entry.
    ASSERT_EQ(ReadBody(text), expected) << "round " << round << "\n" << text;
    ASSERT_EQ(ReadBody(WithLfLineEnds(text)), expected) << "round " << round << " with LF";
    writer.Finish();
    const auto reader = TParReader::CreateFromText(writer.GetEntryText("Random", false));
    ASSERT_EQ(ReadAll(*reader), expected) << "round " << round << " as an entry";
  }
}

// ---- the reader

TEST(ParReader, Tokens) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<TReadToken> tokens;
  };
  // Blanks end a token, so "name = value" gives three. A bare word or an empty value at the very
  // end is lost, while a line end behind it is enough to save it; a label needs just its colon. A
  // continuation joins even a name, "a" and "b" to "ab". Inside quotes a line end reads as one
  // blank, and a missing closing quote lets the value run to the end.
  const std::vector<Case> cases = {
      {"blanks around the equals sign", "\r\nname = value\r\n", {Token("name", ""), Token("=", ""), Token("value", "")}},
      {"unclosed quote runs to the end", "\r\nk=\"a b", {Token("k", "a b", true)}},
      {"bare word at the very end is the end", "\r\na=1 last", {Token("a", "1")}},
      {"label at the very end opens a section", "\r\na=1 last:", {Token("a", "1"), Section("last")}},
      {"names and labels in lower case, values as written", "\r\nLayer:\r\n  Caption=ABC\r\n",
       {Section("layer"), Token("caption", "ABC")}},
      {"comments", "\r\n; a comment k=1\r\n  a=1 ;also\r\n;\r\n  b=2\r\n", {Token("a", "1"), Token("b", "2")}},
      {"tabs separate", "\r\n\ta=1\tb=\"x\ty\"\t\r\n", {Token("a", "1"), Token("b", "x\ty", true)}},
      {"equals sign at the end", "\r\na=1 b=", {Token("a", "1")}},
      {"empty value before a blank", "\r\na= b=2\r\n", {Token("a", ""), Token("b", "2")}},
      {"continuation with CR LF", "\r\n  k=abc\\\r\n    def\r\n", {Token("k", "abcdef")}},
      {"continuation with blanks after the backslash", "\r\n  k=abc\\ \t\r\n def\r\n", {Token("k", "abcdef")}},
      {"continuation with a lone LF", "\na\\\n  b=1\n", {Token("ab", "1")}},
      {"continuation with a lone CR", "\ra\\\r  b=1\r", {Token("ab", "1")}},
      {"backslash inside a line stays", "\r\n  k=a\\b\r\n", {Token("k", "a\\b")}},
      {"quoted value over a line end", "\r\n  k=\"a\r\nb\"\r\n", {Token("k", "a b", true)}},
      {"a word takes its first character whatever it is", "\r\n: = \" ;\r\n",
       {Token(":", ""), Token("=", ""), Token("\"", "")}},
      {"bare name before the last line end", "\r\nflag\r\n", {Token("flag", "")}},
      {"equals sign before the last line end", "\r\na=\n", {Token("a", "")}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBody(c.body), c.tokens) << c.what;
}

TEST(ParReader, ConversionsAndTheirErrors) {
  const std::string text = "Default {\r\n  yes=YES one=1 int=-42 big=2147483648 x=2.5 bad=2,5 c=-1 c2=4294967295 c3=red\r\n}\r\n";
  const auto reader = TParReader::CreateFromText(text);
  // A failed ASSERT leaves just the lambda, so the checks after it would still run on the wrong
  // token.
  auto next = [&](const char* name) {
    ASSERT_EQ(reader->ReadToken(), name);
  };
  // Returns the error text, or "no error" if the conversion went through, so one helper serves
  // both exact and loose checks.
  auto message = [&](auto&& convert) -> std::string {
    try {
      convert();
    } catch (const EInvalidParFile& e) {
      return e.what();
    }
    return "no error";
  };
  next("yes");
  EXPECT_TRUE(reader->ValueAsBoolean());
  EXPECT_EQ(reader->ValueAsLowerText(), "yes");
  // The two blanks and "yes=YES" fill columns 1 to 9, a blank takes 10 and "one=1" takes 11 to 15,
  // which puts the position at column 16.
  next("one");
  // The position is just after the value: line 2, column 16 counted from 1.
  EXPECT_EQ(message([&] { reader->ValueAsBoolean(); }),
            "Invalid parameter set. The first error \r\nwas encountered at position (2:16).");
  // A refused conversion leaves the value in place, so it can still be read as another type.
  EXPECT_EQ(reader->ValueAsInteger(), 1);
  next("int");
  EXPECT_EQ(reader->ValueAsNumber(), -42);
  // One more than the largest signed 32-bit number, so it must be refused and not wrap round.
  next("big");
  EXPECT_NE(message([&] { reader->ValueAsInteger(); }), "no error");
  next("x");
  EXPECT_EQ(reader->ValueAsFloat(), 2.5L);
  next("bad");
  EXPECT_NE(message([&] { reader->ValueAsFloat(); }), "no error");
  // -1 and 4294967295 are two spellings of the same 32 bits, and both must give the same colour.
  next("c");
  EXPECT_EQ(reader->ValueAsColor(), 0xFFFFFFFFu);
  next("c2");
  EXPECT_EQ(reader->ValueAsColor(), 0xFFFFFFFFu);
  next("c3");
  EXPECT_NE(message([&] { reader->ValueAsColor(); }), "no error");
}

TEST(ParReader, ClipboardFailuresAreInvalidParameterSets) {
  struct Hooks : TEntryFileHooks {
    std::string text;
    std::string GetClipboardText() override { return text; }
  };
  Hooks hooks;
  // Declared after hooks and so destroyed before it, which keeps the hooks object alive for as
  // long as this one exists.
  const TScopedHook installed(InstallEntryFileHooks, hooks);
  // For a parameter set, a clipboard without an entry is reported as EInvalidParFile.
  hooks.text = "no entry here";
  EXPECT_THROW(TParReader::CreateFromClipboard(), EInvalidParFile);
  hooks.text = "Clip {\r\n  a=1\r\n}\r\n";
  const auto reader = TParReader::CreateFromClipboard();
  EXPECT_EQ(ReadAll(*reader), (std::vector<TReadToken>{Token("a", "1")}));
}

// ---- typed values

// An entry with no tokens.
const std::string kEmptyEntry = "Default {\r\n\r\n}\r\n";

class ParValues : public ::testing::Test {
protected:
  test::TAnimationDocument Doc;
  // Wraps what the callback writes in an entry named "Default". The mode is set before the
  // callback runs, because it changes what the value methods write.
  std::string Write(const std::function<void(TParWriter&)>& write, bool valueOnly = false) {
    TParWriter writer;
    writer.SetValueOnly(valueOnly);
    write(writer);
    writer.Finish();
    return writer.GetEntryText("Default", false);
  }
  // A reader positioned after the first token of the text.
  std::unique_ptr<TParReader> ReadFirst(const std::string& text, bool valueOnly = false) {
    // The mode concerns the reading of values, so it may be set after the reader is made but must
    // precede the Read call.
    auto reader = TParReader::CreateFromText(text);
    reader->SetValueOnly(valueOnly);
    EXPECT_NE(reader->ReadToken(), "");
    return reader;
  }
};

TEST_F(ParValues, AnimatedFloatWithKeysRoundTrips) {
  auto source = CreateAnimatedFloat(Doc.OwnerIntf(), "0.5", 0, 0, 0);
  source->SetText("\"0.5@#0SS1.5@#4800\"");
  const std::string text = Write([&](TParWriter& w) { w.WriteFloatValue("x", source.Get()); });
  EXPECT_NE(text.find("x=\"0.5@#0SS1.5@#4800\""), std::string::npos) << text;

  auto target = CreateAnimatedFloat(Doc.OwnerIntf(), "0", 0, 0, 0);
  // The temporary reader lives to the end of this statement, which is long enough because the
  // target takes its value during the call.
  ReadFirst(text)->ReadFloatValue(target.Get());
  EXPECT_EQ(target->GetText(), source->GetText());

  // Value-only mode writes the current value alone and reads the first key's value of a full text.
  EXPECT_NE(Write([&](TParWriter& w) { w.WriteFloatValue("x", source.Get()); }, true).find("  x=0.5\r\n"),
            std::string::npos);
  auto valueOnly = CreateAnimatedFloat(Doc.OwnerIntf(), "0", 0, 0, 0);
  // The text holds both keys, yet this mode takes the value of the first one and leaves the target
  // without keys.
  ReadFirst(text, true)->ReadFloatValue(valueOnly.Get());
  EXPECT_EQ(valueOnly->GetText(), "0.5");
}

TEST_F(ParValues, DefaultsAreLeftOutUnlessKeyed) {
  auto value = CreateAnimatedFloat(Doc.OwnerIntf(), "1", 0, 0, 0);
  // A value equal to the default leaves the entry without tokens; the same value 1 against the
  // default 2 is written.
  EXPECT_EQ(Write([&](TParWriter& w) { w.WriteFloatValueDefault("x", value.Get(), 1); }), kEmptyEntry);
  EXPECT_NE(Write([&](TParWriter& w) { w.WriteFloatValueDefault("x", value.Get(), 2); }).find("x=1"),
            std::string::npos);
  // Both keys hold the default 1, but leaving the value out would lose the keys, so it is written
  // in full.
  value->SetText("\"1@#0LL1@#160\"");
  EXPECT_NE(Write([&](TParWriter& w) { w.WriteFloatValueDefault("x", value.Get(), 1); }).find("x=\"1@#0LL1@#160\""),
            std::string::npos);
  // In value-only mode keys are not written, so the plain comparison with the default decides
  // again.
  EXPECT_EQ(Write([&](TParWriter& w) { w.WriteFloatValueDefault("x", value.Get(), 1); }, true), kEmptyEntry);

  TOrdinalValue ordinal(0, 10, 3);
  EXPECT_EQ(Write([&](TParWriter& w) { w.WriteOrdinalValueDefault("n", static_cast<IOrdinalValue*>(&ordinal), 3); }), kEmptyEntry);
  EXPECT_NE(Write([&](TParWriter& w) { w.WriteOrdinalValueDefault("n", static_cast<IOrdinalValue*>(&ordinal), 4); }).find("n=3"),
            std::string::npos);
  auto color = CreateAnimatedColor(Doc.OwnerIntf(), 0xFF000000u, 0);
  EXPECT_EQ(Write([&](TParWriter& w) { w.WriteColorValueDefault("c", color.Get(), 0xFF000000u); }),
            kEmptyEntry);
}

TEST_F(ParValues, ChoiceNamesRoundTripQuotedOnce) {
  const std::vector<std::string> names = {"Mandelbrot set", "Julia set"};
  for (const bool keyed : {false, true}) {
    auto source = CreateAnimatedChoice(Doc.OwnerIntf(), 1, names);
    // The names hold blanks, so the writer must quote the text, but just once. A doubled quote
    // would show up in the search below.
    if (keyed) source->SetText("Julia set@#0NNMandelbrot set@#800");
    const std::string text = Write([&](TParWriter& w) { w.WriteOrdinalValue("kind", source.Get()); });
    EXPECT_EQ(text.find("\"\""), std::string::npos) << text;
    auto target = CreateAnimatedChoice(Doc.OwnerIntf(), 0, names);
    ReadFirst(text)->ReadOrdinalValue(target.Get());
    // The first key names "Julia set", which has index 1 like the unkeyed value, so one
    // expectation fits both rounds.
    EXPECT_EQ(QueryIntf<IOrdinalValue>(target.Get())->GetValue(), 1) << text;
    EXPECT_EQ(target->GetKeyCount(), keyed ? 2 : 0) << text;
    EXPECT_EQ(target->GetText(), source->GetText());
  }
}

TEST_F(ParValues, PlainValues) {
  TOrdinalValue ordinal(-100, 100, -5);
  TFloatValue real;
  // More digits than a double can hold. They survive because the value's text is written, not a
  // number formatted anew.
  real.SetText("3.14159265358979323846");
  TComplexValue complex;
  complex.SetTexts("-1.25", "0.5");
  const std::string text = Write([&](TParWriter& w) {
    w.WriteOrdinalValue("n", static_cast<IOrdinalValue*>(&ordinal));
    w.WriteFloatValue("x", static_cast<IFloatValue*>(&real));
    w.WriteComplexValue("z", static_cast<IComplexValue*>(&complex));
    w.WriteColor("c", 0xFFFFFFFFu);
  });
  // The four tokens fit in one line, in the order of the calls; a complex value joins its two
  // texts with a slash.
  EXPECT_NE(text.find("  n=-5 x=3.14159265358979323846 z=-1.25/0.5 c=4294967295\r\n"), std::string::npos) << text;

  TOrdinalValue ordinal2(-100, 100, 0);
  TFloatValue real2;
  TComplexValue complex2;
  auto color = CreateAnimatedColor(Doc.OwnerIntf(), 0, 0);
  const auto reader = TParReader::CreateFromText(text);
  // Each Read call below converts the current token, so ReadToken must come before it, and the
  // targets must follow the order in which the tokens were written.
  reader->ReadToken();
  reader->ReadOrdinalValue(static_cast<IOrdinalValue*>(&ordinal2));
  reader->ReadToken();
  reader->ReadFloatValue(static_cast<IFloatValue*>(&real2));
  reader->ReadToken();
  reader->ReadComplexValue(static_cast<IComplexValue*>(&complex2));
  reader->ReadToken();
  reader->ReadColorValue(color.Get());
  EXPECT_EQ(ordinal2.GetValue(), -5);
  EXPECT_EQ(real2.GetText(), "3.14159265358979323846");
  EXPECT_EQ(complex2.GetRealText(), "-1.25");
  EXPECT_EQ(complex2.GetImagText(), "0.5");
  EXPECT_EQ(QueryIntf<IColorValue>(color.Get())->GetColor(), 0xFFFFFFFFu);
}

TEST_F(ParValues, RefusedValuesAreTheReadersError) {
  TComplexValue complex;
  TFloatValue real;
  auto animatedColor = CreateAnimatedColor(Doc.OwnerIntf(), 0, 0);
  auto choice = CreateAnimatedChoice(Doc.OwnerIntf(), 0, {"a", "b"});
  struct Case {
    const char* text;
    std::function<void(TParReader&)> read;
  };
  // The refused texts are a complex value without a slash, one whose real part is no number, a
  // word for a float, a colour name, and a choice that is not in the list. The lambdas hold
  // references, so the objects above keep whatever a read did to them.
  const std::vector<Case> cases = {
      {"z=1.5", [&](TParReader& r) { r.ReadComplexValue(static_cast<IComplexValue*>(&complex)); }},
      {"z=a/1", [&](TParReader& r) { r.ReadComplexValue(static_cast<IComplexValue*>(&complex)); }},
      {"x=abc", [&](TParReader& r) { r.ReadFloatValue(static_cast<IFloatValue*>(&real)); }},
      {"c=red", [&](TParReader& r) { r.ReadColorValue(animatedColor.Get()); }},
      {"k=\"c d\"", [&](TParReader& r) { r.ReadOrdinalValue(choice.Get()); }},
  };
  for (const Case& c : cases) {
    const auto reader = ReadFirst(std::string("Default {\r\n  ") + c.text + "\r\n}\r\n");
    EXPECT_THROW(c.read(*reader), EInvalidParFile) << c.text;
  }
  // A refused value must leave its target as it was: both still show the "0" they started with.
  EXPECT_EQ(real.GetText(), "0");
  EXPECT_EQ(complex.GetRealText(), "0");
}

// ---- containers

class TPersistentSample : public TAnimationPersistentContainer {
public:
  using TAnimationPersistentContainer::TAnimationPersistentContainer;
  std::string Caption = "Background";
  int32_t Opacity = 100;

  void SaveToPar(TParWriter& writer) override {
    writer.WriteLabel("sample");
    writer.WriteString("caption", Caption);
    writer.WriteInteger("opacity", Opacity);
  }
  // Tokens are taken by name, so their order does not matter, and unknown names are passed over.
  // Fields change as their tokens arrive, so an error further on leaves the ones already read in
  // place.
  void LoadFromPar(TParReader& reader) override {
    for (;;) {
      const std::string name = reader.ReadToken();
      if (name == "caption") {
        Caption = reader.GetValue();
      } else if (name == "opacity") {
        Opacity = reader.ValueAsInteger();
      } else if (name.empty()) {
        if (reader.GetLabel().empty()) return;
        // An empty name with a label is a new section. One that is not "sample" belongs to another
        // kind of container and ends the loading with EInvalidParFile.
        if (reader.GetLabel() != "sample") reader.Error();
      }
    }
  }
};

TEST(AnimationPersistentContainer, SavesLoadsAndCopies) {
  TPersistentSample a(DummyAnimationController());
  a.Caption = "Sky at night";
  a.Opacity = 40;
  EXPECT_EQ(a.SaveToText("Sample"), "Sample {\r\nsample:\r\n  caption=\"Sky at night\" opacity=40\r\n}\r\n");
  TPersistentSample b(&a);
  // Both fields of b still hold their defaults, "Background" and 100, so the values expected below
  // can come only from the copy.
  b.CopyFrom(a);
  EXPECT_EQ(b.Caption, "Sky at night");
  EXPECT_EQ(b.Opacity, 40);
  EXPECT_THROW(b.LoadFromText("X {\r\nlayer:\r\n}\r\n"), EInvalidParFile);
}

}  // namespace
}  // namespace zv
