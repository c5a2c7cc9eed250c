/*
 * Lets the user choose the frames to render, the file number offset and the motion blur, with a
 * label that previews the resulting file names. An edit goes straight into the shared FValues and
 * is then announced by a signal. The boxes are filled from FValues in turn by Fill, ShowFrames and
 * ShowMotionBlur; the last two set FFilling meanwhile, so that a shown value is not taken for an
 * edit. Fill leaves the begin and end boxes and the names alone, so ShowFrames has to run as well.
 */
#include "ui/main/render/RenderAnimationGroup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <algorithm>
#include <filesystem>

#include "foundation/GenUtils.h"
#include "framework/controls/QtStrings.h"
#include "ui/main/render/RenderSettings.h"

namespace zv {

// Plain text keeps a file name with markup characters as it is. The Ignored width and the minimum
// of 1 let the layout make the label narrower than its text, which is what gives Elide something
// to cut.
TOneLineLabel::TOneLineLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setMinimumWidth(1);
}

// The whole text is kept apart because text() holds only the cut one.
void TOneLineLabel::SetWholeText(const QString& text) {
  FWholeText = text;
  setToolTip(text);
  Elide();
}

void TOneLineLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

// Cuts from FWholeText and not from text(), so a label that grows wider gets its lost end back.
// The comparison spares a needless setText, and with it a layout update, at each resize.
void TOneLineLabel::Elide() {
  const QString shown = fontMetrics().elidedText(FWholeText, Qt::ElideRight, contentsRect().width());
  if (shown != text()) setText(shown);
}

TRenderAnimationGroup::TRenderAnimationGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent)
    : TRenderGroup(QStringLiteral("Animation"), values, source, parent) {
  auto* grid = new QGridLayout(this);
  // The positions in this list are the values of FrameRange: 0, 1 and 2, and ShowFrames tests them
  // by number. The same goes for the motion blur list, where 4 is "Custom:". A new entry in
  // between would shift both.
  FFrameRangeInput = MakeCombo("FrameRangeInput", {"Single frame", "Entire animation", "Custom frame range:"}, false);
  FBeginFrameInput = MakeSpin("BeginFrameInput", 1, 1 << 30);
  FEndFrameInput = MakeSpin("EndFrameInput", 1, 1 << 30);
  // A frame counts once typed whole (Return, Tab, OK): each box moves the other out of its way, so a
  // value taken at each key would let "4" of "40" pull the begin frame down to 4.
  FBeginFrameInput->setKeyboardTracking(false);
  FEndFrameInput->setKeyboardTracking(false);
  FOffsetInput = MakeSpin("OffsetInput", -(1 << 30), 1 << 30);
  FFileNamesLabel = new TOneLineLabel(this);
  FFileNamesLabel->setObjectName(QStringLiteral("FileNamesLabel"));
  FMotionBlurInput = MakeCombo("MotionBlurInput", {"Off", "Minimum", "Normal", "Maximum", "Custom:"}, false);
  FBlurAmountInput = MakeCombo("BlurAmountInput", {"10", "25", "50", "75", "100", "250", "500"}, true);
  grid->addWidget(new QLabel(QStringLiteral("Frames:"), this), 0, 0);
  grid->addWidget(FFrameRangeInput, 0, 1);
  grid->addWidget(FBeginFrameInput, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("to"), this), 0, 3);
  grid->addWidget(FEndFrameInput, 0, 4);
  grid->addWidget(new QLabel(QStringLiteral("File number offset:"), this), 1, 0);
  grid->addWidget(FOffsetInput, 1, 1);
  grid->addWidget(FFileNamesLabel, 2, 0, 1, 5);
  grid->addWidget(new QLabel(QStringLiteral("Motion blur:"), this), 3, 0);
  grid->addWidget(FMotionBlurInput, 3, 1);
  grid->addWidget(FBlurAmountInput, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("%"), this), 3, 3);

  connect(FFrameRangeInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FValues.FrameRange = FFrameRangeInput->currentIndex();
            emit FramesChanged();
          }));
  // The stored range never ends before it begins: with 10 to 40, a begin frame of 50 gives 50 to
  // 50. Only FValues changes here; the other box follows when ShowFrames runs.
  connect(FBeginFrameInput, &QSpinBox::valueChanged, this, Guarded([this] {
            FValues.BeginFrame = FBeginFrameInput->value();
            FValues.EndFrame = std::max(FValues.EndFrame, FValues.BeginFrame);
            emit FramesChanged();
          }));
  // The mirror case: with 10 to 40, an end frame of 5 gives 5 to 5.
  connect(FEndFrameInput, &QSpinBox::valueChanged, this, Guarded([this] {
            FValues.EndFrame = FEndFrameInput->value();
            FValues.BeginFrame = std::min(FValues.BeginFrame, FValues.EndFrame);
            emit FramesChanged();
          }));
  connect(FOffsetInput, &QSpinBox::valueChanged, this, Guarded([this] {
            FValues.Export.FFileNumberOffset = FOffsetInput->value();
            emit FramesChanged();
          }));
  connect(FMotionBlurInput, &QComboBox::currentIndexChanged, this, Guarded([this] {
            FValues.MotionBlur = FMotionBlurInput->currentIndex();
            ShowMotionBlur();
          }));
  // The box holds percent and FValues a fraction: "250" is stored as 2.5. Text that is no number,
  // or lies outside 0 to 1000, leaves the last good value in place, yet Changed is emitted either
  // way.
  connect(FBlurAmountInput, &QComboBox::editTextChanged, this, Guarded([this] {
            double value = 0;
            if (ParseRenderNumber(FBlurAmountInput->currentText().toStdString(), value) && value >= 0 && value <= 1000)
              FValues.BlurAmount = value / 100;
            emit Changed();
          }));
}

void TRenderAnimationGroup::Fill() {
  FFrameRangeInput->setCurrentIndex(FValues.FrameRange);
  FOffsetInput->setValue(FValues.Export.FFileNumberOffset);
  FMotionBlurInput->setCurrentIndex(FValues.MotionBlur);
  ShowMotionBlur();
}

void TRenderAnimationGroup::ShowFrames(const std::string& destination) {
  // A movie is one file: no numbers to offset, one name to show.
  const bool movie = ExportFormat(FValues.FormatIndex).Capabilities & ecMovie;
  // The current frame alone is the default, and stays so for range 0.
  int32_t first = FSource.CurrentFrame, last = FSource.CurrentFrame;
  if (FValues.FrameRange == 1) first = 1, last = FSource.FrameCount;
  if (FValues.FrameRange == 2) first = FValues.BeginFrame, last = FValues.EndFrame;
  {
    // Without this the setValue calls below would run the handlers and overwrite the custom range
    // with the frames of the other choices.
    const QScopedValueRollback filling(FFilling, true);
    FBeginFrameInput->setEnabled(FValues.FrameRange == 2);
    FEndFrameInput->setEnabled(FValues.FrameRange == 2);
    FBeginFrameInput->setValue(first);
    FEndFrameInput->setValue(last);
    // The frames of each parameter set are its own: only a custom range has numbers to show.
    if (FSource.ParameterFileMode && FValues.FrameRange != 2) {
      FBeginFrameInput->clear();
      FEndFrameInput->clear();
    }
    FOffsetInput->setEnabled(!movie);
  }
  const std::string shown = destination.empty() ? "Fractal" + RenderExtension(FValues.FormatIndex) : destination;
  std::string names = std::filesystem::path(shown).filename().string();
  if (!movie) {
    names.clear();
    // Names at most eleven frames, as the label shows one line anyway: 1 to 200 stops at 11. It
    // also keeps a long animation from building thousands of names at each change.
    for (int32_t frame = first; frame <= std::min(last, first + 10); ++frame) {
      if (!names.empty()) names += ", ";
      names += std::filesystem::path(FValues.Export.GetSequenceFileName(shown, frame)).filename().string();
    }
  }
  FFileNamesLabel->SetWholeText(ToQString(names));
}

// With keyboard tracking off, a number still being typed is not in FValues yet. interpretText
// makes it the box's value, and the handlers then store it, so this belongs before the values are
// read.
void TRenderAnimationGroup::FinishTyping() {
  FBeginFrameInput->interpretText();
  FEndFrameInput->interpretText();
}

// Shows the amount of the present choice, editable for Custom only. A stored 0.25 is passed on as
// 25 percent, and the fraction that comes back is shown as percent again. FFilling keeps a
// preset's amount out of BlurAmount, so going back to Custom brings back the user's own number.
void TRenderAnimationGroup::ShowMotionBlur() {
  const QScopedValueRollback filling(FFilling, true);
  FBlurAmountInput->setEnabled(FValues.MotionBlur == 4);
  FBlurAmountInput->setEditText(
      ToQString(FloatToShortText(RenderMotionBlur(FValues.MotionBlur, FValues.BlurAmount * 100) * 100)));
}

}  // namespace zv
