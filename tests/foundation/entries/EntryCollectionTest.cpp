// The entry collections: lookups of settings and the editing operations on text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

#include <sys/stat.h>

#include "foundation/entries/CompEntries.h"
#include "foundation/GenUtils.h"
#include "platform/AsciiText.h"
#include "tests/support/TestSupport.h"

namespace zv {
namespace {

// Loads bodies at once unless told otherwise. Tests that pass false start from an index of the
// headers alone, so they also cover the loading of a body on first use.
std::unique_ptr<TEntryReader> Read(const std::string& text, bool loadBodies = true) {
  return TEntryReader::CreateFromText(text, loadBodies);
}

// The text a reader holds now.
std::string TextOf(TEntryCollection& collection) {
  TStream& stream = collection.OpenStream(esmRead);
  std::string text(static_cast<size_t>(stream.GetSize()), '\0');
  stream.ReadBuffer(text.data(), stream.GetSize());
  collection.CloseStream(false);
  return text;
}

// The setting look-up as first built, one position at a time, kept as the reference of the one
// that skips to the positions that can matter.
bool ReferenceFindSetting(const std::string& body, const std::string& name, const std::string& key,
                          const std::vector<std::string>& sections, std::string& value, std::vector<std::string>* list) {
  auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
  auto skipBlanks = [&](size_t from) {
    while (from < body.size() && (body[from] == ' ' || body[from] == '\t')) ++from;
    return from;
  };
  // Finds the next colon outside a comment. The scan starts as if outside a comment, so callers
  // must pass a position that isn't within one. Quotes are not tracked: a semicolon inside a
  // quoted value also hides the rest of its line, so in "; fractal: x" followed by "default:" on
  // the next line, the colon after "default" is the one returned.
  auto nextColon = [&](size_t from) {
    bool comment = false;
    for (size_t i = from; i < body.size(); ++i) {
      if (comment) {
        if (isLineEnd(body[i])) comment = false;
      } else if (body[i] == ';') {
        comment = true;
      } else if (body[i] == ':') {
        return i;
      }
    }
    return std::string::npos;
  };
  auto readValue = [&](size_t from) {
    std::string result;
    size_t j = skipBlanks(from);
    if (j < body.size() && body[j] == '"') ++j;
    for (;;) {
      size_t lineEnd = j;
      while (lineEnd < body.size() && !isLineEnd(body[lineEnd])) ++lineEnd;
      const std::string text = body.substr(j, lineEnd - j);
      size_t end = text.size();
      while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
      // A line continues only if it holds no quote, its last non-blank character is a backslash
      // and a line end follows. A backslash that ends the body is therefore kept as part of the
      // value.
      if (text.find('"') == std::string::npos && end > 0 && text[end - 1] == '\\' && lineEnd < body.size()) {
        result += text.substr(0, end - 1);
        size_t next = lineEnd + 1;
        // Two different line-end characters in a row count as one break, so CR LF is stepped over
        // whole. Two equal ones are two breaks, and the empty line between them ends the value.
        if (next < body.size() && isLineEnd(body[next]) && body[next] != body[lineEnd]) ++next;
        j = skipBlanks(next);
        continue;
      }
      return result + text.substr(0, text.find('"'));
    }
  };
  const size_t n = body.size();
  // Both results are cleared before the search, so a failed look-up leaves no value from an
  // earlier call.
  value.clear();
  if (list) list->clear();
  bool found = false;
  size_t colon = nextColon(0);
  while (colon != std::string::npos) {
    // The label is the run of letters directly before the colon. In "init2:" or "default :" that
    // run is empty, which is what the section name "" matches.
    size_t labelStart = colon;
    while (labelStart > 0 && std::isalpha(static_cast<unsigned char>(body[labelStart - 1]))) --labelStart;
    const std::string label = body.substr(labelStart, colon - labelStart);
    // The sections act as a set. Their order in the list gives no priority; the place in the text
    // decides which setting is found first.
    if (std::none_of(sections.begin(), sections.end(), [&](const std::string& s) { return SameTextAscii(s, label); })) {
      colon = nextColon(colon + 1);
      continue;
    }
    bool comment = false;
    size_t i = colon + 1;
    // Scans one section up to the next colon outside a comment, wherever that colon stands, even
    // inside a value. Values are searched for the key too, since the scan resumes right after a
    // key and not after its value.
    for (; i < n; ++i) {
      const char c = body[i];
      if (comment) {
        if (isLineEnd(c)) comment = false;
        continue;
      }
      if (c == ';') {
        comment = true;
        continue;
      }
      // Only the first character of a possible key is tested for a colon. A key such as "x:" can
      // therefore match across one, and the section then goes on past it.
      if (c == ':') break;
      // A key needs at least one more character for its equals sign. In "default:title" the key
      // would start at 8 and end at 13, the length of the body, so the search stops. Later
      // positions have even less room, which is why this leaves the whole function and not just
      // the section.
      if (i + key.size() >= n) return found;
      if (!SameTextAscii(body.substr(i, key.size()), key)) continue;
      const size_t afterKey = skipBlanks(i + key.size());
      if (afterKey >= n || body[afterKey] != '=') {
        // Moves to the last character of the key; the loop's own step then goes past it. Matches
        // that overlap this one are not tried.
        i += key.size() - 1;
        continue;
      }
      value = readValue(afterKey + 1);
      // An empty value still counts as found, but reads as the entry's name.
      if (value.empty()) value = name;
      found = true;
      // Without a list the first hit ends the search. With one, the search covers every matching
      // section, and value ends up as the last item added.
      if (!list) return true;
      list->push_back(value);
      i += key.size() - 1;
    }
    // The colon that ended this section is examined next as the end of a new label, so no section
    // is passed over.
    colon = i < n ? i : std::string::npos;
  }
  return found;
}

TEST(EntryData, SettingsAreFoundWhereTheReferenceFindsThem) {
  // The fixed seed repeats the same bodies from run to run with the same standard library, so the
  // round number in a failure message is enough to find the case again.
  std::mt19937 random(1108);
  // The pieces are fragments of syntax, so that random joins often form keys, labels, comments,
  // continued lines and all three kinds of line end. Some keys below overlap them on purpose: "t"
  // lies within "title", and "x:" arises when "x" is followed by ":".
  const std::vector<std::string> pieces = {"title", "TiTle", "t", "=", " = ", " ", "\t", "\"", "\\", "\r\n", "\n",
                                           "\r", ";", ":", "default", "Fractal", "x", "e", "entry", "rating:"};
  const std::vector<std::string> keys = {"TITLE", "t", "ENTRY", "rating", "x:"};
  const std::vector<std::vector<std::string>> sectionLists = {{"DEFAULT"}, {"FRACTAL", "DEFAULT"}, {"RATING"}, {""}};
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    const int count = std::uniform_int_distribution<int>(0, 60)(random);
    for (int i = 0; i < count; ++i) body += pieces[random() % pieces.size()];
    auto reader = Read("E {" + body + "}", true);
    // The comparison means something only if both look-ups search the same text, so a round whose
    // body does not come back unchanged is skipped.
    if (reader->Count() != 1 || reader->GetEntry(0)->GetBody() != body) continue;  // braces of its own
    TEntryData& entry = *reader->GetEntry(0);
    const std::string& key = keys[random() % keys.size()];
    const std::vector<std::string>& sections = sectionLists[random() % sectionLists.size()];
    // Runs both modes on the same body: stopping at the first hit, and collecting all of them.
    for (const bool all : {false, true}) {
      std::string value, expectedValue;
      std::vector<std::string> values, expectedValues;
      const bool found = entry.FindSetting(key, sections, value, all ? &values : nullptr);
      const bool expected = ReferenceFindSetting(body, "E", key, sections, expectedValue, all ? &expectedValues : nullptr);
      ASSERT_EQ(found, expected) << "round " << round << ", key " << key << ": " << body;
      EXPECT_EQ(value, expectedValue) << "round " << round << ", key " << key << ": " << body;
      EXPECT_EQ(values, expectedValues) << "round " << round << ", key " << key << ": " << body;
    }
  }
}

TEST(EntryData, SettingLookups) {
  auto reader = Read(
      "Mandel {\r\n"
      "; The classic one\r\n"
      ";   by me\r\n"
      "\r\n"
      "  ; indented\r\n"
      "init:\r\n"
      "  title = \"not here\"\r\n"
      "default:\r\n"
      "  ; title=\"in a comment\"\r\n"
      "  title = \"Classic \\\r\n"
      "     Mandelbrot\" ; trailing\r\n"
      "  rating = notrecommended\r\n"
      "fractal:\r\n"
      "  author=\"\"\r\n"
      "  credits=\"Someone;1/2/2003\"\r\n"
      "formula:\r\n"
      "  filename=\"Std.zfm\" entry=\"Julia\"\r\n"
      "inside:\r\n"
      "  filename=\"Col.zcl\"\r\n"
      "  entry=\"Basin\"\r\n"
      "}\r\n");
  TEntryData& e = *reader->GetEntry(0);
  EXPECT_EQ(e.GetTitle(), "Classic Mandelbrot");
  EXPECT_TRUE(e.HasTitle());
  EXPECT_EQ(e.GetRating(), 2);
  EXPECT_EQ(e.GetAuthor(), "Mandel");  // an empty author reads as the entry's name
  // The description is made of the comment lines that open the body, without semicolons and
  // surrounding blanks. The empty line between them neither ends it nor appears in it, and the
  // later comment under "default:" is not part of it.
  EXPECT_EQ(e.GetDescription(), "The classic one\r\nby me\r\nindented");
  EXPECT_TRUE(e.ReferencesEntry("julia"));
  EXPECT_TRUE(e.ReferencesEntry("BASIN"));
  EXPECT_FALSE(e.ReferencesEntry("Spider"));
  EXPECT_TRUE(e.ReferencesEntry(""));
  EXPECT_TRUE(e.ReferencesFile("col.zcl"));
  std::string value;
  std::vector<std::string> values;
  // The hits come in text order from both sections, and section names match in any case.
  EXPECT_TRUE(e.FindSetting("filename", {"formula", "INSIDE"}, value, &values));
  EXPECT_EQ(values, (std::vector<std::string>{"Std.zfm", "Col.zcl"}));
  EXPECT_FALSE(e.FindSetting("nothing", {"default"}, value));
  EXPECT_EQ(value, "");
}

TEST(EntryData, SettingEdgeCases) {
  struct Case {
    std::string body;
    std::string title;
    bool hasTitle;
  };
  // A title of "E" can mean an empty setting or none at all; only hasTitle tells the two apart.
  const Case cases[] = {
      {"default:\r\n  subtitle=\"Sub\"\r\n", "Sub", true},        // no word boundary is needed
      {"default:\r\n  title=\"\"\r\n", "E", true},                 // empty value: the entry's name
      {"default:\r\n  title", "E", false},                         // key at the very end
      {"default:\r\n  title=\"x\"", "x", true},
      {"gradient:\n  title=\"Lf lines \\\n  joined\"\n", "Lf lines joined", true},
      {"nothing here", "E", false},
      {"default: title = plain text\r\n", "plain text", true},
  };
  for (const Case& c : cases) {
    auto reader = Read("E {\r\n" + c.body + "\r\n}\r\n");
    ASSERT_EQ(reader->Count(), 1) << c.body;
    EXPECT_EQ(reader->GetEntry(0)->GetTitle(), c.title) << c.body;
    EXPECT_EQ(reader->GetEntry(0)->HasTitle(), c.hasTitle) << c.body;
  }
  // The loop above puts a line break after each body. Here the brace follows the key directly, so
  // the key is the very last text of the body.
  auto keyAtEnd = Read("E {default:title}");
  EXPECT_EQ(keyAtEnd->GetEntry(0)->GetTitle(), "E");
}

TEST(EntryData, DatesFromCreditsOrCreated) {
  struct Case {
    std::string fractalSection;
    double date;
  };
  // Dates in credits are month first: 1/2/2003 is January 2. A date that is impossible, or whose
  // month name is shortened, gives 0 instead of an error.
  const Case cases[] = {
      {"credits=\"Someone;1/2/2003;edited\"", EncodeDate(2003, 1, 2)},
      {"credits=\"Someone; 12/31/1999 \"", EncodeDate(1999, 12, 31)},
      {"created=\"July 4, 2008\"", EncodeDate(2008, 7, 4)},
      {"credits=\"Someone\" created=\"July 4, 2008\"", 0},  // credits win, and name no date
      {"credits=\"Someone;13/45/2003\"", 0},
      {"created=\"Jul 4, 2008\"", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    auto reader = Read("E {\r\nfractal:\r\n  " + c.fractalSection + "\r\n}\r\n");
    EXPECT_EQ(reader->GetEntry(0)->GetDate(), c.date) << c.fractalSection;
  }
}

TEST(EntryCollection, IndexLookups) {
  auto reader = Read("Foo {\r\n}\r\nclass Bar {\r\n}\r\nfoo1 {\r\ndefault: title=\"Nice One\"\r\n}\r\n", false);
  EXPECT_EQ(reader->IndexOf("FOO"), 0);
  EXPECT_EQ(reader->IndexOf("baz"), -1);
  EXPECT_EQ(reader->IndexOfEntry("bar", true), 1);
  EXPECT_EQ(reader->IndexOfEntry("bar", false), -1);
  EXPECT_EQ(reader->IndexOfTitle("nice one"), 2);  // bodies load on demand
  // Names are compared without regard to case, so "foo1" already takes "Foo1" and the next free
  // number is 2.
  EXPECT_EQ(reader->MakeUniqueName("Foo"), "Foo2");
  EXPECT_EQ(reader->MakeUniqueName("New"), "New");
  EXPECT_THROW(reader->GetEntry(3), EEntryError);
}

TEST(EntryCollection, NamesSharedByEntries) {
  // IndexOf finds the first entry of a name, of any kind; a class name means its last class entry.
  auto reader = Read("Foo {\r\n}\r\nclass Bar {\r\n}\r\nfoo1 {\r\n}\r\nclass foo {\r\n}\r\nclass BAR {\r\n}\r\n", false);
  EXPECT_EQ(reader->IndexOf("foo"), 0);
  // A class "foo" exists at 3, but IndexOfEntry judges only the first entry of that name, and the
  // one at 0 is not a class.
  EXPECT_EQ(reader->IndexOfEntry("foo", true), -1);
  EXPECT_EQ(reader->IndexOf("bar"), 1);
  EXPECT_EQ(reader->LastIndexOfClass("bar"), 4);
  EXPECT_EQ(reader->LastIndexOfClass("FOO"), 3);
  EXPECT_EQ(reader->LastIndexOfClass("foo1"), -1);
  EXPECT_EQ(reader->LastIndexOfClass("baz"), -1);
}

TEST(EntryCollection, ManyEntriesKeepTheirNamesTitlesAndPlaces) {
  // More entries than one chunk holds, names that differ in case only, class entries, parenthesized
  // texts, and titles of one line, of joined lines and of none; with and without bodies.
  std::string text;
  constexpr int count = 700;
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    // The remainders mix the features independently. Entry 5, for example, is no class, has the
    // header "Entry_5( x5 )" and a title joined from two lines, "Joined 5".
    text += (i % 3 == 0 ? "class " : "") + std::string(i % 2 ? "Entry_" : "ENTRY_") + number +
            (i % 5 == 0 ? "( x" + number + " )" : "") + " {\r\n";
    if (i % 4 == 0) text += "default:\r\n  title = \"Title " + number + "\"\r\n";
    if (i % 4 == 1) text += "default:\r\n  title = \"Joined \\\r\n    " + number + "\"\r\n";
    text += "}\r\n";
  }
  for (const bool bodies : {false, true}) {
    auto reader = Read(text, bodies);
    ASSERT_EQ(reader->Count(), count);
    // Kept to show, after all the look-ups and body loads below, that the entry has not moved in
    // memory.
    TEntryData* const first = reader->GetEntry(0);
    for (int i = 0; i < count; ++i) {
      const std::string number = std::to_string(i);
      TEntryData& entry = *reader->GetEntry(i);
      EXPECT_EQ(entry.GetIndex(), i);
      EXPECT_EQ(entry.GetName(), (i % 2 ? "Entry_" : "ENTRY_") + number);
      EXPECT_EQ(entry.GetParenthesizedText(), i % 5 == 0 ? "x" + number : "");
      EXPECT_EQ(entry.IsClass(), i % 3 == 0);
      const std::string title = i % 4 == 0 ? "Title " + number : i % 4 == 1 ? "Joined " + number : entry.GetName();
      EXPECT_EQ(entry.GetTitle(), title) << i;
      EXPECT_EQ(entry.GetTitle(), title) << i;  // as remembered
      EXPECT_EQ(entry.HasTitle(), i % 4 < 2) << i;
      EXPECT_EQ(reader->IndexOf("entry_" + number), i);
      EXPECT_EQ(reader->LastIndexOfClass("Entry_" + number), i % 3 == 0 ? i : -1);
    }
    EXPECT_EQ(reader->IndexOf("Entry_" + std::to_string(count)), -1);
    EXPECT_EQ(reader->IndexOfTitle("joined 601"), 601);
    EXPECT_EQ(reader->GetEntry(0), first);  // entries stay where they are until a rescan
  }
}

TEST(EntryCollection, AReaderOfAFileReadsItWhereItLies) {
  test::TempFolder folder;
  const std::string path = folder / "lib.zfm";
  const std::string text = "One {\r\na = 1\r\n}\r\n\r\nTwo {\r\nb = 2\r\n}\r\n";
  test::WriteFile(path, text);
  for (const bool bodies : {false, true}) {
    auto reader = TEntryReader::CreateFromFile(path, bodies);
    ASSERT_EQ(reader->Count(), 2);
    EXPECT_EQ(reader->GetEntry(1)->GetBody(), "b = 2\r\n");
    // An edit changes the reader's copy, never the file.
    TMemoryStream body;
    body.WriteString("c = 3");
    reader->AppendEntry(body, "Three", false, ecPlain, "");
    EXPECT_EQ(reader->Count(), 3);
    // The append sets a blank line before the new entry and ends the body's last line, which had
    // no line end of its own.
    EXPECT_EQ(TextOf(*reader), text + "\r\nThree {\r\nc = 3\r\n}\r\n");
    EXPECT_EQ(test::ReadFile(path), text);
  }
  // A missing file gives an empty reader, not an error.
  EXPECT_EQ(TEntryReader::CreateFromFile(folder / "missing.zfm", true)->Count(), 0);
  // Not regular files: refused at once, a pipe without waiting for a writer.
  ASSERT_EQ(::mkfifo((folder / "pipe.zfm").c_str(), 0600), 0);
  // The empty name stands for the folder itself. Opening a pipe for reading normally blocks until
  // a writer comes, so a reader that waited would hang here instead of failing.
  for (const std::string& name : {std::string("pipe.zfm"), std::string()}) {
    try {
      TEntryReader::CreateFromFile(folder / name, true);
      ADD_FAILURE() << "no error for '" << name << "'";
    } catch (const EEntryError& error) {
      EXPECT_EQ(error.Message(), "Could not open '" + (folder / name) + "'");
    }
  }
}

TEST(EntryCollection, AppendWritesHeaderBodyAndBrace) {
  struct Case {
    std::string before;
    std::string body;
    std::string after;
  };
  // Blank lines after the last text shrink to a single one, and text made only of blanks
  // disappears. A body ending in a lone LF counts as ended, while an empty body still gets a line
  // end.
  const Case cases[] = {
      {"", "a=1", "Foo {\r\na=1\r\n}\r\n"},
      {"Old {\r\n}\r\n\r\n \t\r\n", "a=1\r\n", "Old {\r\n}\r\n\r\nFoo {\r\na=1\r\n}\r\n"},
      {"  \r\n\r\n", "", "Foo {\r\n\r\n}\r\n"},
      {"x", "a\n", "x\r\n\r\nFoo {\r\na\n}\r\n"},
  };
  for (const Case& c : cases) {
    TEntryWriter writer;
    if (!c.before.empty()) {
      TStream& stream = writer.OpenStream(esmRewrite);
      stream.WriteString(c.before);
      writer.CloseStream(true);
    }
    EXPECT_EQ(writer.IndexOf("Foo"), -1);  // the names known before the edit are forgotten with it
    TMemoryStream body;
    body.WriteString(c.body);
    writer.AppendEntry(body, "Foo", false, ecPlain, "");
    EXPECT_EQ(writer.GetText(), c.after) << c.before;
    EXPECT_EQ(writer.IndexOf("Foo"), writer.Count() - 1);
  }
}

TEST(EntryCollection, CompressedCopyRoundTrips) {
  auto source = Read("Src(p q) {\r\n; Comment\r\n  z = z*z + c\r\n}\r\n");
  TEntryWriter writer;
  writer.CopyEntry(*source->GetEntry(0), ecCompressed);
  // The second copy of the same entry finds its name taken, so it is stored as "Src1".
  writer.CopyEntry(*source->GetEntry(0), ecPlain);
  const std::string text = writer.GetText();
  // The opening comment stays readable in front of the packed part, which starts at "::".
  EXPECT_NE(text.find("Src(p q) {\r\n; Comment\r\n::"), std::string::npos) << text;
  auto back = Read(text);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->GetEntry(0)->GetBody(), "; Comment\r\n  z = z*z + c\r\n");
  EXPECT_TRUE(back->GetEntry(0)->IsCompressed());
  EXPECT_EQ(back->GetEntry(1)->GetName(), "Src1");
  EXPECT_FALSE(back->GetEntry(1)->IsCompressed());
  // "As stored" keeps each entry's form.
  TEntryWriter second;
  second.CopyEntryAs(*back->GetEntry(0), "A", ecAsStored);
  second.CopyEntryAs(*back->GetEntry(1), "B", ecAsStored);
  auto again = Read(second.GetText(), false);
  // The bodies were not loaded with the text, so they are fetched here for their effect alone,
  // before the entries are asked which form they are stored in.
  again->GetEntry(0)->GetBody();
  again->GetEntry(1)->GetBody();
  EXPECT_TRUE(again->GetEntry(0)->IsCompressed());
  EXPECT_FALSE(again->GetEntry(1)->IsCompressed());
  EXPECT_EQ(again->GetEntry(0)->GetParenthesizedText(), "p q");
}

TEST(EntryCollection, DeleteTakesTheTextUpToTheNextEntry) {
  struct Case {
    std::string text;
    int index;
    std::string after;
  };
  // Text before the first entry stays, but the indentation of a deleted header goes with it, and
  // so does a comment standing between the deleted entry and the next.
  const Case cases[] = {
      {"Preamble\r\nFoo {\r\n}\r\n", 0, "Preamble\r\n"},
      {"Preamble\r\n  class Foo {\r\n}\r\n", 0, "Preamble\r\n"},
      {"A {\r\n}\r\n; between\r\nB {\r\n}\r\n", 0, "B {\r\n}\r\n"},
      {"A {\r\n}\r\nB {\r\n}\r\nC {}", 1, "A {\r\n}\r\nC {}"},
  };
  for (const Case& c : cases) {
    auto reader = Read(c.text);
    reader->DeleteEntry(c.index);
    EXPECT_EQ(TextOf(*reader), c.after) << c.text;
  }
}

TEST(EntryCollection, SetTitleInLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    Lines before;
    Lines after;
  };
  // A quoted title is replaced in place, and what follows its closing quote is kept, even when the
  // old value spanned two lines. An unquoted one stays, with the new title put ahead of it so that
  // it is found first. Text after "default:" moves to a line of its own below the title. With no
  // suitable section, "default:" is added at the end, and titles in other sections are left alone.
  const Case cases[] = {
      {{"a=1"}, {"a=1", "default:", "  title=\"New\""}},
      {{"init:", "default: x=1", "  b=2"}, {"init:", "default:", "  title=\"New\"", " x=1", "  b=2"}},
      {{"fractal:", "  TITLE = \"Old\" ; c", "x"}, {"fractal:", "  TITLE = \"New\" ; c", "x"}},
      {{"default:", "  title=\"Very \\", "   long\" rest", "y"}, {"default:", "  title=\"New\" rest", "y"}},
      {{"default:", "  title=bare", "loop:", "  title=\"no\""}, {"default:", "  title=\"New\"", "  title=bare", "loop:", "  title=\"no\""}},
      {{"; fractal: in a comment", "gradient:  title=\"g\""}, {"; fractal: in a comment", "gradient:  title=\"New\""}},
  };
  for (const Case& c : cases) {
    Lines lines = c.before;
    TEntryCollection::SetTitleInLines(lines, "New");
    EXPECT_EQ(lines, c.after) << c.before[0];
  }
}

TEST(EntryCollection, RetitledEntryMovesToTheEndStoredPlain) {
  std::string packed = "default:\r\n  title=\"Old\"\r\n  a=1\r\n";
  // Packs the string in place, so the reader below starts with a compressed entry.
  TEntryCollection::CompressBody(packed);
  auto reader = Read("First {\r\n" + packed + "}\r\n\r\nSecond {\r\n}\r\n");
  // Afterwards index 0 means "Second": the retitled entry is removed and appended again, so an
  // index held from before the call no longer fits.
  reader->SetEntryTitle(0, "Brand New");
  EXPECT_EQ(TextOf(*reader),
            "Second {\r\n}\r\n\r\nFirst {\r\ndefault:\r\n  title=\"Brand New\"\r\n  a=1\r\n}\r\n");
  EXPECT_EQ(reader->GetEntry(1)->GetTitle(), "Brand New");
}

TEST(EntryStreamFromCollections, StreamOfAnEntryAndOfAStream) {
  auto reader = Read("A {\r\n}\r\nB(x) {\r\n  b\r\n}\r\n", false);
  auto stream = TEntryStream::CreateFromEntry(*reader->GetEntry(1));
  EXPECT_EQ(stream->GetEntryName(), "B");
  EXPECT_EQ(stream->GetBody(), "  b\r\n");
  EXPECT_EQ(stream->GetStartLine(), 3);
  TMemoryStream source;
  source.WriteString("junk\r\nC {c}");
  // Writing leaves the position at the end, so the stream must be rewound before it is read. The
  // text ahead of the entry's header is skipped.
  source.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(TEntryStream::CreateFromStream(source)->GetBody(), "c");
  TMemoryStream empty;
  // A stream without any entry is an error here, unlike a missing file, which gives a reader with
  // no entries.
  EXPECT_THROW(TEntryStream::CreateFromStream(empty), EEntryError);
}

}  // namespace
}  // namespace zv
