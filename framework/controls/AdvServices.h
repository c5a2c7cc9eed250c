#pragma once
// What the control set asks of the main window's services. The clipboard manager implements the
// clipboard monitor and the program's start-up function installs it; until then the controls read
// the clipboard themselves.
#include <QString>
#include <cstdint>
#include <optional>

namespace zv {

class IClipboardMonitor {
public:
  virtual ~IClipboardMonitor() = default;
  // True when the clipboard held text of any kind at its last classification; reads no clipboard.
  virtual bool HasText() = 0;
  // Reads and classifies the clipboard again and tells its subscribers when the kind changed.
  virtual void Refresh() = 0;
  // True when the clipboard, at its last classification, held a colour or a complex number in the
  // text forms the colour selector and the complex edits copy.
  virtual bool HasColor() = 0;
  virtual bool HasComplex() = 0;
  // Classify again after a control put such a text on the clipboard.
  virtual void ColorCopied() = 0;
  virtual void ComplexCopied() = 0;
};

// The monitor the edit and animation controls ask, else one that reads the clipboard at every
// question. InstallClipboardMonitor returns the monitor it replaces (nullptr goes back to reading);
// install on the main thread and keep the monitor alive until it is replaced.
IClipboardMonitor& ClipboardMonitor();
IClipboardMonitor* InstallClipboardMonitor(IClipboardMonitor* monitor);
// Tells the monitor that a control has cut or copied.
void RefreshEditClipboardMonitor();

// The clipboard's text as it is now.
QString ClipboardText();

// The colour text that the colour selector copies: an integer from 0 to 4294967295 (AnimCtrls.cpp).
std::optional<std::uint32_t> ParseColorText(const QString& text);

}  // namespace zv
