// Text files opened in the formula editor are outside input: whatever the bytes, saving them unchanged
// gives them back with only their line ends made the file's first one, and the editor's commands keep
// their positions inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/editor/core/EditorText.h"
#include "ui/editor/core/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zv;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TDecodedTextFile file = DecodeTextFile(bytes);
  // The bytes with every line end (CR LF, LF or a lone CR) made the first one.
  std::string expected;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      expected += file.Format.LineEnd;
    } else {
      expected += bytes[i];
    }
  }
  TTextFileFormat format = file.Format;
  if (EncodeTextFile(file.Text, format) != expected || format.Encoding != file.Format.Encoding) std::abort();

  // Comment and uncomment over the whole text, then a search that replaces a byte by two of it.
  TEditorText text(file.Text.substr(0, 4096));
  text.Anchor = {};
  text.Caret = text.Clamp({1 << 20, 1 << 20});
  CommentLines(text, false);
  CommentLines(text, true);
  const std::string what = size > 0 ? std::string(1, static_cast<char>(data[0] == '\n' ? 'a' : data[0])) : "a";
  ReplaceAll(text, what, what + what, {}, {});
  if (!(text.Clamp(text.Caret) == text.Caret) || !(text.Clamp(text.Anchor) == text.Anchor)) std::abort();
  GoToSection(text, true);
  GoToSection(text, false);
  InsertSnippet(text, "|||||\r|");
  if (!(text.Clamp(text.Caret) == text.Caret)) std::abort();
  return 0;
}
