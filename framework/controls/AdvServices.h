#pragma once
// What the control set asks of the main window's services. The clipboard manager implements the
// clipboard monitor and installs it at start-up; until then the controls read the clipboard
// themselves.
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

// Installs the monitor the edit controls use (nullptr removes it). Install on the main thread; the
// caller keeps the monitor alive until it installs nullptr.
void SetEditClipboardMonitor(IClipboardMonitor* monitor);
IClipboardMonitor* EditClipboardMonitor();
// Tells the installed monitor that a control has cut or copied.
void RefreshEditClipboardMonitor();

}  // namespace zv
