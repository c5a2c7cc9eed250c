#pragma once
// The gradient editor's Controls bar: the colour of the selected points over a checkerboard and the
// nine inputs of rotation, position, opacity and the six colour channels of the active list.
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "foundation/GenColor.h"

class QLabel;
class QSpinBox;

namespace zv {

class TGradient;
class TGradientColorBox;

// Inputs of the Controls bar, in tab order.
constexpr int giRotation = 0;
constexpr int giPosition = 1;
constexpr int giOpacity = 2;
constexpr int giRed = 3;
constexpr int giGreen = 4;
constexpr int giBlue = 5;
constexpr int giHue = 6;
constexpr int giSaturation = 7;
constexpr int giLuminance = 8;
constexpr int GradientInputCount = 9;

// A value of the selected points that is one number: neither none selected nor differing ones.
bool IsSelectedValue(int32_t value);

class TGradientControlsBar : public QWidget {
public:
  explicit TGradientControlsBar(QWidget* parent);

  QSpinBox* Input(int index) const { return FInputs[static_cast<size_t>(index)]; }
  // Shows the selection of the gradient's active list; each input with its label is off when its value
  // is none, empty when the selected points differ, else shows the number. Without a gradient all is off.
  void Show(const TGradient* gradient, bool opacityOnly);
  // A colour that is being picked: the colour box shows it opaque until the next Show.
  void ShowPickedColor(TColorRef color);

  // A click on the colour box.
  std::function<void()> OnSelectColor;
  // A value typed or stepped in an input, never one that Show put there.
  std::function<void(int input, int value)> OnEdit;

private:
  void ShowValue(int index, bool enabled, int32_t value);

  TGradientColorBox* FSelectedBox = nullptr;
  std::array<QSpinBox*, GradientInputCount> FInputs{};
  std::array<QLabel*, GradientInputCount> FLabels{};
  bool FShowing = false;
};

}  // namespace zv
