#pragma once
// The Select Color dialog: one colour edited as red, green and blue and as hue, saturation and
// luminance at once, with an optional opacity, a live preview, clipboard copy and paste and the system
// colour dialog. Colours are platform colour values: red in the low byte. A shared service: the
// gradient editor, the tool windows' colour selectors and the options' colour boxes show it.
#include <QDialog>
#include <QSlider>
#include <cstdint>
#include <functional>

#include "foundation/GenColor.h"

class QAction;
class QSpinBox;
class QTimer;
class QToolButton;

namespace zv {

// A platform colour value (red in the low byte) and Qt's colour.
QColor ColorRefToQColor(uint32_t color);
uint32_t QColorToColorRef(const QColor& color);

class TAdvCustomColorBox;
class TCommandSet;
class TObject;

// A track bar whose background shows what each position would give.
class TColorTrackBar : public QSlider {
  Q_OBJECT
public:
  explicit TColorTrackBar(QWidget* parent = nullptr);
  // The colour of the column at x of a bar w wide (both inside the interior).
  std::function<QRgb(int x, int w)> Background;

protected:
  void paintEvent(QPaintEvent* event) override;
};

class TColorForm : public QDialog {
  Q_OBJECT
public:
  explicit TColorForm(QWidget* parent = nullptr);
  ~TColorForm() override;

  uint32_t Color() const { return FColor; }
  // Nothing when equal to the current colour.
  void SetColor(uint32_t color);
  int Opacity() const { return FOpacity; }
  void SetOpacity(int opacity);
  bool OpacityEnabled() const { return FOpacityEnabled; }
  void SetOpacityEnabled(bool enabled);
  bool IsPreview() const { return FPreview; }
  void SetPreview(bool preview);
  uint8_t Red() const { return FRed; }
  uint8_t Green() const { return FGreen; }
  uint8_t Blue() const { return FBlue; }
  TPackedHsl Hsl() const { return FHsl; }
  // Through the hue, saturation and luminance controls: the colour follows.
  void SetHsl(int hue, int saturation, int luminance);
  // Through the red, green and blue controls.
  void SetRgb(int red, int green, int blue);

  // The commands of the dialog's menu.
  void Choose();
  void Randomize();
  void Revert();
  void CopyColor();
  void PasteColor();
  void TogglePreview();
  // The dialog's menu commands, by id.
  TCommandSet& CommandSet() const { return *FCommands; }

  uint32_t StartColor = 0;
  int StartOpacity = 255;
  // Called while previewing whenever colour or opacity change, and whenever preview is toggled.
  std::function<void(TColorForm& form)> OnPreview;

protected:
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ClipboardChanged(TObject* = nullptr);
  void ColorChanged();
  void RedrawBars();
  void ShowValues();

  uint32_t FColor = 0;
  uint8_t FRed = 0, FGreen = 0, FBlue = 0;
  TPackedHsl FHsl = 0;
  int FOpacity = 255;
  bool FOpacityEnabled = true;
  bool FPreview = true;
  bool FShowing = false;  // values are being shown: control signals are not edits
  TAdvCustomColorBox* FBox;
  TColorTrackBar* FBars[7];  // red, green, blue, hue, saturation, luminance, opacity
  QSpinBox* FInputs[7];
  QWidget* FOpacityWidgets[2];
  QToolButton* FPreviewButton;
  QTimer* FRedraw;
  TCommandSet* FCommands;
  QAction* FPasteItem;
  QAction* FPreviewItem;
  class QMenu* FMenu;
};

// A plain colour without opacity or preview: true on OK with the colour written back.
bool SelectSimpleColor(uint32_t& color, QWidget* parent = nullptr);

// Registers the dialog's commands; each family that shows the dialog installs it (again changes nothing).
void InstallColorDialog();

}  // namespace zv
