#pragma once
// The Welcome dialog of a start: where to begin (work, what's new, the tutorials or the workspace),
// and whether to show it again.
#include <QDialog>

class QCheckBox;
class QRadioButton;

namespace zv {

class TWelcomeForm : public QDialog {
  Q_OBJECT
public:
  explicit TWelcomeForm(QWidget* parent = nullptr);

  QRadioButton* StartButton() const { return FChoices[0]; }
  QRadioButton* WhatsNewButton() const { return FChoices[1]; }
  QRadioButton* TutorialsButton() const { return FChoices[2]; }
  QRadioButton* WorkspaceButton() const { return FChoices[3]; }
  QCheckBox* ShowOnStartupBox() const { return FShowOnStartup; }
  // The help page the chosen item opens after OK; empty for Start.
  QString ChosenTopic() const;

private:
  QRadioButton* FChoices[4];
  QCheckBox* FShowOnStartup;
};

// Shows the Welcome dialog modally, stores its check box whichever way it closes and opens the chosen
// page after OK.
void ShowWelcomeDialog(QWidget* parent);

}  // namespace zv
