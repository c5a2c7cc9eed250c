// zvdriver clip-kind: the clipboard content kind of each text, one text per line of standard input, in
// which "\n" stands for a line break, "\t" for a tab and "\\" for a backslash.
#include <string>

#include "foundation/entries/ClipboardKinds.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

std::string Unescape(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    const char next = line[++i];
    if (next == 'n')
      text += '\n';
    else if (next == 't')
      text += '\t';
    else if (next == '\\')
      text += '\\';
    else
      throw LineError{std::string("unknown escape \\") + next};
  }
  return text;
}

int Run(const Arguments& args) {
  return RunLines(args, [](const std::string& line) { return std::to_string(ClassifyClipboardText(Unescape(line))); });
}

Registration reg("clip-kind", "clip-kind < texts", &Run);

}  // namespace
}  // namespace zv::driver
