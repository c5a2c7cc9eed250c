// par-read FILE: the tokens of the first entry of FILE as parameter text, one per line:
//   "label NAME", "token NAME<TAB>VALUE<TAB>Q" (Q 1 for a quoted value) and "end".
// par-write NAME: applies the operations on standard input, one per line, to a parameter writer
//   (label X, comment TEXT, string KEY TEXT, text KEY TEXT, integer KEY N, float KEY X,
//   boolean KEY yes|no, color KEY N; TEXT is the rest of the line) and prints the entry NAME.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "foundation/entries/CompPersistent.h"
#include "foundation/GenColor.h"
#include "foundation/anim/GenValues.h"
#include "platform/Stream.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int RunParRead(const Arguments& args) {
  if (args.size() != 1) throw UsageError{};
  TMemoryStream file;
  file.LoadFromFile(args[0]);
  // Text without an entry is invalid parameter text, as the clipboard reader reports it.
  TParReader reader;
  try {
    reader.LoadText(file.ToString());
  } catch (const EEntryError&) {
    throw reader.CreateError();
  }
  std::string out;
  for (;;) {
    const std::string name = reader.ReadToken();
    if (!name.empty()) {
      out += "token " + name + "\t" + reader.GetValue() + "\t" + (reader.IsQuoted() ? "1" : "0") + "\n";
    } else if (!reader.GetLabel().empty()) {
      out += "label " + reader.GetLabel() + "\n";
    } else {
      out += "end\n";
      break;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Cuts the first word (up to a blank) off the text.
std::string TakeWord(std::string& text) {
  const size_t blank = text.find(' ');
  std::string word = text.substr(0, blank);
  text = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  return word;
}

int64_t ParseInteger(const std::string& text) {
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
    throw UsageError{"'" + text + "' is not an integer"};
  return value;
}

void ApplyOperation(TParWriter& writer, std::string line) {
  const std::string operation = TakeWord(line);
  if (operation == "label") {
    writer.WriteLabel(line);
    return;
  }
  if (operation == "comment") {
    writer.WriteComment(line);
    return;
  }
  const std::string key = TakeWord(line);
  if (operation == "string") {
    writer.WriteString(key, line);
  } else if (operation == "text") {
    writer.WriteText(key, line);
  } else if (operation == "integer") {
    writer.WriteInteger(key, ParseInteger(line));
  } else if (operation == "float") {
    writer.WriteFloat(key, TextToFloat(line));
  } else if (operation == "boolean") {
    if (line != "yes" && line != "no") throw UsageError{"'" + line + "' is not yes or no"};
    writer.WriteBoolean(key, line == "yes");
  } else if (operation == "color") {
    writer.WriteColor(key, TextToPackedColor(line));
  } else {
    throw UsageError{"unknown operation '" + operation + "'"};
  }
}

int RunParWrite(const Arguments& args) {
  if (args.size() != 1) throw UsageError{};
  TParWriter writer;
  std::string line;
  while (std::getline(std::cin, line)) ApplyOperation(writer, line);
  writer.Finish();
  const std::string text = writer.GetEntryText(args[0], false);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

Registration parRead("par-read", "par-read FILE", &RunParRead);
Registration parWrite("par-write", "par-write NAME", &RunParWrite);

}  // namespace
}  // namespace zv::driver
