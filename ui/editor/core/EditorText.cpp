/*
 * Edits formula text held as a vector of lines, with the caret and anchor as line and column
 * positions counted from 0. Changes to the text end up in TEditorText::Replace, which logs the
 * change and swaps the lines but leaves caret and anchor alone; the callers set those afterwards.
 * Block commands build new lines and hand them over as one change, while snippets, templates and
 * new entries go in through ReplaceSelection. Searches and the entry functions only read the text,
 * and the entry functions leave the parsing of headers to the entry reader's code. The text must
 * hold at least one line, since positions are clamped against it.
 */
#include "ui/editor/core/EditorText.h"

#include <algorithm>
#include <chrono>

#include "foundation/GenUtils.h"
#include "platform/AsciiText.h"
#include "foundation/entries/CompEntries.h"
#include "framework/GenEditorTemplates.h"

namespace zv {
namespace {

// Shifts only A to Z, by 32 ('A' is 65, 'a' is 97). Bytes of 0x80 and above stay as they are, so
// letters outside ASCII match only in the same case.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The cast matters where char is signed: there a byte such as 0xC3 is negative and would fail the
// >= 0x80 test. Counting those bytes as word bytes keeps a whole-word search from seeing a word
// boundary inside a UTF-8 letter.
bool IsWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
}

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Starts with one empty line, so even an empty text gives one line and "a\n" gives two, "a" and
// "". A '\r' is not a break here and would stay in its line, so callers turn line ends into '\n'
// first.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

// The lines a block command works on: from the selection's first line to its last, leaving out a
// last line that the selection only touches at its start.
std::pair<int, int> BlockLines(const TEditorText& text) {
  const TTextPos start = text.SelectionStart(), end = text.SelectionEnd();
  int last = end.Line;
  if (last > start.Line && end.Column == 0) --last;
  return {start.Line, last};
}

// Puts new texts in place of the lines first..last as one change, and gives the caret back.
void ReplaceLines(TEditorText& text, int first, int last, const std::vector<std::string>& lines, TTextPos caret) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  // Up to the end of the last line, not into the next one: the last line of the text gains no line end.
  text.Replace({first, 0}, {last, static_cast<int>(text.Lines[static_cast<std::size_t>(last)].size())}, joined);
  // The caret is clamped only after the replacement, against the new line lengths. The selection
  // collapses here, so a caller that wants to keep it must set Anchor again afterwards.
  text.Anchor = text.Caret = text.Clamp(caret);
}

}  // namespace

// ---- TEditorText

TEditorText::TEditorText(const std::string& text) : Lines(SplitLines(text)) {}

// Line ends go between lines, not after the last one, which makes this the exact reverse of
// SplitLines.
std::string TEditorText::Text() const {
  std::string text;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += Lines[i];
  }
  return text;
}

// The line is settled first because the column limit depends on it. A column equal to the line's
// length is valid: it is the place behind the last character.
TTextPos TEditorText::Clamp(TTextPos pos) const {
  pos.Line = std::clamp(pos.Line, 0, static_cast<int>(Lines.size()) - 1);
  pos.Column = std::clamp(pos.Column, 0, static_cast<int>(Lines[static_cast<std::size_t>(pos.Line)].size()));
  return pos;
}

// With keepAnchor the anchor stays and the selection stretches to the new caret; without it any
// selection collapses.
void TEditorText::SetCaret(TTextPos pos, bool keepAnchor) {
  Caret = Clamp(pos);
  if (!keepAnchor) Anchor = Caret;
}

// The two ends may come in either order and outside the text. From column 1 of "abc" to column 1
// of a following "de" gives "bc\nd".
std::string TEditorText::GetRange(TTextPos from, TTextPos to) const {
  from = Clamp(from), to = Clamp(to);
  if (to < from) std::swap(from, to);
  if (from.Line == to.Line)
    return Lines[static_cast<std::size_t>(from.Line)].substr(static_cast<std::size_t>(from.Column),
                                                             static_cast<std::size_t>(to.Column - from.Column));
  std::string text = Lines[static_cast<std::size_t>(from.Line)].substr(static_cast<std::size_t>(from.Column));
  for (int line = from.Line + 1; line < to.Line; ++line) text += '\n' + Lines[static_cast<std::size_t>(line)];
  text += '\n' + Lines[static_cast<std::size_t>(to.Line)].substr(0, static_cast<std::size_t>(to.Column));
  return text;
}

TTextPos TEditorText::Replace(TTextPos from, TTextPos to, const std::string& text) {
  from = Clamp(from), to = Clamp(to);
  if (to < from) std::swap(from, to);
  // The change is logged with clamped, ordered positions that refer to the text before the change.
  // Entries in Changes therefore make sense only when followed in order, each on the text the
  // earlier ones left.
  Changes.push_back({from, to, text});
  const std::string head = Lines[static_cast<std::size_t>(from.Line)].substr(0, static_cast<std::size_t>(from.Column));
  const std::string tail = Lines[static_cast<std::size_t>(to.Line)].substr(static_cast<std::size_t>(to.Column));
  std::vector<std::string> inserted = SplitLines(text);
  // Worked out before head and tail are joined on, as the sizes would be wrong afterwards. Putting
  // "X" over columns 2 to 4 of "abcdef" gives "abXef" and ends at column 3; putting "X\nYZ" there
  // gives "abX" and "YZef" and ends at column 2 of the next line.
  TTextPos end{from.Line + static_cast<int>(inserted.size()) - 1,
               static_cast<int>(inserted.size() == 1 ? head.size() + inserted.back().size() : inserted.back().size())};
  // For a text without a line break, front and back are the same string, which then becomes head,
  // text and tail in one line.
  inserted.front() = head + inserted.front();
  inserted.back() += tail;
  Lines.erase(Lines.begin() + from.Line, Lines.begin() + to.Line + 1);
  Lines.insert(Lines.begin() + from.Line, inserted.begin(), inserted.end());
  return end;
}

// Without a selection both ends are the caret, so this is a plain insertion; with an empty text it
// deletes the selection. The caret ends behind the new text with nothing selected.
void TEditorText::ReplaceSelection(const std::string& text) {
  const TTextPos end = Replace(SelectionStart(), SelectionEnd(), text);
  Anchor = Caret = end;
}

// ---- block commands

void CommentLines(TEditorText& text, bool uncomment) {
  const std::pair<int, int> block = BlockLines(text);
  const int first = block.first, last = block.second;
  std::vector<std::string> lines(text.Lines.begin() + first, text.Lines.begin() + last + 1);
  if (!uncomment) {
    // Empty lines get the mark too, so that uncommenting the same block gives back what was there.
    for (std::string& line : lines) line = "; " + line;
  } else {
    // Gives the position of a semicolon that is the first non-blank character of the line, or npos
    // when the line is not a comment.
    auto semicolon = [](const std::string& line) {
      const std::size_t p = line.find_first_not_of(" \t");
      return p != std::string::npos && line[p] == ';' ? p : std::string::npos;
    };
    // One blank after the semicolon is taken away only if every commented line of the block has
    // one, so that the lines keep their indentation relative to each other: ";a" and "; b" become
    // "a" and " b". A bare ";" also turns this off, which keeps the substr below from starting
    // behind the end of the string.
    bool stripOne = true;
    for (const std::string& line : lines) {
      const std::size_t p = semicolon(line);
      if (p != std::string::npos && (p + 1 >= line.size() || (line[p + 1] != ' ' && line[p + 1] != '\t')))
        stripOne = false;
    }
    for (std::string& line : lines) {
      const std::size_t p = semicolon(line);
      // Blanks in front of the semicolon go as well: "  ; x" becomes "x". Lines without a leading
      // semicolon stay as they are.
      if (p != std::string::npos) line = line.substr(p + 1 + (stripOne ? 1 : 0));
    }
  }
  ReplaceLines(text, first, last, lines, text.Caret);
}

void IndentLines(TEditorText& text, const std::string& indent) {
  const std::pair<int, int> block = BlockLines(text);
  const int first = block.first, last = block.second;
  std::vector<std::string> lines(text.Lines.begin() + first, text.Lines.begin() + last + 1);
  // Empty lines are left empty, so that indenting adds no trailing blanks to them.
  for (std::string& line : lines)
    if (!line.empty()) line = indent + line;
  const bool keepSelection = text.HasSelection();
  TTextPos anchor = text.Anchor, caret = text.Caret;
  // Moves a position along with its character. It looks at the old lines to see which were empty,
  // so it must run before ReplaceLines. An end of a selection at column 0 stays there, which keeps
  // the added indent inside the selection; a lone caret at column 0 moves with the text.
  auto shift = [&](TTextPos& pos) {
    if (pos.Line >= first && pos.Line <= last && !text.Lines[static_cast<std::size_t>(pos.Line)].empty() &&
        (pos.Column > 0 || !keepSelection))
      pos.Column += static_cast<int>(indent.size());
  };
  shift(anchor), shift(caret);
  ReplaceLines(text, first, last, lines, caret);
  // ReplaceLines has put the anchor on the caret, so the selection is restored here.
  text.Anchor = text.Clamp(anchor);
}

void OutdentLines(TEditorText& text, int width) {
  const std::pair<int, int> block = BlockLines(text);
  const int first = block.first, last = block.second;
  std::vector<std::string> lines(text.Lines.begin() + first, text.Lines.begin() + last + 1);
  // Holds how many characters each line lost, indexed from the block's first line, because lines
  // with less indentation lose less than width.
  std::vector<int> removed;
  for (std::string& line : lines) {
    int n = 0;
    // A leading tab counts as one whole step whatever width is; otherwise up to width spaces go.
    // With a width of 4, "  x" loses 2 and "      x" loses 4.
    if (!line.empty() && line[0] == '\t')
      n = 1;
    else
      while (n < width && n < static_cast<int>(line.size()) && line[static_cast<std::size_t>(n)] == ' ') ++n;
    line.erase(0, static_cast<std::size_t>(n));
    removed.push_back(n);
  }
  TTextPos anchor = text.Anchor, caret = text.Caret;
  auto shift = [&](TTextPos& pos) {
    if (pos.Line >= first && pos.Line <= last)
      pos.Column = std::max(0, pos.Column - removed[static_cast<std::size_t>(pos.Line - first)]);
  };
  shift(anchor), shift(caret);
  ReplaceLines(text, first, last, lines, caret);
  text.Anchor = text.Clamp(anchor);
}

// ---- moves

TFoundLine FindLineWith(const TEditorText& text, const std::string& what, int start, bool backwards) {
  const int count = static_cast<int>(text.Lines.size());
  // The loop test also covers a start outside the text, such as -1 when going back from the first
  // line: nothing is read and the result is not found.
  for (int line = start; line >= 0 && line < count; line += backwards ? -1 : 1) {
    const std::string& s = text.Lines[static_cast<std::size_t>(line)];
    const std::size_t at = s.find(what);
    if (at == std::string::npos) continue;
    // Judges the line by its first occurrence of the text. It does not count behind a semicolon or
    // after an odd number of quotes, so a brace in a comment or a colon in a title is passed over.
    bool inString = false, comment = false;
    for (std::size_t i = 0; i < at; ++i) {
      if (s[i] == '"') inString = !inString;
      if (s[i] == ';') comment = true;
    }
    if (!comment && !inString) return {true, line};
  }
  return {false, start};
}

void GoToSection(TEditorText& text, bool next) {
  // Both searches start past the caret's line: a caret on an entry's brace goes on to the next (or
  // previous) entry instead of staying where it is.
  const int from = text.Caret.Line + (next ? 1 : -1);
  // Going on looks for the closing brace of an entry, going back for the opening one, as these
  // bound the labels that may be reached.
  const TFoundLine brace = FindLineWith(text, next ? "}" : "{", from, !next);
  const TFoundLine label = FindLineWith(text, ":", from, !next);
  // Past the last brace (or before the first) the caret stays.
  const int end = brace.Found ? brace.Line : text.Caret.Line;
  const bool toLabel = label.Found && (next ? label.Line < end : label.Line > end);
  text.SetCaret({toLabel ? label.Line : end, 0});
}

// The number counts from 1, positions from 0. SetCaret clamps, so 0 goes to the first line and a
// number too large to the last.
void GoToLine(TEditorText& text, int lineNumber) { text.SetCaret({lineNumber - 1, 0}); }

// ---- snippets and templates

void InsertSnippet(TEditorText& text, const std::string& snippet) {
  const TTextPos start = text.SelectionStart();
  // Later lines of the snippet get the indentation of the line it starts on, so an inserted block
  // lines up with the code around it.
  const std::string indent = LineIndentation(text.Lines[static_cast<std::size_t>(start.Line)]);
  std::string out;
  // pos runs along with out and holds where the next character will stand in the text once
  // inserted, so the caret's target is known before the insertion.
  TTextPos pos = start, target;
  bool targetFound = false;
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    const char c = snippet[i];
    if (c == '\r' || c == '\n') {
      // A "\r\n" pair counts as one break, as do a lone '\r' and a lone '\n'. Only '\n' is
      // written, which is what Replace splits at.
      if (c == '\r' && i + 1 < snippet.size() && snippet[i + 1] == '\n') ++i;
      out += '\n' + indent;
      pos = {pos.Line + 1, static_cast<int>(indent.size())};
    } else if (c == '|') {
      std::size_t run = 1;
      while (i + run < snippet.size() && snippet[i + run] == '|') ++run;
      i += run - 1;
      // In a run of bars, each pair stands for one literal bar and an odd one left over marks the
      // caret, with the literal bars shared out around it. "|" is just the caret, "||||" gives
      // "||", and "|||||" gives a bar, the caret and a bar. For an odd number of literal bars the
      // extra one goes after the caret.
      const std::size_t bars = run / 2;
      out.append(bars / 2, '|');
      pos.Column += static_cast<int>(bars / 2);
      // If a snippet has several caret marks, the last one counts.
      if (run % 2 == 1) target = pos, targetFound = true;
      out.append(bars - bars / 2, '|');
      pos.Column += static_cast<int>(bars - bars / 2);
    } else {
      out += c;
      ++pos.Column;
    }
  }
  text.ReplaceSelection(out);
  // Without a mark the caret stays behind the inserted text, where ReplaceSelection left it.
  if (targetFound) text.SetCaret(target);
}

// Looks only left of the caret and stops at an underscore: with the caret behind "my_if" the word
// is "if". The result is empty when no letter or digit stands directly before the caret.
std::string TemplateWordAtCaret(const TEditorText& text) {
  const std::string& line = text.Lines[static_cast<std::size_t>(text.Caret.Line)];
  const auto column = static_cast<std::size_t>(text.Caret.Column);
  if (column > line.size()) return {};
  std::size_t start = column;
  while (start > 0 && IsLetterOrDigit(line[start - 1])) --start;
  return line.substr(start, column - start);
}

// Unlike TemplateWordAtCaret, this reaches to both sides of the caret and takes in underscores, so
// a caret anywhere in "my_if" gives all of it.
std::string WordAtCaret(const TEditorText& text) {
  const std::string& line = text.Lines[static_cast<std::size_t>(text.Caret.Line)];
  const auto word = [](char c) { return IsLetterOrDigit(c) || c == '_'; };
  std::size_t start = std::min(static_cast<std::size_t>(text.Caret.Column), line.size()), end = start;
  while (start > 0 && word(line[start - 1])) --start;
  while (end < line.size() && word(line[end])) ++end;
  return line.substr(start, end - start);
}

void InsertTemplate(TEditorText& text, const std::string& templateText) {
  const std::string word = TemplateWordAtCaret(text);
  // Selects the typed word so that the snippet replaces it. Any earlier selection is given up, as
  // the anchor is set anew from the caret.
  text.Anchor = {text.Caret.Line, text.Caret.Column - static_cast<int>(word.size())};
  InsertSnippet(text, templateText);
}

// Returns indexes into the template list, in list order, so they hold only while that list is
// unchanged. An empty word matches every template.
std::vector<int> MatchingTemplates(const TEditorTemplateList& templates, const std::string& word) {
  std::vector<int> result;
  for (int i = 0; i < templates.Count(); ++i)
    if (SameTextAscii(templates.GetItem(i)->Pattern.substr(0, word.size()), word)) result.push_back(i);
  return result;
}

// ---- find and replace

TSearchHit FindText(const TEditorText& text, const std::string& what, TTextPos from, const TSearchOptions& options) {
  // An empty search text is found nowhere; ReplaceAll relies on this to end.
  if (what.empty()) return {};
  from = text.Clamp(from);
  auto equal = [&](char a, char b) { return options.MatchCase ? a == b : FoldAscii(a) == FoldAscii(b); };
  // Searches from the given position down to the end of the text, without wrapping round. Each
  // line is searched on its own, so a search text with a line break in it finds nothing.
  for (int line = from.Line; line < static_cast<int>(text.Lines.size()); ++line) {
    const std::string& s = text.Lines[static_cast<std::size_t>(line)];
    const auto begin = s.begin() + (line == from.Line ? from.Column : 0);
    for (auto it = std::search(begin, s.end(), what.begin(), what.end(), equal); it != s.end();
         it = std::search(it + 1, s.end(), what.begin(), what.end(), equal)) {
      const auto at = static_cast<std::size_t>(it - s.begin());
      const std::size_t end = at + what.size();
      if (options.WholeWord &&
          ((at > 0 && IsWordByte(s[at - 1])) || (end < s.size() && IsWordByte(s[end]))))
        continue;
      return {true, {line, static_cast<int>(at)}, {line, static_cast<int>(end)}};
    }
  }
  return {};
}

int ReplaceAll(TEditorText& text, const std::string& what, const std::string& with, TTextPos from,
               const TSearchOptions& options) {
  // Text before the starting position is left alone. Replacing "a" with "aa" in "aba" gives
  // "aabaa" and a count of 2. Afterwards the last replacement is selected; with no hit at all the
  // selection is unchanged.
  int count = 0;
  for (TSearchHit hit = FindText(text, what, from, options); hit.Found; hit = FindText(text, what, from, options)) {
    // On after the inserted text: a replacement that holds the search text is never searched again.
    from = text.Replace(hit.From, hit.To, with);
    text.Anchor = hit.From;
    text.Caret = from;
    ++count;
  }
  return count;
}

// ---- new entry

std::string NewEntryText(TFileTypeIndex fileType, const std::string& name, const TNewEntryOptions& options) {
  // Lines end in "\r\n" here; AppendNewEntry turns them into '\n'. The empty first line sets the
  // entry off from the text above it.
  std::string text = "\r\n";
  auto line = [&text](const std::string& s) { text += s + "\r\n"; };
  // Labels and blank code lines are written whatever the options say; only the explanations depend
  // on Comments.
  auto comment = [&](const std::string& s) {
    if (options.Comments) line(s);
  };
  auto globalSection = [&](const char* what) {
    if (!options.GlobalSection) return;
    line("global:");
    comment("; This section is executed once per image. This is a good");
    comment("; place for initializing variables and precalculating tables.");
    comment("; Variables declared here will be read-only in the rest of");
    comment(std::string("; the ") + what + ".");
    line("  ");
  };
  // The title is written between quotes, where a quote of its own would end the string early.
  auto titleLine = [&] { line("  title = \"" + StripQuotesAndBraces(options.Title) + "\""); };
  // Name "A" gives "A {", and with qualifier "Q" it gives "A(Q) {".
  line(options.Qualifier.empty() ? name + " {" : name + "(" + options.Qualifier + ") {");
  if (fileType == TFileTypeIndex::ftTransformation) {
    comment("; Here, you can describe the transformation. This text");
    comment("; will appear in the browsers as comments.");
    comment("; For more information about transformations, look up");
    comment("; \"writing transformations\" in the online help index.");
    globalSection("transformation");
    line("transform:");
    comment("; In this section, you should take the value of the");
    comment("; predefined variable #pixel, transform it, and write");
    comment("; it back to #pixel.");
    line("  ");
    line("default:");
    comment("; This section contains default settings that make the");
    comment("; transformation and its parameters easier to use.");
    titleLine();
  } else if (fileType == TFileTypeIndex::ftColoring) {
    comment("; Here, you can describe the coloring algorithm. This text");
    comment("; will appear in the browsers as comments.");
    comment("; For more information about coloring algorithms, look up");
    comment("; \"writing coloring algorithms\" in the online help index.");
    globalSection("coloring algorithm");
    line("init:");
    comment("; The code in this section is executed once per pixel, before");
    comment("; the iteration loop is entered. It should set up variables");
    comment("; used in the loop: section. If you do not use the loop:");
    comment("; section, you can remove this section, too.");
    line("  ");
    line("loop:");
    comment("; The code in this section is repeatedly executed in parallel");
    comment("; with the code in the loop: section of the fractal formula.");
    comment("; This code should read the #z variable, which is being");
    comment("; manipulated by the fractal formula, and perform calculations");
    comment("; to enable the code in the final: section to calculate the");
    comment("; resulting color/index value of the pixel.");
    comment("; You can remove this section if you do not need the value of");
    comment("; #z, or if you only need it in the final: section.");
    line("  ");
    line("final:");
    comment("; In this section, you should compute a color or index value");
    comment("; for the pixel being calculated and assign it to the predefined");
    comment("; variables #color or #index. You can use the values of #z and ");
    comment("; #maxiter to do this.");
    line("  ");
    line("default:");
    comment("; This section contains default settings that make the");
    comment("; coloring algorithm and its parameters easier to use.");
    titleLine();
  } else {
    comment("; Here, you can describe the fractal formula. This text");
    comment("; will appear in the browsers as comments.");
    comment("; For more information about fractal formulas, look up");
    comment("; \"writing fractal formulas\" in the online help index.");
    globalSection("fractal formula");
    line("init:");
    comment("; The code in this section is executed once per pixel, before");
    comment("; the iteration loop is entered. It should set up variables");
    comment("; used in the loop: section.");
    line("  ");
    line("loop:");
    comment("; The code in this section is repeatedly executed, until");
    comment("; either the maximum iteration count has been reached (then");
    comment("; the pixel being computed is considered to be inside), or");
    comment("; the boolean expression in the bailout: section becomes");
    comment("; false (then the pixel is considered to be outside).");
    line("  ");
    line("bailout:");
    comment("; This section should contain a boolean expression, such as");
    comment("; |z| < 4. When this expression becomes false, the iteration");
    comment("; loop is stopped, and the pixel is considered to be outside.");
    line("  ");
    line("default:");
    comment("; This section contains default settings that make the");
    comment("; fractal formula and its parameters easier to use.");
    titleLine();
    line("switch:");
    comment("; This section is optional and can be used to specify a formula");
    comment("; in the same file that forms a switch pair with this formula.");
    comment("; This is the case for example with Mandelbrot and Julia sets.");
  }
  line("}");
  return text;
}

std::string NewEntryName(const TEditorText& text, const std::string& title) {
  // Quotes in a name would start a string where the compiler reads the header.
  const std::string name = TitleToIdentifier(StripQuotesAndBraces(title));
  // The name is checked against the entries in the text as it stands now, so it has to be made
  // before the entry is appended.
  return TEntryReader::CreateFromText(text.Text(), false)->MakeUniqueName(name);
}

int AppendNewEntry(TEditorText& text, const std::string& entryText) {
  std::string insert;
  for (std::size_t i = 0; i < entryText.size(); ++i) {
    // The '\r' of a pair is dropped and its '\n' copied on the next round; a lone '\r' becomes
    // '\n'.
    if (entryText[i] == '\r' && i + 1 < entryText.size() && entryText[i + 1] == '\n') continue;
    insert += entryText[i] == '\r' ? '\n' : entryText[i];
  }
  int line = static_cast<int>(text.Lines.size()) - 1;
  while (line > 0 && text.Lines[static_cast<std::size_t>(line)].find_first_not_of(" \t") == std::string::npos) --line;
  if (line > 0) insert = '\n' + insert;
  text.SetCaret({line, static_cast<int>(text.Lines[static_cast<std::size_t>(line)].size())});
  const TTextPos at = text.Caret;
  text.ReplaceSelection(insert);
  std::size_t leading = 0;
  while (leading < insert.size() && insert[leading] == '\n') ++leading;
  return at.Line + static_cast<int>(leading);
}

// ---- entries

std::vector<TEditorEntry> ScanEntries(const std::string& text) {
  std::vector<TEditorEntry> entries;
  const std::unique_ptr<TEntryReader> reader = TEntryReader::CreateFromText(text, false);
  const int count = reader->Count();
  for (int i = 0; i < count; ++i) {
    TEntryData* entry = reader->GetEntry(i);
    // Comment blocks are entries to the reader as well, but are not listed here.
    if (entry->IsComment()) continue;
    entries.push_back({(entry->IsClass() ? "class " : "") + entry->GetName(), entry->GetStartLine(),
                       entry->GetStartColumn(), entry->IsClass()});
  }
  return entries;
}

// The prefix is dropped on both sides, so a class is found with or without "class " and the first
// entry in list order wins. The pointer goes into the caller's vector and holds only until that
// changes.
const TEditorEntry* FindEntry(const std::vector<TEditorEntry>& entries, std::string name) {
  if (SameTextAscii(name.substr(0, 6), "class ")) name.erase(0, 6);
  for (const TEditorEntry& entry : entries)
    if (SameTextAscii(entry.IsClass ? entry.Name.substr(6) : entry.Name, name)) return &entry;
  return nullptr;
}

bool TCurrentEntryTracker::Update(int caretLine, const void* context, TLineSource lineAt, int lineCount,
                                  double timeLimitMs) {
  const int c = std::clamp(caretLine, 0, std::max(lineCount - 1, 0));
  // Nothing to do while the caret is below the known header and no further down than the line
  // already scanned.
  if (!(FEntryHeadLine >= c || FScannedLine < c)) return false;
  const int limit = c < FEntryHeadLine ? 0 : std::max(FScannedLine, 0);
  FScannedLine = c;
  const auto started = std::chrono::steady_clock::now();
  for (int i = c; i >= limit; --i) {
    if (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() > timeLimitMs)
      return false;
    const std::string line = lineAt(context, i);
    // A closing brace above the caret means the caret is outside any entry, while one on the
    // caret's own line still counts as inside. Setting the scanned line to -1 makes the next call
    // scan again.
    if (i != c && line.find('}') != std::string::npos) {
      FName.clear();
      FScannedLine = -1;
      return true;
    }
    const std::size_t brace = line.find('{');
    if (brace == std::string::npos) continue;
    std::string name, parenthesized;
    const int kind = ParseEntryHeaderText(line.substr(0, brace + 1), name, parenthesized);
    // Other braces, whose text up to the brace is no plain or class header, are passed over and
    // the scan goes on upwards.
    if (kind == ekPlain || kind == ekClass) {
      FEntryHeadLine = i;
      FName = kind == ekClass ? "class " + name : name;
      return true;
    }
  }
  // Having reached the top without a header, the caret is in no entry. A scan that stopped at an
  // earlier line found nothing new, so the name stands.
  if (limit == 0) {
    FName.clear();
    return true;
  }
  return false;
}

// ---- keys

bool TrimTrailingBlanks(TEditorText& text, int line) {
  if (line < 0 || line >= static_cast<int>(text.Lines.size())) return false;
  const std::string& content = text.Lines[static_cast<size_t>(line)];
  const size_t end = content.find_last_not_of(" \t") + 1;  // npos + 1 is 0: a line of blanks only
  if (end == content.size()) return false;
  const TTextPos anchor = text.Anchor, caret = text.Caret;
  // Replace rebuilds the line, so content must not be used after this call.
  text.Replace({line, static_cast<int>(end)}, {line, static_cast<int>(content.size())}, std::string());
  // A caret or anchor within the removed blanks moves to the new end of the line.
  text.Anchor = text.Clamp(anchor);
  text.Caret = text.Clamp(caret);
  return true;
}

// Switches between the first non-blank character and column 0: in "    x", column 5 goes to 4, 4
// goes to 0 and 0 goes to 4. A blank line gives 0.
int SmartHomeColumn(const std::string& line, int column) {
  const std::size_t first = line.find_first_not_of(" \t");
  const int target = first == std::string::npos ? 0 : static_cast<int>(first);
  return column == target ? 0 : target;
}

// Goes to the start of the next word in the line above: under "ab  cd", columns 0 to 3 give 4.
// From column 4 on no further word starts, and -1 tells the caller so.
int SmartTabColumn(const std::string& lineAbove, int column) {
  auto i = static_cast<std::size_t>(std::max(column, 0));
  while (i < lineAbove.size() && lineAbove[i] != ' ' && lineAbove[i] != '\t') ++i;
  while (i < lineAbove.size() && (lineAbove[i] == ' ' || lineAbove[i] == '\t')) ++i;
  return i < lineAbove.size() ? static_cast<int>(i) : -1;
}

// ---- the Insert menu

const std::vector<TInsertItem>& InsertMenuItems() {
  // Built once, on the first call; the returned reference stays valid for the rest of the program.
  // The last field of an item is in the notation InsertSnippet reads, with '\r' for a line break
  // and bars as explained there.
  static const std::vector<TInsertItem> items = [] {
    std::vector<TInsertItem> list{
        {"", "&IF Statement", "if |\r  \rendif"},
        {"", "&ELSEIF Clause", "elseif |\r"},
        {"", "E&LSE Clause", "else\r  |"},
        {"", "&WHILE Loop", "while |\r  \rendwhile"},
        {"", "&REPEAT Loop", "repeat\r  \runtil |"},
    };
    for (const char* symbol : {"pixel", "random", "maxiter", "numiter", "index", "z", "screenmax", "width", "height",
                               "screenpixel", "x", "y", "center", "magn", "angle", "randomrange"})
      list.push_back({"&Predefined symbol", symbol, std::string("#") + symbol + "|"});
    for (const char* type : {"complex", "float", "int", "bool"}) list.push_back({"&Variable type", type, type});
    // Cuts the caption at its blank and puts the caret before the brackets: "int array" becomes
    // "int |[]".
    for (const char* type : {"complex array", "float array", "int array", "bool array"})
      list.push_back({"&Variable type", type, std::string(type, std::string(type).find(' ')) + " |[]"});
    for (const char* op : {"+", "-", "*", "/", "^", "%"}) list.push_back({"&Operator", op, op});
    list.push_back({"&Operator", "Negation (-)", "-"});
    for (const char* op : {"==", "!=", "<", "<=", ">", ">="}) list.push_back({"&Operator", op, op});
    // Ampersands are doubled in the caption, where a single one marks the shortcut letter, but not
    // in the inserted text. For bars it is the other way round: the snippet needs "||||" to insert
    // "||".
    list.push_back({"&Operator", "&&&&", "&&"});
    list.push_back({"&Operator", "||", "||||"});
    list.push_back({"&Operator", "!", "!"});
    list.push_back({"&Operator", "A&ssignment (=)", "="});
    list.push_back({"&Operator", "&Modulus squared ( |...| )", "|||||"});
    list.push_back({"&Operator", "&Parentheses ( (...) )", "(|)"});
    for (const char* function :
         {"sqr", "sqrt", "log", "exp", "abs", "cabs", "sin", "asin", "sinh", "asinh", "cos", "acos", "cosh", "acosh",
          "tan", "atan", "tanh", "atanh", "cotan", "cotanh", "atan2", "real", "imag", "round", "trunc", "floor", "ceil",
          "conj", "flip", "print", "random"})
      list.push_back({"&Function", function, std::string(function) + "(|)"});
    for (const char* label : {"bailout", "default", "global", "final", "init", "loop", "switch", "transform"})
      list.push_back({"&Label", label, std::string(label) + ":\r  |"});
    return list;
  }();
  return items;
}

}  // namespace zv
