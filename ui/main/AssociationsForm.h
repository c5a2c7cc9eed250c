#pragma once
// The "File Type Associations" question at start-up: whether to make the program the default
// application of its document types.
#include <QDialog>

class QCheckBox;

namespace zv {

class TAssociationsForm : public QDialog {
  Q_OBJECT
public:
  explicit TAssociationsForm(QWidget* parent = nullptr);

  QCheckBox* DontAsk() const { return FDontAsk; }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  QCheckBox* FDontAsk = nullptr;
};

// Shows the dialog modally: true for "Make Default"; dontAsk takes the check box.
bool AskAssociations(bool& dontAsk);

}  // namespace zv
