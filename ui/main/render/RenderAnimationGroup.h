#pragma once
// "Animation" of the render dialog, shown for an animated fractal and for a parameter file: the frames
// (one, all, or a custom range), the file number offset with the first file names, and motion blur.
#include <QLabel>
#include <string>

#include "ui/main/render/RenderGroup.h"

class QComboBox;
class QSpinBox;

namespace zv {

// A label of one line whatever its text: cut with "..." where its room ends, the whole text its tip.
// The frames' file names wrapped made the dialog taller than the screen and cut off its right side.
class TOneLineLabel : public QLabel {
public:
  explicit TOneLineLabel(QWidget* parent);
  void SetWholeText(const QString& text);
  const QString& WholeText() const { return FWholeText; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void Elide();
  QString FWholeText;
};

class TRenderAnimationGroup : public TRenderGroup {
  Q_OBJECT
public:
  TRenderAnimationGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent);

  // The frames of the range in the boxes, and the first file names of the destination (a file, or a
  // folder's set in parameter-file mode, named "Fractal").
  void ShowFrames(const std::string& destination);
  // Takes a frame still being typed, as leaving its box would.
  void FinishTyping();

signals:
  void FramesChanged();

protected:
  void Fill() override;

private:
  void ShowMotionBlur();

  QComboBox* FFrameRangeInput = nullptr;
  QSpinBox* FBeginFrameInput = nullptr;
  QSpinBox* FEndFrameInput = nullptr;
  QSpinBox* FOffsetInput = nullptr;
  TOneLineLabel* FFileNamesLabel = nullptr;
  QComboBox* FMotionBlurInput = nullptr;
  QComboBox* FBlurAmountInput = nullptr;
};

}  // namespace zv
