#pragma once
// The texts the gradient editor shows in the main window's status bar while it is active: the points
// of the active list and which list is active, and the colour under the mouse on a curve.
#include <QString>
#include <array>
#include <optional>

#include "foundation/GenColor.h"

namespace zv {

class TGradient;
class TTaskStatusBar;

// The status bar's panels while the window is active.
constexpr int GradientStatusPanelCount = 6;

class TGradientStatusTexts {
public:
  const QString& Text(int panel) const { return FTexts[static_cast<size_t>(panel)]; }
  // Panels 0 to 2; empty without a gradient.
  void ShowList(const TGradient* gradient);
  // Panels 3 to 5: the red, green and blue of the colour, or empty. False when that changed nothing.
  bool ShowColor(std::optional<TColorRef> color);

  void AddPanels(TTaskStatusBar& bar) const;
  // Into a bar that has the editor's panels.
  void WriteTo(TTaskStatusBar& bar) const;

private:
  std::array<QString, GradientStatusPanelCount> FTexts;
};

}  // namespace zv
