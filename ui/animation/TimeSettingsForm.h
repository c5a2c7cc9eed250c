#pragma once
// The modal "Time Settings" dialog of a fractal document's animation: frames, frame rate, which of the
// two stays when the rate changes, and how the existing keys follow a new length.
#include <QDialog>

#include "framework/controls/GenFormConfig.h"
#include "ui/animation/core/TimeSettings.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace zv {

class TCustomFractal;

class TTimeSettingsForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  TTimeSettingsForm(TCustomFractal& document, QWidget* parent = nullptr);
  ~TTimeSettingsForm() override;

  void SerializeSettings(TStructuredSerializer& serializer) override;
  const TTimeSettings& Settings() const { return FSettings; }
  TKeepKeys KeepKeys() const;

  QLineEdit* FramesEdit() const { return FFramesEdit; }
  QLineEdit* RateEdit() const { return FRateEdit; }
  QLabel* TimeLabel() const { return FTimeValue; }
  QRadioButton* LockTimeButton() const { return FLockTime; }
  QRadioButton* KeepLastButton() const { return FKeepLast; }
  QRadioButton* KeepFirstButton() const { return FKeepFirst; }

  // The edits' texts taken as inputs (each edit also does this when it loses the focus or on Enter);
  // a refused text is replaced by the value that stays.
  void TakeInputs();

  void done(int result) override;

private:
  void FramesEntered();
  void RateEntered();
  void ShowValues();

  TCustomFractal& FDocument;
  TTimeSettings FSettings;
  QLineEdit* FFramesEdit;
  QLineEdit* FRateEdit;
  QLabel* FTimeValue;
  QRadioButton* FLockFrames;
  QRadioButton* FLockTime;
  QRadioButton* FScale;
  QRadioButton* FKeepFirst;
  QRadioButton* FKeepLast;
};

// Shows the dialog for the document; OK applies it as one undo step "Time Settings".
void EditTimeSettings(TCustomFractal& document, QWidget* parent);

}  // namespace zv
