#pragma once
// The fractal window's display as a drop target: a fractal file, a browser's parameter entry or
// fractal file, parameter text, or layers from the Fractal Properties window.
#include <string>

class QDragEnterEvent;
class QDropEvent;

namespace zv {

class TFractalForm;

class TFractalDrop {
public:
  explicit TFractalDrop(TFractalForm& form);

  // Whether the drag over the display is one the window takes: the display frames itself then.
  bool Highlight() const { return FHighlight; }
  bool DragEnter(QDragEnterEvent* event);
  void DragLeave();
  void Drop(QDropEvent* event);

  // What a drop loads into the window's document.
  void DropFractalFile(const std::string& fileName);
  void DropParameterEntry(const std::string& fileName, const std::string& entry);
  // Parameter text loaded as one "Paste" step; the window becomes untitled.
  void DropParameterText(const std::string& text);

private:
  TFractalForm& FForm;
  bool FHighlight = false;
};

}  // namespace zv
