#pragma once
// The formula editor's commands on plain text, apart from the window: the window hands over its
// lines, selection and caret, a command changes them and records each change, and the window replays
// the changes on its text control inside one undo step. Lines are UTF-8 without their line ends;
// positions are 0-based lines and byte columns into those lines.
#include <string>
#include <vector>

#include "framework/GenFileTypes.h"

namespace zv {

class TEditorTemplateList;

struct TTextPos {
  int Line = 0;
  int Column = 0;
  friend bool operator==(const TTextPos&, const TTextPos&) = default;
  friend bool operator<(const TTextPos& a, const TTextPos& b) {
    return a.Line != b.Line ? a.Line < b.Line : a.Column < b.Column;
  }
};

// One replacement: the text between From and To (as the text was before it) becomes Text, whose
// lines are separated by "\n".
struct TTextChange {
  TTextPos From, To;
  std::string Text;
};

class TEditorText {
public:
  TEditorText() : Lines(1) {}
  // The text with "\n" between lines.
  explicit TEditorText(const std::string& text);
  std::string Text() const;

  std::vector<std::string> Lines;
  TTextPos Anchor, Caret;
  // What the commands changed, in order.
  std::vector<TTextChange> Changes;

  bool HasSelection() const { return !(Anchor == Caret); }
  TTextPos SelectionStart() const { return Anchor < Caret ? Anchor : Caret; }
  TTextPos SelectionEnd() const { return Anchor < Caret ? Caret : Anchor; }
  // The position made valid: the line and column clamped into the text.
  TTextPos Clamp(TTextPos pos) const;
  void SetCaret(TTextPos pos, bool keepAnchor = false);
  std::string GetRange(TTextPos from, TTextPos to) const;
  // Replaces the range and returns the end of the inserted text; recorded in Changes.
  TTextPos Replace(TTextPos from, TTextPos to, const std::string& text);
  // The selection becomes the text; the caret goes after it.
  void ReplaceSelection(const std::string& text);
};

// ---- the editor's commands

// Comment Block: "; " in front of every line of the selection; Uncomment Block takes the comment off
// again (the text before a line's ";" is not kept; one blank after ";" goes when every commented
// line has one).
void CommentLines(TEditorText& text, bool uncomment);
// Indent Block / Outdent Block: every line of the selection gets the indent in front, or loses up to
// that many leading blanks (or one tab).
void IndentLines(TEditorText& text, const std::string& indent);
void OutdentLines(TEditorText& text, int width);

struct TFoundLine {
  bool Found = false;
  int Line = 0;  // 0-based; the start line when nothing was found
};
// The first line from start on (downwards, or upwards) that holds the text outside comments and
// strings.
TFoundLine FindLineWith(const TEditorText& text, const std::string& what, int start, bool backwards);
// Next Section / Previous Section: to the next label line or the entry's brace line.
void GoToSection(TEditorText& text, bool next);
// Go to Line Number (1-based); the line is clamped into the text.
void GoToLine(TEditorText& text, int lineNumber);

// Puts a snippet in place of the selection: a single CR starts a new line indented like the line of
// the selection's start, "||" is one "|" and a lone "|" marks where the caret goes. In a run of an
// odd number of bars, the caret mark is the middle one ("|||||" gives "||" with the caret between).
void InsertSnippet(TEditorText& text, const std::string& snippet);

// The letters and digits that end at the caret on its line (empty beyond the end of the line).
std::string TemplateWordAtCaret(const TEditorText& text);
// The whole word the caret stands in or at either end of (letters, digits and "_"), as context help
// looks it up; empty between two non-word characters.
std::string WordAtCaret(const TEditorText& text);
// Replaces the word before the caret by the template text, as InsertSnippet puts it.
void InsertTemplate(TEditorText& text, const std::string& templateText);
// The patterns that start with the word (without case), in the list's order.
std::vector<int> MatchingTemplates(const TEditorTemplateList& templates, const std::string& word);

// ---- find and replace

struct TSearchOptions {
  bool MatchCase = false;
  bool WholeWord = false;
};
struct TSearchHit {
  bool Found = false;
  TTextPos From, To;
};
// The first match at or after the position (letter case folds ASCII only, as everywhere in the program).
TSearchHit FindText(const TEditorText& text, const std::string& what, TTextPos from, const TSearchOptions& options);
// Replaces every match from the position on; the search goes on after each inserted text, so it ends
// also when the replacement holds the search text. Returns the number replaced; all changes are
// recorded as one.
int ReplaceAll(TEditorText& text, const std::string& what, const std::string& with, TTextPos from,
               const TSearchOptions& options);

// ---- new entry

// Options of the New Formula dialog.
struct TNewEntryOptions {
  std::string Title;
  bool Comments = true;
  bool GlobalSection = true;
  std::string Qualifier;  // symmetry or INSIDE/OUTSIDE; empty for none
};
// The new entry as the command appends it: CR LF first, each line ended by CR LF, "}" last. The file
// type decides the sections: a transformation's, a colouring's, a fractal formula's for any other.
std::string NewEntryText(TFileTypeIndex fileType, const std::string& name, const TNewEntryOptions& options);
// New Formula: appends the entry (lines separated by CR LF in entryText) after the last line that is
// not blank, one empty line apart from what comes before, and returns the line of its header.
int AppendNewEntry(TEditorText& text, const std::string& entryText);
// The entry name for a title, made unique among the entries of the text.
std::string NewEntryName(const TEditorText& text, const std::string& title);

// ---- entries in the text

struct TEditorEntry {
  std::string Name;  // "class " + name for a class entry
  int Line = 0;      // 0-based line and byte column of the first body character
  int Column = 0;
  bool IsClass = false;
};
// The entries of the text in text order, comment entries left out.
std::vector<TEditorEntry> ScanEntries(const std::string& text);
// The entry named (a leading "class " dropped; without case), else nullptr.
const TEditorEntry* FindEntry(const std::vector<TEditorEntry>& entries, std::string name);

// The incremental search for the entry under the caret: lines are scanned upwards from the caret to
// the last scanned line only.
class TCurrentEntryTracker {
public:
  // The lines of the text.
  using TLineSource = std::string (*)(const void* context, int line);
  // Forces a full scan next time.
  void Reset() { FScannedLine = -1; }
  // Runs the scan for the caret line; true when the name is known after it (it is then in Name).
  bool Update(int caretLine, const void* context, TLineSource line, int lineCount, double timeLimitMs = 500);
  const std::string& Name() const { return FName; }
  int EntryHeadLine() const { return FEntryHeadLine; }
  int ScannedLine() const { return FScannedLine; }

private:
  int FEntryHeadLine = 0;
  int FScannedLine = -1;
  std::string FName;
};

// ---- keys

// Trims the blanks (spaces and tabs) at the end of a line the user has edited and left, so typed
// trailing blanks never reach the file; a caret beyond the new end of that line is pulled back.
// Returns true when something was trimmed.
bool TrimTrailingBlanks(TEditorText& text, int line);

// The smart Home key: to the first non-blank character, or to column 0 when the caret is there.
int SmartHomeColumn(const std::string& line, int column);
// The smart Tab key: the column under the start of the next word of the line above that reaches past
// the column (-1 when none).
int SmartTabColumn(const std::string& lineAbove, int column);

// ---- the Insert menu

struct TInsertItem {
  const char* Menu;     // the sub-menu's caption; empty for the menu itself
  const char* Caption;  // the item's caption
  std::string Snippet;
};
const std::vector<TInsertItem>& InsertMenuItems();

}  // namespace zv
