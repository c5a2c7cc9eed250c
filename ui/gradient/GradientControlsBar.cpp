/*
 * Shows the selection of a gradient's active node list as numbers and a colour swatch, and reports
 * edits of those numbers. Show reads the gradient and sends each value through ShowValue, which
 * turns the markers for no selection and for differing nodes into a disabled or a blank input.
 * FShowing is true meanwhile, so the change signals that Show itself causes do not come back as
 * edits. The bar writes nothing to the gradient: an edit leaves through OnEdit and a click on the
 * swatch through OnSelectColor.
 */
#include "ui/gradient/GradientControlsBar.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <optional>

#include "engine/FracGradient.h"
#include "foundation/GenUtils.h"
#include "framework/GenSetup.h"
#include "ui/base/ColorForm.h"

namespace zv {

// The colour of the selected nodes over a checkerboard (left half) and opaque (right half).
class TGradientColorBox : public QWidget {
public:
  using QWidget::QWidget;
  std::function<void()> OnClick;
  void SetColor(std::optional<QRgb> color, int opacity) {
    FColor = color;
    FOpacity = opacity;
    update();
  }
  std::optional<QRgb> Color() const { return FColor; }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the box does nothing, so a press can be called off by dragging away before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!FColor) {
      painter.fillRect(rect(), palette().color(QPalette::Button));
      return;
    }
    const QColor color(*FColor);
    // Tiles may run past the middle: at width 28 the half is 14, and the tile at x 8 ends at 15.
    // The opaque fill of the right half covers the excess, so it has to come after the tiles.
    for (int y = 0; y < height(); y += 8)
      for (int x = 0; x < width() / 2; x += 8)
        painter.fillRect(QRect(x, y, 8, 8), ((x + y) / 8) % 2 ? QColor(192, 192, 192) : QColor(255, 255, 255));
    QColor see = color;
    see.setAlpha(FOpacity);
    painter.fillRect(QRect(0, 0, width() / 2, height()), see);
    painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), color);
  }

private:
  std::optional<QRgb> FColor;
  int FOpacity = 255;
};

bool IsSelectedValue(int32_t value) { return value != gsNoneSelected && value != gsSelectedDiffer; }

TGradientControlsBar::TGradientControlsBar(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(ScaleForDpi(16), 0, ScaleForDpi(4), 0);
  FSelectedBox = new TGradientColorBox(this);
  FSelectedBox->setObjectName(QStringLiteral("SelectedBox"));
  FSelectedBox->setMinimumSize(ScaleForDpi(24), ScaleForDpi(69));
  grid->addWidget(FSelectedBox, 0, 0, 3, 1);
  FSelectedBox->OnClick = [this] {
    if (OnSelectColor) OnSelectColor();
  };
  grid->setColumnStretch(0, 1);
  static const char* const labels[] = {"Rot&ation:", "&Position:", "Opa&city:", "&Red:",      "Gree&n:",
                                       "&Blue:",     "&Hue:",      "&Saturation:", "&Luminance:"};
  static const char* const names[] = {"RotationInput", "PositionInput",   "OpacityInput",
                                      "RedInput",      "GreenInput",      "BlueInput",
                                      "HueInput",      "SaturationInput", "LuminanceInput"};
  for (int i = 0; i < GradientInputCount; ++i) {
    auto* label = new QLabel(QString::fromLatin1(labels[i]), this);
    auto* input = new QSpinBox(this);
    input->setObjectName(QString::fromLatin1(names[i]));
    // One below the range shows as empty: no value, or the selected nodes differ.
    const int maximum = i <= giPosition ? 32767 : i == giHue ? 359 : 255;
    const int minimum = i <= giPosition ? -32768 : 0;
    // Opacity, for example, runs from -1 to 255, with -1 as the blank state. The special text is a
    // space because Qt turns the feature off for an empty string.
    input->setRange(minimum - 1, maximum);
    input->setSpecialValueText(QStringLiteral(" "));
    label->setBuddy(input);
    FLabels[static_cast<size_t>(i)] = label;
    FInputs[static_cast<size_t>(i)] = input;
    // The inputs fill three rows column by column, and column 0 is left to the colour box: input 7
    // lands in row 1 with its label in column 5 and its spin box in column 6.
    grid->addWidget(label, i % 3, 1 + (i / 3) * 2);
    grid->addWidget(input, i % 3, 2 + (i / 3) * 2);
    connect(input, &QSpinBox::valueChanged, this, [this, i, input](int value) {
      // The minimum is the blank state and not a number, so stepping down to it sends no edit.
      if (!FShowing && value != input->minimum() && OnEdit) OnEdit(i, value);
    });
  }
}

void TGradientControlsBar::ShowValue(int index, bool enabled, int32_t value) {
  QSpinBox* input = FInputs[static_cast<size_t>(index)];
  const bool none = value == gsNoneSelected;
  input->setEnabled(enabled && !none);
  FLabels[static_cast<size_t>(index)]->setEnabled(enabled && !none);
  // Differing values leave the input enabled but blank. A marker must not reach setValue, which
  // clamps to the range and could show it as a number.
  input->setValue(!enabled || !IsSelectedValue(value) ? input->minimum() : value);
}

void TGradientControlsBar::Show(const TGradient* gradient, bool opacityOnly) {
  const TRestoreValue showing(FShowing, true);
  const bool colorActive = gradient && gradient->ColorNodes().IsActive();
  const TGradientItems* list = !gradient      ? nullptr
                               : colorActive ? static_cast<const TGradientItems*>(&gradient->ColorNodes())
                                             : &gradient->OpacityNodes();
  const int selected = list ? list->SelectedCount() : 0;
  const int32_t position = list ? list->SelectedPosition() : gsNoneSelected;
  // A position is shown for exactly one selected node; with none or several the input is blank and
  // off.
  ShowValue(giPosition, list != nullptr, selected == 1 ? position : gsNoneSelected);
  // Rotation is read from the list as a whole, so this input stays on even with no node selected.
  ShowValue(giRotation, list != nullptr,
            list ? list->GetRotationValue() ? static_cast<int32_t>(list->Rotation()) : 0 : gsNoneSelected);
  std::optional<QRgb> boxColor;
  int boxOpacity = 255;
  int32_t opacity = gsNoneSelected;
  if (gradient && !colorActive) {
    opacity = gradient->OpacityNodes().SelectedOpacity();
    if (selected == 1) {
      const TPackedColor entry = gradient->TableEntry(WrapGradientPosition(position) * GradientEntriesPerPosition);
      boxColor = opacityOnly ? qRgb(opacity, opacity, opacity) : (0xFF000000u | (entry & 0xFFFFFFu));
    }
  } else if (gradient) {
    const int32_t color = gradient->ColorNodes().SelectedColor();
    if (color == gsSelectedDiffer) boxColor = qRgb(0, 0, 0);
    else if (color != gsNoneSelected) boxColor = ColorRefToQColor(static_cast<TColorRef>(color)).rgb();
    // This opacity reaches only the colour box, since the opacity input is off while the colour
    // list is active.
    if (selected == 1)
      opacity = PackedAlpha(gradient->TableEntry(WrapGradientPosition(position) * GradientEntriesPerPosition));
  }
  // The markers stop here and leave the box opaque, because setAlpha takes only 0 to 255.
  if (IsSelectedValue(opacity)) boxOpacity = opacity;
  FSelectedBox->SetColor(boxColor, boxOpacity);
  ShowValue(giOpacity, gradient && !colorActive, gradient && !colorActive ? opacity : gsNoneSelected);
  // Needs giRed to giLuminance to stay consecutive and in the order of the channel numbers:
  // channel 3 goes to input 6, the hue.
  for (int channel = 0; channel < 6; ++channel)
    ShowValue(giRed + channel, colorActive,
              colorActive ? gradient->ColorNodes().SelectedChannel(channel) : gsNoneSelected);
}

void TGradientControlsBar::ShowPickedColor(TColorRef color) { FSelectedBox->SetColor(ColorRefToQColor(color).rgb(), 255); }

}  // namespace zv
