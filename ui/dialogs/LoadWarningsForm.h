#pragma once
// The Warnings dialog after a load: the problems that did not stop the load, compile errors first.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QListWidget;

namespace zv {

class TLoadWarningsForm : public QDialog {
  Q_OBJECT
public:
  TLoadWarningsForm(const std::vector<std::string>& compileErrors, const std::vector<std::string>& missingParameters,
                    QWidget* parent = nullptr);
  ~TLoadWarningsForm() override;

  QListWidget* List() const { return FList; }
  void done(int result) override;

private:
  QListWidget* FList = nullptr;
};

void ShowLoadWarningsForm(const std::vector<std::string>& compileErrors,
                          const std::vector<std::string>& missingParameters);

// The load dialogs of the GUI for the parameter readers; part of the program's start-up. A formula
// too old for its parameter set is offered to the updater the program hands here (none: not offered).
void InstallQtLoadDialogs(std::function<void(const std::string& fileName)> updateFormulas);

}  // namespace zv
