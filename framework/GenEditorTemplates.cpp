/*
 * Turns stored template texts into text ready for the editor and keeps the list they come from. An
 * insertion takes the word before the caret with TemplateWordStart, looks it up with FindTemplate
 * and expands the result with the indentation of the line. Expansion is one pass from left to
 * right that builds the text and notes the caret on the way. The list owns its items, so clearing,
 * deleting or assigning ends the pointers GetItem gave for them.
 */
#include "framework/GenEditorTemplates.h"

#include "framework/UiFormulaHighlighter.h"
#include "platform/AsciiText.h"

#include <algorithm>

namespace zv {

// "if |\r  \rendif" with a tab as indent gives "if ", LF, tab, two blanks, LF, tab, "endif", with
// the caret at 3. The first line gets no indent, as it goes into a line that already has one.
TExpandedTemplate ExpandEditorTemplate(const std::string& templateText, const std::string& indent) {
  TExpandedTemplate result;
  bool caretPlaced = false;
  for (std::size_t i = 0; i < templateText.size(); ++i) {
    const char c = templateText[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < templateText.size() && templateText[i + 1] == '\n') ++i;
      result.Text += '\n';
      result.Text += indent;
    } else if (c == '|') {
      // The pair is tested before the single mark, so "|||" gives one literal "|" and then the
      // caret.
      if (i + 1 < templateText.size() && templateText[i + 1] == '|') {
        result.Text += '|';
        ++i;
      } else if (!caretPlaced) {
        // Measured in the text built so far, as the indents and the joined "||" shift it from the
        // offset in the template. Later single marks are dropped.
        result.Caret = result.Text.size();
        caretPlaced = true;
      }
    } else {
      result.Text += c;
    }
  }
  if (!caretPlaced) result.Caret = result.Text.size();
  return result;
}

std::string LineIndentation(const std::string& line) {
  // On a line of blanks only, or an empty one, the search finds nothing and the limit returns the
  // whole line.
  return line.substr(0, std::min(line.find_first_not_of(" \t"), line.size()));
}

std::size_t TemplateWordStart(const std::string& line, std::size_t column) {
  // A column beyond the end of the line counts as its end. For "ab if" and column 5 the walk stops
  // at the blank and gives 3.
  std::size_t start = std::min(column, line.size());
  while (start > 0 && TSynZarvexOrbitaSyn::IsIdentChar(line[start - 1])) --start;
  return start;
}

void TEditorTemplate::Serialize(TStructuredSerializer& serializer) {
  // These names are part of the stored settings; with another name, saved templates would no
  // longer be found.
  SerializeString(serializer, "Description", Description);
  SerializeString(serializer, "Pattern", Pattern);
  SerializeString(serializer, "Template", Template);
}

int TEditorTemplateList::Add(const std::string& pattern, const std::string& description,
                             const std::string& templateText) {
  auto item = std::make_unique<TEditorTemplate>();
  item->Pattern = pattern;
  item->Description = description;
  item->Template = templateText;
  FItems.push_back(std::move(item));
  return Count() - 1;
}

// The index has to be from 0 to Count() - 1; erase does not check it.
void TEditorTemplateList::Delete(int index) { FItems.erase(FItems.begin() + index); }

void TEditorTemplateList::Assign(const TEditorTemplateList& other) {
  // Without this, Clear would empty the source before it is copied.
  if (&other == this) return;
  Clear();
  for (const auto& item : other.FItems) Add(item->Pattern, item->Description, item->Template);
}

void TEditorTemplateList::Sort() {
  // Stable, so templates with equal patterns keep their order and FindTemplate still picks the
  // same one after sorting.
  std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
    return LowerAscii(a->Pattern) < LowerAscii(b->Pattern);
  });
}

std::string TEditorTemplateList::FindTemplate(const std::string& word) const {
  const std::string wanted = LowerAscii(word);
  for (const auto& item : FItems)
    if (LowerAscii(item->Pattern) == wanted) return item->Template;
  return std::string();
}

void TEditorTemplateList::SetDefaults() {
  // Replaces the whole list, the user's own templates included.
  Clear();
  const std::string body = "\r  \r";  // a line of two blanks between two lines
  const std::string section = "\r  |";  // the section label's line, then an indented caret
  Add("if", "if statement", "if |" + body + "endif");
  Add("ife", "if/else statement", "if |" + body + "else" + body + "endif");
  Add("ie", "elseif clause", "elseif |\r  ");
  Add("lw", "while loop", "while |" + body + "endwhile");
  Add("lr", "repeat/until loop", "repeat" + body + "until |");
  Add("sg", "global section", "global:" + section);
  Add("si", "init section", "init:" + section);
  Add("sl", "loop section", "loop:" + section);
  Add("sb", "bailout section", "bailout:" + section);
  Add("sf", "final section", "final:" + section);
  Add("st", "transform section", "transform:" + section);
  Add("sd", "default section", "default:" + section);
  Add("sdt", "default section with title", "default:\r  title = \"|\"");
  Add("ss", "switch section", "switch:" + section);
  Add("db", "bool declaration", "bool |");
  // The caret stands before the brackets, at offset 5, where the name is typed.
  Add("dba", "bool array declaration", "bool |[]");
  Add("di", "int declaration", "int |");
  Add("dia", "int array declaration", "int |[]");
  Add("df", "float declaration", "float |");
  Add("dfa", "float array declaration", "float |[]");
  Add("dc", "complex declaration", "complex |");
  Add("dca", "complex array declaration", "complex |[]");
  Add("p", "param/endparam block", "param |\r  caption = \"\"\rendparam");
  Add("f", "func/endfunc block", "func |\r  caption = \"\"\rendfunc");
}

void TEditorTemplateList::Serialize(TStructuredSerializer& serializer) {
  SerializeItemList(serializer, "Template",
                    {[this] { Clear(); },
                     [this](TStructuredSerializer& item) {
                       // Filled before it joins the list, so an exception while reading leaves no
                       // half-read template behind.
                       auto added = std::make_unique<TEditorTemplate>();
                       added->Serialize(item);
                       FItems.push_back(std::move(added));
                     },
                     [this] { return Count(); },
                     [this](TStructuredSerializer& item, std::int32_t index) { GetItem(index)->Serialize(item); }});
}

}  // namespace zv
