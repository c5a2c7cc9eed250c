// zvdriver edit-text OP [ARGS] [--caret L:C] [--anchor L:C] < TEXT: runs one formula editor command on
// the text read from standard input (any line ends) and prints "caret L:C anchor L:C" on the first line,
// then the text, lines separated by LF. Positions are 1-based lines and 1-based byte columns. OPs:
//   comment, uncomment, indent [WIDTH], outdent [WIDTH], next-section, previous-section, go-to-line N,
//   insert SNIPPET (a CR in it starts a line), insert-item MENU CAPTION (the Insert menu's item),
//   complete (the default templates; prints "matching P1 P2 ..." or "none" instead when no pattern
//   equals the word), replace-all FIND WITH [--match-case] [--whole-word] (the count goes to standard
//   error), find FIND [options] (selects the match from the caret on; "not found" fails),
//   new-entry KIND TITLE [new-formula options], entry-at (prints the entry under the caret after the
//   caret line, "-" for none), go-to-entry NAME, trim-line N (the blanks at the end of line N go, as
//   when the caret leaves a line the user edited).
// zvdriver edit-text roundtrip < FILE: the file as the editor reads and saves it, bytes to standard output.
// zvdriver edit-text char-column LINE BYTECOL < FILE: the 0-based character column of a 0-based byte
// column of a 0-based line, as the editor puts the caret for a compiler message.
// zvdriver new-formula KIND TITLE [--no-comments] [--no-global] [--qualifier Q]: prints the new entry's
// name on the first line, then the entry text the New Formula command appends (CR LF line ends). KIND
// is transformation, formula, coloring, or a file type number.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "framework/GenEditorTemplates.h"
#include "framework/GenFileTypes.h"
#include "platform/DisplayText.h"
#include "platform/Exception.h"
#include "tests/driver/Driver.h"
#include "ui/editor/core/EditorText.h"
#include "ui/editor/core/TextFile.h"

namespace zv::driver {
namespace {

std::string ReadInput() {
  std::cin >> std::noskipws;
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

TTextPos ParsePos(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw UsageError{"position " + text};
  return {std::stoi(text.substr(0, colon)) - 1, std::stoi(text.substr(colon + 1)) - 1};
}

TFileTypeIndex FileType(const std::string& kind) {
  if (kind == "transformation") return TFileTypeIndex::ftTransformation;
  if (kind == "formula") return TFileTypeIndex::ftFormula;
  if (kind == "coloring") return TFileTypeIndex::ftColoring;
  if (kind == "library") return TFileTypeIndex::ftClassLibrary;
  const std::optional<TFileTypeIndex> number = FileKindOf(std::stoi(kind));
  if (!number) throw UsageError{"no file kind " + kind};
  return *number;
}

// Options after the positional arguments; returns the positional ones.
struct TOptions {
  Arguments Positional;
  TSearchOptions Search;
  TNewEntryOptions Entry;
  bool CaretGiven = false, AnchorGiven = false;
  TTextPos Caret, Anchor;
};

TOptions ParseOptions(const Arguments& args, std::size_t first) {
  TOptions options;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      return args[++i];
    };
    if (a == "--caret") {
      options.Caret = ParsePos(value()), options.CaretGiven = true;
    } else if (a == "--anchor") {
      options.Anchor = ParsePos(value()), options.AnchorGiven = true;
    } else if (a == "--match-case") {
      options.Search.MatchCase = true;
    } else if (a == "--whole-word") {
      options.Search.WholeWord = true;
    } else if (a == "--no-comments") {
      options.Entry.Comments = false;
    } else if (a == "--no-global") {
      options.Entry.GlobalSection = false;
    } else if (a == "--qualifier") {
      options.Entry.Qualifier = value();
    } else {
      options.Positional.push_back(a);
    }
  }
  return options;
}

const std::string& Arg(const TOptions& options, std::size_t index) {
  if (index >= options.Positional.size()) throw UsageError{"missing argument"};
  return options.Positional[index];
}

void Print(const TEditorText& text) {
  std::printf("caret %d:%d anchor %d:%d\n%s", text.Caret.Line + 1, text.Caret.Column + 1, text.Anchor.Line + 1,
              text.Anchor.Column + 1, text.Text().c_str());
}

int Run(const Arguments& args) {
  if (args.empty()) throw UsageError{"no operation"};
  const std::string& op = args[0];
  const TOptions options = ParseOptions(args, 1);
  const std::string input = ReadInput();
  if (op == "roundtrip") {
    TDecodedTextFile file = DecodeTextFile(input);
    const std::string bytes = EncodeTextFile(file.Text, file.Format);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
  }
  if (op == "char-column") {
    const TDecodedTextFile file = DecodeTextFile(input);
    const TEditorText text(file.Text);
    const auto line = static_cast<std::size_t>(std::stoi(Arg(options, 0)));
    if (line >= text.Lines.size()) throw UsageError{"no such line"};
    std::printf("%zu\n", ByteToCharColumn(DecodeUtf8(text.Lines[line]), file.Format.Encoding,
                                          static_cast<std::size_t>(std::stoi(Arg(options, 1)))));
    return 0;
  }

  TEditorText text(DecodeTextFile(input).Text);
  if (options.CaretGiven) text.SetCaret(options.Caret);
  if (options.AnchorGiven) text.Anchor = text.Clamp(options.Anchor);
  if (op == "comment" || op == "uncomment") {
    CommentLines(text, op == "uncomment");
  } else if (op == "indent") {
    IndentLines(text, std::string(options.Positional.empty() ? 2 : std::stoul(Arg(options, 0)), ' '));
  } else if (op == "outdent") {
    OutdentLines(text, options.Positional.empty() ? 2 : std::stoi(Arg(options, 0)));
  } else if (op == "next-section" || op == "previous-section") {
    GoToSection(text, op == "next-section");
  } else if (op == "go-to-line") {
    GoToLine(text, std::stoi(Arg(options, 0)));
  } else if (op == "insert") {
    InsertSnippet(text, Arg(options, 0));
  } else if (op == "insert-item") {
    const TInsertItem* found = nullptr;
    for (const TInsertItem& item : InsertMenuItems())
      if (Arg(options, 0) == item.Menu && Arg(options, 1) == item.Caption) found = &item;
    if (!found) throw Exception("No such item");
    InsertSnippet(text, found->Snippet);
  } else if (op == "complete") {
    TEditorTemplateList templates;
    templates.SetDefaults();
    const std::string word = TemplateWordAtCaret(text);
    const std::string found = templates.FindTemplate(word);
    if (found.empty()) {
      const std::vector<int> matching = word.empty() ? std::vector<int>{} : MatchingTemplates(templates, word);
      if (matching.empty()) {
        std::printf("none\n");
        return 0;
      }
      std::printf("matching");
      for (const int index : matching) std::printf(" %s", templates.GetItem(index)->Pattern.c_str());
      std::printf("\n");
      return 0;
    }
    InsertTemplate(text, found);
  } else if (op == "find") {
    const TSearchHit hit = FindText(text, Arg(options, 0), text.SelectionEnd(), options.Search);
    if (!hit.Found) throw Exception("Could not find '" + Arg(options, 0) + "'.");
    text.Anchor = hit.From, text.Caret = hit.To;
  } else if (op == "replace-all") {
    const int count = ReplaceAll(text, Arg(options, 0), Arg(options, 1), text.SelectionStart(), options.Search);
    std::fprintf(stderr, "%d\n", count);
  } else if (op == "new-entry") {
    TNewEntryOptions entry = options.Entry;
    entry.Title = Arg(options, 1);
    const std::string name = NewEntryName(text, entry.Title);
    AppendNewEntry(text, NewEntryText(FileType(Arg(options, 0)), name, entry));
    const std::vector<TEditorEntry> entries = ScanEntries(text.Text());
    if (const TEditorEntry* found = FindEntry(entries, name)) text.SetCaret({found->Line, found->Column});
  } else if (op == "entry-at") {
    TCurrentEntryTracker tracker;
    tracker.Update(
        text.Caret.Line, &text,
        [](const void* context, int line) {
          return static_cast<const TEditorText*>(context)->Lines[static_cast<std::size_t>(line)];
        },
        static_cast<int>(text.Lines.size()));
    std::printf("%s\n", tracker.Name().empty() ? "-" : tracker.Name().c_str());
    return 0;
  } else if (op == "go-to-entry") {
    const std::vector<TEditorEntry> entries = ScanEntries(text.Text());
    const TEditorEntry* found = FindEntry(entries, Arg(options, 0));
    if (!found) throw Exception("No entry " + Arg(options, 0));
    text.SetCaret({found->Line, found->Column});
  } else if (op == "trim-line") {
    TrimTrailingBlanks(text, std::stoi(Arg(options, 0)) - 1);
  } else {
    throw UsageError{"unknown operation " + op};
  }
  Print(text);
  return 0;
}

int RunNewFormula(const Arguments& args) {
  const TOptions options = ParseOptions(args, 0);
  TNewEntryOptions entry = options.Entry;
  entry.Title = Arg(options, 1);
  const std::string name = NewEntryName(TEditorText(), entry.Title);
  std::printf("%s\n%s", name.c_str(), NewEntryText(FileType(Arg(options, 0)), name, entry).c_str());
  return 0;
}

Registration reg("edit-text", "edit-text OP [ARGS] [--caret L:C] [--anchor L:C] < TEXT", &Run);
Registration newFormula("new-formula", "new-formula KIND TITLE [--no-comments] [--no-global] [--qualifier Q]",
                        &RunNewFormula);

}  // namespace
}  // namespace zv::driver
