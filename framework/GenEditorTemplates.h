#pragma once
// The user's code templates for the formula editor: a short pattern selects a template text, which
// replaces the word before the caret. Lines of a template are separated by a single CR; "|" marks the
// caret and "||" is a literal "|".
#include <memory>
#include <string>
#include <vector>

#include "foundation/Serializers.h"

namespace zv {

class TEditorTemplate : public TObject {
public:
  std::string Description;
  std::string Pattern;
  std::string Template;

  // "Description", "Pattern", "Template", each with its current value as default.
  void Serialize(TStructuredSerializer& serializer);
};

// A template made ready to insert at a line whose leading tabs and blanks are the indent: its lines
// joined by LF, each following line starting with the indent, "||" made one "|", the caret marks
// removed. Caret is the byte offset of the first caret mark in Text (the end when there is none).
struct TExpandedTemplate {
  std::string Text;
  std::size_t Caret = 0;
};
// CR separates lines; a CR LF or a lone LF (typed or pasted text) separates them too.
TExpandedTemplate ExpandEditorTemplate(const std::string& templateText, const std::string& indent);
// The leading tabs and blanks of a line.
std::string LineIndentation(const std::string& line);
// Where the word that ends at the column starts (the column itself when none ends there). A word is a
// run of letters and "_", as the editor selects words.
std::size_t TemplateWordStart(const std::string& line, std::size_t column);

class TEditorTemplateList : public TObject {
public:
  int Add(const std::string& pattern, const std::string& description, const std::string& templateText);
  void Delete(int index);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TEditorTemplate* GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
  void Assign(const TEditorTemplateList& other);
  // By pattern, without case.
  void Sort();
  // The text of the first template whose pattern equals the word without case, else empty.
  std::string FindTemplate(const std::string& word) const;
  // Clears and adds the 24 default templates.
  void SetDefaults();
  // The settings list "Template".
  void Serialize(TStructuredSerializer& serializer);

private:
  std::vector<std::unique_ptr<TEditorTemplate>> FItems;
};

}  // namespace zv
