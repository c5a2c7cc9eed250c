#pragma once
// Readable names for parameterised cases, made from what the case holds, so they stay the same from
// build to build and can be chosen with ctest -R.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zv::test {

// A case's text as an identifier: letters and digits stay, each operator or mark becomes a word
// ("x = -a^2" gives x_Is_Minus_a_Pow_2), anything else separates words. Cut at 80 characters.
inline std::string IdentifierFrom(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> words[] = {
      {"==", "Eq"},   {"!=", "Ne"},    {"<=", "Le"},    {">=", "Ge"},   {"&&", "And"},  {"||", "Or"},
      {"<", "Lt"},    {">", "Gt"},     {"=", "Is"},     {"+", "Plus"},  {"-", "Minus"}, {"*", "Times"},
      {"/", "Over"},  {"%", "Mod"},    {"^", "Pow"},    {"!", "Not"},   {"|", "Bar"},   {"&", "Amp"},
      {"@", "At"},    {"#", "Hash"},   {".", "Dot"},    {"\"", "Quote"}, {"$", "Dollar"}, {"~", "Tilde"},
      {"(", "Open"},  {")", "Close"},  {"[", "Sub"},    {";", "Note"},  {"\\", "Slash"}};
  constexpr size_t MaxLength = 80;
  std::string name;
  auto addWord = [&](std::string_view word) {
    if (!name.empty() && name.back() != '_') name += '_';
    name += word;
  };
  for (size_t i = 0; i < text.size() && name.size() < MaxLength;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c)) {
      size_t end = i;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      addWord(text.substr(i, end - i));
      i = end;
      continue;
    }
    bool spelled = false;
    for (const auto& [symbol, word] : words) {
      if (text.substr(i, symbol.size()) != symbol) continue;
      addWord(word);
      i += symbol.size();
      spelled = true;
      break;
    }
    if (spelled) continue;
    if (!name.empty() && name.back() != '_') name += '_';
    ++i;
  }
  if (name.size() > MaxLength) name.resize(MaxLength);
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "Empty" : name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P: the name the function makes of each case, with
// _2, _3 ... after a name that comes again.
template <class TFunction>
class CaseNames {
public:
  explicit CaseNames(TFunction name) : FName(std::move(name)), FSeen(std::make_shared<std::map<std::string, int>>()) {}

  template <class TParam>
  std::string operator()(const testing::TestParamInfo<TParam>& info) const {
    const std::string name = FName(info.param);
    const int seen = ++(*FSeen)[name];
    return seen == 1 ? name : name + "_" + std::to_string(seen);
  }

private:
  TFunction FName;
  std::shared_ptr<std::map<std::string, int>> FSeen;
};

}  // namespace zv::test
