/*
 * Checks how entries, named blocks in braces, are found in a text and read as character streams.
 * The scanner tests feed blocks of several sizes through Scan and compare the entries with fixed
 * tables, or on random texts with TReferenceScanner, a plain state machine that reads byte by
 * byte. The stream tests share a fixture that installs RecordingHooks for the length of a test, so
 * tab size and clipboard text come from the test itself. Their Trace helper lists characters with
 * lines and columns, so that a wrong position fails like a wrong character.
 */
#include "foundation/entries/CompEntries.h"

#include <gtest/gtest.h>

#include <random>

#include <string>

#include "foundation/entries/CompEntryCompression.h"
#include "foundation/entries/EntryFileHooks.h"

namespace zv {
namespace {

// Replaces every CR LF of a text by another line end.
std::string WithLineEnds(const std::string& text, const std::string& lineEnd) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      result += lineEnd;
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::vector<TScannedEntry> Scan(const std::string& text, size_t blockSize = 4096) {
  // One scanner takes all the blocks, so a header or line end cut in two must survive from one
  // Feed call to the next.
  TEntryScanner scanner(true);
  for (size_t i = 0; i < text.size(); i += blockSize)
    scanner.Feed(text.data() + i, std::min(blockSize, text.size() - i));
  return scanner.Entries();
}


// The scanner as first built, one byte at a time, kept as the reference of the one that skips to
// the bytes that matter.
class TReferenceScanner {
public:
  // All state lives in fields, so the result does not depend on how a text is divided into calls.
  // The order matters: collect, swallow a line end's second byte, handle line ends, then the other
  // characters.
  void Feed(const char* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      const char c = data[i];
      const int64_t offset = FOffset++;
      // Done before the early exits below, so that byte k of FCollected is the text's byte at
      // FCollectedStart + k. CloseBrace relies on this.
      if (FInEntry) FCollected += c;
      // CR LF and LF CR count as one line end: the first byte names its partner, and the next byte
      // is swallowed if it matches. Two CRs stay two line ends.
      if (FPendingPartner != 0) {
        const bool absorbed = c == FPendingPartner;
        FPendingPartner = 0;
        if (absorbed) {
          FLineStart = offset + 1;
          // Moves the body behind the whole line end. In "A {\r\n" the CR at 3 sets BodyOffset to
          // 4, and the LF at 4 moves it to 5.
          if (FInEntry && FCurrent.BodyOffset == offset) FCurrent.BodyOffset = offset + 1;
          continue;
        }
      }
      const bool afterOpenBrace = FAfterOpenBrace;
      FAfterOpenBrace = false;
      if (c == '\r' || c == '\n') {
        if (afterOpenBrace) {
          FCurrent.BodyOffset = offset + 1;
          FCurrent.StartLine = FLineCount + 1;
          FCurrent.StartColumn = 0;
        }
        // A line end closes a comment, but closes a string only without a backslash before it.
        // Otherwise state 3 goes on, and braces in the next line still count as text.
        if (FState == 2 || (FState == 3 && !FEscape)) FState = 1;
        FEscape = false;
        ++FLineCount;
        FPendingPartner = c == '\r' ? '\n' : '\r';
        FLineStart = offset + 1;
        FLine.clear();
        continue;
      }
      // Bounds the text kept for a header. FLineStart moves along, so offsets stay right: after
      // 10000 characters and a blank, a name is character 1810 of the part begun at 8192, and 8192
      // + 1810 - 1 = 10001.
      if (FLine.size() >= 4096) {
        FLine.clear();
        FLineStart = offset;
      }
      FLine += c;
      if (c == '"' && (FState == 1 || FState == 3)) FState = FState == 1 ? 3 : 1;
      if (c == ';' && FState == 1) FState = 2;
      if (c == '{' && (FState == 0 || FState == 1)) OpenBrace(offset);
      if (c == '}' && FState == 1) CloseBrace(offset);
      // Blanks and tabs leave the flag alone, so a backslash with nothing but blanks behind it
      // still continues the line.
      if (c == '\\')
        FEscape = true;
      else if (c != ' ' && c != '\t')
        FEscape = false;
    }
  }
  std::vector<TScannedEntry> Entries;

private:
  // If the line is no header, nothing changes and a body simply goes on. If it is one, FCurrent is
  // overwritten, so an entry still open is dropped without reaching Entries.
  void OpenBrace(int64_t offset) {
    std::string name, parenthesized;
    int nameStart = 0;
    const int kind = ParseEntryHeader(FLine, name, nameStart, parenthesized);
    if (kind == ekNone) return;
    FInEntry = true;
    FState = 1;
    FCurrent = TScannedEntry{};
    FCurrent.Name = name;
    FCurrent.ParenthesizedText = parenthesized;
    FCurrent.IsClass = kind == ekClass;
    // nameStart counts from 1: "} Next {" in a line starting at offset 20 has nameStart 3 and so
    // HeaderOffset 22.
    FCurrent.HeaderOffset = FLineStart + nameStart - 1;
    FCurrent.BodyOffset = offset + 1;
    FCurrent.StartLine = FLineCount;
    FCurrent.StartColumn = static_cast<int32_t>(offset + 1 - FLineStart);
    FAfterOpenBrace = true;
    FCollected.clear();
    FCollectedStart = offset + 1;
  }
  void CloseBrace(int64_t offset) {
    // The length leaves out the closing brace. BodyOffset lies 0, 1 or 2 bytes behind
    // FCollectedStart, depending on the line end skipped after the open brace.
    FCurrent.StoredLength = offset - FCurrent.BodyOffset;
    FCurrent.Body = FCollected.substr(static_cast<size_t>(FCurrent.BodyOffset - FCollectedStart),
                                      static_cast<size_t>(FCurrent.StoredLength));
    Entries.push_back(FCurrent);
    FCollected.clear();
    FInEntry = false;
    // FLine is not cleared, so a header may follow on the line of the closing brace;
    // ParseEntryHeader then gets a text like "} Next {".
    FState = 0;
  }

  int64_t FOffset = 0;
  int FState = 0;  // outside, body, comment, string
  int32_t FLineCount = 0;
  int64_t FLineStart = 0;
  std::string FLine;
  char FPendingPartner = 0;
  bool FEscape = false;
  bool FAfterOpenBrace = false;
  bool FInEntry = false;
  TScannedEntry FCurrent;
  std::string FCollected;
  int64_t FCollectedStart = 0;
};

// One string per entry lets two results be compared as lists. NameOffset and ParenthesizedOffset
// are left out because TReferenceScanner does not set them; the random test checks them against
// the text.
std::string Describe(const TScannedEntry& e) {
  return e.Name + "|" + e.ParenthesizedText + "|" + std::to_string(e.IsClass) + "|" + std::to_string(e.HeaderOffset) +
         "|" + std::to_string(e.BodyOffset) + "|" + std::to_string(e.StoredLength) + "|" +
         std::to_string(e.StartLine) + ":" + std::to_string(e.StartColumn) + "|" + e.Body;
}

// ---- header helpers

TEST(EntryHeader, KindNameAndParenthesizedText) {
  struct Case {
    std::string line;
    int kind;
    std::string name;
    // Counts from 1. For a class it is 1 even after leading blanks; for the other headers it is
    // where the name starts.
    int nameStart;
    std::string parenthesized;
  };
  // The name is the last word before the brace or the parenthesized text, and a parenthesis never
  // closed stays part of it. Rows with NULs pass their length, since the literal would otherwise
  // end at the first NUL: 2 NULs, 6 letters, a blank and the brace make 10.
  const Case cases[] = {
      {"class Foo(Bar) {", ekClass, "Foo", 1, "Bar"},
      {"  CLASS  Foo ( Bar baz ) {", ekClass, "Foo", 1, "Bar baz"},
      {"comment {", ekComment, "comment", 1, ""},
      {"  Comment{", ekComment, "Comment", 3, ""},
      {"(x) {", ekNone, "", 0, ""},
      {"a b c {", ekPlain, "c", 5, ""},
      {"Mandel\t{", ekPlain, "Mandel", 1, ""},
      {"} Next {", ekPlain, "Next", 3, ""},
      {"x}Name(p) {", ekPlain, "Name", 3, "p"},
      {"   {", ekNone, "", 0, ""},
      {"Foo(bar {", ekPlain, "Foo(bar", 1, ""},
      {"Foo) {", ekNone, "", 0, ""},
      // Control characters (a damaged file's NULs) end a name like blanks.
      {std::string("\0\0Mandel {", 10), ekPlain, "Mandel", 3, ""},
      {std::string("class\0Foo {", 11), ekClass, "Foo", 1, ""},
      {"\x01\x1f" "Name\x7f(p) {", ekPlain, "Name\x7f", 3, "p"},
  };
  for (const Case& c : cases) {
    std::string name;
    std::string parenthesized;
    int nameStart = -1;
    EXPECT_EQ(ParseEntryHeader(c.line, name, nameStart, parenthesized), c.kind) << c.line;
    if (c.kind == ekNone) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(nameStart, c.nameStart) << c.line;
    EXPECT_EQ(parenthesized, c.parenthesized) << c.line;
  }
}

// References split at the last colon, so a path may hold colons itself. Without a colon the file
// must come back empty although the variable still holds the earlier path, and joining an empty
// file adds no colon.
TEST(EntryHeader, FormatsHeadersAndReferences) {
  EXPECT_EQ(FormatEntryHeader("Foo", "", false), "Foo {\r\n");
  EXPECT_EQ(FormatEntryHeader("Foo", "Base", true), "class Foo(Base) {\r\n");
  std::string file;
  std::string entry;
  SplitEntryReference("dir/a:b.zfm:Entry", file, entry);
  EXPECT_EQ(file, "dir/a:b.zfm");
  EXPECT_EQ(entry, "Entry");
  SplitEntryReference("Entry", file, entry);
  EXPECT_EQ(file, "");
  EXPECT_EQ(entry, "Entry");
  EXPECT_EQ(JoinEntryReference("", "E"), "E");
  EXPECT_EQ(JoinEntryReference("f.zfm", "E"), "f.zfm:E");
  EXPECT_EQ(UnderscoresToBlanks("My_Nice_One"), "My Nice One");
  EXPECT_TRUE(IsCommentEntryName("cOmMeNt"));
  EXPECT_FALSE(IsCommentEntryName("comments"));
  EXPECT_FALSE(IsClassLibraryType(nullptr));
}

// Blanks and punctuation are dropped and the letter behind them becomes a capital, while an
// underscore stays. If nothing is left, the result is "Default".
TEST(EntryHeader, TitleToIdentifier) {
  EXPECT_EQ(TitleToIdentifier("My (new) fractal"), "MyNewFractal");
  EXPECT_EQ(TitleToIdentifier(" \t  "), "Default");
  EXPECT_EQ(TitleToIdentifier("a:b;c{d}e"), "aBCDE");
  EXPECT_EQ(TitleToIdentifier("already_fine"), "already_fine");
}

// ---- scanner

const std::string SampleText =
    "Preamble without braces\r\n"              // line 0
    "\r\n"                                      // 1
    "Alpha {\r\n"                               // 2
    "  a = \"}\" ; } and { in a comment\r\n"    // 3
    "  s = \"open string\r\n"                   // 4: a line end ends the string
    "  b = 1\r\n"                               // 5
    "}\r\n"                                     // 6
    "class Beta(Gamma) {\r\n"                   // 7
    "  x = \"{ continued \\  \r\n"              // 8: "\" carries the string on
    "  } still string\"\r\n"                    // 9
    "}\r\n"                                     // 10
    "COMMENT {\r\n"                             // 11
    "  remarks\r\n"                             // 12
    "}\r\n"                                     // 13
    "Delta { inline body }\r\n"                 // 14
    "Unfinished {\r\n"                          // 15
    "  no closing brace\r\n";

TEST(EntryScanner, FindsEntriesWithEveryKindOfLineEnd) {
  // The kind of line end shifts offsets but not lines and columns. The table therefore holds lines
  // and columns, and offsets are checked by finding the header text at them.
  for (const std::string lineEnd : {"\r\n", "\n", "\r", "\n\r"}) {
    const std::string text = WithLineEnds(SampleText, lineEnd);
    // Small blocks move header lines and line-end pairs across block boundaries.
    for (size_t blockSize : {size_t{4096}, size_t{1}, size_t{5}}) {
      const auto entries = Scan(text, blockSize);
      // "Unfinished" never closes and is not reported. A wrong count must stop the test, because
      // the loop below indexes a table of four.
      ASSERT_EQ(entries.size(), 4u) << "line end " << lineEnd.size() << " block " << blockSize;
      struct Expected {
        std::string name;
        bool isClass;
        std::string parenthesized;
        int32_t line;
        int32_t column;
        std::string headerText;
      };
      const Expected expected[] = {
          {"Alpha", false, "", 3, 0, "Alpha {"},
          {"Beta", true, "Gamma", 8, 0, "class Beta"},
          {"COMMENT", false, "", 12, 0, "COMMENT {"},
          {"Delta", false, "", 14, 7, "Delta {"},
      };
      for (size_t i = 0; i < entries.size(); ++i) {
        const TScannedEntry& e = entries[i];
        EXPECT_EQ(e.Name, expected[i].name);
        EXPECT_EQ(e.IsClass, expected[i].isClass);
        EXPECT_EQ(e.ParenthesizedText, expected[i].parenthesized);
        EXPECT_EQ(e.StartLine, expected[i].line) << e.Name << " line end " << lineEnd.size();
        EXPECT_EQ(e.StartColumn, expected[i].column) << e.Name;
        EXPECT_EQ(text.substr(static_cast<size_t>(e.HeaderOffset), expected[i].headerText.size()),
                  expected[i].headerText);
        EXPECT_EQ(e.Body, text.substr(static_cast<size_t>(e.BodyOffset), static_cast<size_t>(e.StoredLength)));
      }
      EXPECT_EQ(entries[3].Body, " inline body ");
      EXPECT_EQ(entries[2].Body, WithLineEnds("  remarks\r\n", lineEnd));
      EXPECT_EQ(entries[0].Body.substr(0, 2), "  ");
    }
  }
}

TEST(EntryScanner, FindsWhatTheByteByByteScannerFinds) {
  // Texts made of the bytes that move the scanner, with words that make headers, fed in blocks of
  // every size, also through a collection with and without bodies.
  std::mt19937 random(108);
  const std::vector<std::string> pieces = {"a", "b", " ", "\t", "\r", "\n", "\r\n", "\"", ";", "{", "}", "\\", "(",
                                           ")", "class ", "comment", "Name ", " {\r\n", "x = \"s\" \\ \r\n"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, 600)(random);
    for (int i = 0; i < count; ++i) {
      text += pieces[random() % pieces.size()];
      // About one piece in 300 is followed by a run of up to 8999 equal characters, which can
      // exceed the 4096 the reference keeps of a line.
      if (random() % 300 == 0) text += std::string(random() % 9000, random() % 2 ? 'x' : ' ');
    }
    TReferenceScanner reference;
    reference.Feed(text.data(), text.size());
    std::vector<std::string> expected;
    for (const TScannedEntry& e : reference.Entries) expected.push_back(Describe(e));
    for (const size_t blockSize : {size_t{1}, size_t{3}, size_t{17}, size_t{4096}, text.size() + 1}) {
      std::vector<std::string> found;
      for (const TScannedEntry& e : Scan(text, blockSize)) {
        found.push_back(Describe(e));
        // Name and parenthesized text are where the offsets say: a collection reads them there.
        ASSERT_EQ(text.substr(static_cast<size_t>(e.NameOffset), e.Name.size()), e.Name) << "round " << round;
        ASSERT_EQ(text.substr(static_cast<size_t>(e.ParenthesizedOffset), e.ParenthesizedText.size()), e.ParenthesizedText)
            << "round " << round;
      }
      ASSERT_EQ(found, expected) << "round " << round << ", blocks of " << blockSize;
    }
    for (const bool bodies : {false, true}) {
      auto reader = TEntryReader::CreateFromText(text, bodies);
      ASSERT_EQ(reader->Count(), static_cast<int>(reference.Entries.size())) << "round " << round;
      for (int i = 0; i < reader->Count(); ++i) {
        TEntryData& entry = *reader->GetEntry(i);
        const TScannedEntry& e = reference.Entries[static_cast<size_t>(i)];
        EXPECT_EQ(entry.GetName(), e.Name);
        EXPECT_EQ(entry.GetParenthesizedText(), e.ParenthesizedText);
        EXPECT_EQ(entry.IsClass(), e.IsClass);
        EXPECT_EQ(entry.GetHeaderOffset(), e.HeaderOffset);
        EXPECT_EQ(entry.GetBody(), e.Body) << "round " << round << ", entry " << i;
      }
    }
  }
}

TEST(EntryScanner, OpenBraceOnAHeaderLineInsideABodyStartsANewEntry) {
  const auto entries = Scan("First {\r\n  a = 1\r\n  Second {\r\n  b = 2\r\n}\r\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "Second");
  EXPECT_EQ(entries[0].StartLine, 3);
}

TEST(EntryScanner, EmptyBodiesAndLongLines) {
  auto entries = Scan("A {}\r\nB {\r\n}\r\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StoredLength, 0);
  EXPECT_EQ(entries[1].StoredLength, 0);
  EXPECT_EQ(entries[1].StartLine, 2);
  // A header after a line longer than a block is still found.
  entries = Scan(std::string(10000, 'x') + " Long {\r\nbody\r\n}\r\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "Long");
  EXPECT_EQ(entries[0].HeaderOffset, 10001);
}

// ---- entry stream

class RecordingHooks : public TEntryFileHooks {
public:
  int TabSize = 2;
  std::string Clipboard;
  int GetTabSize() override { return TabSize; }
  std::string GetClipboardText() override { return Clipboard; }
};

class EntryStreamTest : public ::testing::Test {
protected:
  // The hooks object is a member of the fixture, so TearDown must take it out before the fixture
  // is destroyed.
  void SetUp() override { InstallEntryFileHooks(&hooks); }
  void TearDown() override { InstallEntryFileHooks(nullptr); }

  // The characters with their lines and columns as "c@line:column" items.
  static std::string Trace(TEntryStream& stream) {
    std::string trace;
    for (stream.Reset(); !stream.AtEnd(); stream.Next()) {
      trace += stream.CurrentChar();
      trace += "@" + std::to_string(stream.GetLine()) + ":" + std::to_string(stream.GetColumn()) + " ";
    }
    return trace;
  }
  static std::string Chars(TEntryStream& stream) {
    std::string chars;
    for (stream.Reset(); !stream.AtEnd(); stream.Next()) chars += stream.CurrentChar();
    return chars;
  }

  RecordingHooks hooks;
};

TEST_F(EntryStreamTest, TabsSpanTheTabSize) {
  auto stream = TEntryStream::CreateFromBuffer("\tx", 2);
  // Set after the stream was made, so the size must be asked for while reading. A tab is reported
  // at the last column it covers: size 4 gives column 3, and "x" follows at 4.
  hooks.TabSize = 4;
  EXPECT_EQ(Trace(*stream), "\t@0:3 x@0:4 ");
  hooks.TabSize = 1;
  EXPECT_EQ(Trace(*stream), "\t@0:0 x@0:1 ");
}

TEST_F(EntryStreamTest, LineEndsAndContinuations) {
  struct Case {
    std::string body;
    std::string trace;
  };
  // A line end reads as one blank placed at column 0 of the next line, where the first character
  // there stands too. A backslash with at most blanks before the line end joins the lines: all of
  // it and the next indent vanish, but the indent still counts, so "b" stands at 1:2.
  const Case cases[] = {
      {"a\r\nb", "a@0:0  @1:0 b@1:0 "},
      {"a\r\rb", "a@0:0  @1:0  @2:0 b@2:0 "},
      {"a\nb", "a@0:0  @1:0 b@1:0 "},
      {"a\n\rb", "a@0:0  @1:0 b@1:0 "},
      {"a\\  \r\n  b", "a@0:0 b@1:2 "},
      {"a\\\n  b", "a@0:0 b@1:2 "},
      {"a\\ b", "a@0:0 \\@0:1  @0:2 b@0:3 "},
      {"\\\r\n\r\nz", " @2:0 z@2:0 "},
  };
  for (const Case& c : cases) {
    auto stream = TEntryStream::CreateFromBuffer(c.body.data(), static_cast<int64_t>(c.body.size()));
    EXPECT_EQ(Trace(*stream), c.trace) << c.body;
  }
}

TEST_F(EntryStreamTest, StartsAtTheBodysPositionInTheFile) {
  auto stream = TEntryStream::CreateFromText("; intro\r\n\r\nFoo(p) {  x\r\n  y\r\n}\r\n");
  EXPECT_EQ(stream->GetEntryName(), "Foo");
  EXPECT_EQ(stream->GetParenthesizedText(), "p");
  EXPECT_EQ(Trace(*stream), " @2:8  @2:9 x@2:10  @3:0  @3:0  @3:1 y@3:2 ");
}

TEST_F(EntryStreamTest, CompressedEntryIsReadDecoded) {
  std::string body = "; note\r\nz = 1\r\n";
  TEntryCompressor::Compress(body);
  auto stream = TEntryStream::CreateFromText("Packed {\r\n" + body + "}\r\n");
  EXPECT_EQ(stream->GetBody(), "; note\r\nz = 1\r\n");
}

TEST_F(EntryStreamTest, StreamReadsFollowTheCharacterPosition) {
  // However it was made, the stream reads its body from where the characters stand.
  const std::string body = "ab\r\ncd";
  const std::unique_ptr<TEntryStream> made[] = {
      TEntryStream::CreateFromText("E {\r\n" + body + "}\r\n"),
      TEntryStream::CreateFromBuffer(body.data(), static_cast<int64_t>(body.size())),
  };
  for (const auto& stream : made) {
    EXPECT_EQ(stream->GetPosition(), 0);
    char buffer[16] = {};
    EXPECT_EQ(stream->Read(buffer, sizeof buffer), static_cast<int64_t>(body.size()));
    EXPECT_EQ(std::string(buffer, body.size()), body);
    EXPECT_TRUE(stream->AtEnd());
    stream->Reset();
    // Leads to "c" at offset 4, behind "ab" and the line end; reading one byte from there moves
    // the characters on to 5.
    stream->NextLine();
    EXPECT_EQ(stream->CurrentChar(), 'c');
    EXPECT_EQ(stream->GetPosition(), stream->GetOffset());
    EXPECT_EQ(stream->Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'c');
    EXPECT_EQ(stream->GetOffset(), 5);
  }
}

TEST_F(EntryStreamTest, NoEntryIsAnError) {
  try {
    // "(x) {" has no name before its parenthesis, so it is no header and the text holds no entry.
    TEntryStream::CreateFromText("just text\r\n(x) {\r\n}\r\n");
    FAIL() << "expected EEntryError";
  } catch (const EEntryError& error) {
    EXPECT_EQ(error.Message(), "No entries available on stream");
  }
  hooks.Clipboard = "Clip {\r\nq\r\n}";
  EXPECT_EQ(TEntryStream::CreateFromClipboard()->GetBody(), "q\r\n");
}

TEST_F(EntryStreamTest, PositionsNextLineAndSeek) {
  const std::string body = "ab\r\ncd\r\nef";
  auto stream = TEntryStream::CreateFromBuffer(body.data(), static_cast<int64_t>(body.size()));
  stream->Next();
  stream->PushPosition();
  stream->NextLine();
  EXPECT_EQ(stream->CurrentChar(), 'c');
  EXPECT_EQ(stream->GetLine(), 1);
  EXPECT_TRUE(!stream->AtLineEnd());
  stream->Next();
  // True on "d", the last character of the line, before the line end itself is reached.
  EXPECT_TRUE(stream->AtLineEnd());
  stream->PopPosition();
  EXPECT_EQ(stream->CurrentChar(), 'b');
  stream->PopPosition();  // an empty stack does nothing
  EXPECT_EQ(stream->CurrentChar(), 'b');
  stream->Seek(8, TSeekOrigin::soBeginning);  // lands on the line end before "e", which reads as a blank
  EXPECT_EQ(stream->CurrentChar(), ' ');
  EXPECT_EQ(stream->GetLine(), 2);
  stream->Next();
  EXPECT_EQ(stream->CurrentChar(), 'e');
  stream->Seek(1, TSeekOrigin::soBeginning);  // behind: steps again from the start
  EXPECT_EQ(stream->CurrentChar(), 'b');
  EXPECT_EQ(stream->GetColumn(), 1);
  char buffer[4] = {};
  stream->Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(stream->Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(stream->GetOffset(), 2);
}

TEST_F(EntryStreamTest, LeadingComment) {
  // Comment lines lose their indent, semicolon and the blanks behind it, and are joined with CR LF
  // whatever ended them. The continued line becomes "third x", and the first line that is no
  // comment stops the reading.
  const std::string body = "  ; first line\r\n;second\n\t;  third \\\r\n x\r\nz = 1 ; not this\r\n";
  auto stream = TEntryStream::CreateFromBuffer(body.data(), static_cast<int64_t>(body.size()));
  stream->Next();
  EXPECT_EQ(stream->GetLeadingComment(), "first line\r\nsecond\r\nthird x");
  EXPECT_EQ(stream->GetOffset(), 1);  // the position is kept
  auto none = TEntryStream::CreateFromBuffer("x ; y", 5);
  EXPECT_EQ(none->GetLeadingComment(), "");
}

}  // namespace
}  // namespace zv
