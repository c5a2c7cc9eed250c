#pragma once
// The fractal window's finished image leaving the window: Copy Image puts it on the clipboard as a
// device-independent bitmap, Export Image writes it in a chosen format.
#include <string>

namespace zv {

class TFractalForm;

class TFractalImage {
public:
  explicit TFractalImage(TFractalForm& form);

  // Both do nothing until the image is complete.
  void Copy();
  void Export();

private:
  TFractalForm& FForm;
};

// Asks before a chosen name that the extension changed replaces an existing file.
bool ConfirmReplacingFile(const std::string& typed, const std::string& final);

}  // namespace zv
