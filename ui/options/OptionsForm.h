#pragma once
// The Options dialog: nine pages over the program's settings, each its own class (OptionsPage.h).
// The dialog shows the pages, checks every page on OK, applies them in page order and tells every
// listener that the settings changed. Cancel applies nothing.
#include <QDialog>
#include <memory>
#include <vector>

#include "framework/controls/GenFormConfig.h"

class QTabWidget;

namespace zv {

class TOptionsPage;

// Page indexes in order.
enum TOptionsPageIndex { opMouse, opFractal, opDefaults, opGradient, opEditor, opSyntax, opBrowser, opEnvironment,
                         opFolders, OptionsPageCount };

class TOptionsForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  explicit TOptionsForm(QWidget* parent = nullptr);
  ~TOptionsForm() override;

  QTabWidget* PageControl() const { return FPages; }
  TOptionsPage* Page(int index) const { return FPageList[static_cast<std::size_t>(index)].get(); }
  // Checks every page, then applies them in order and notifies. An invalid value or a failed page
  // shows its error, selects its page and control and applies nothing; false then.
  bool Apply();

  void accept() override;
  void SerializeSettings(TStructuredSerializer& serializer) override;
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void AddPage(std::unique_ptr<TOptionsPage> page);
  void ShowInvalid(int index, QWidget* control, const std::string& message);

  QTabWidget* FPages = nullptr;
  std::vector<std::unique_ptr<TOptionsPage>> FPageList;
  // The widget each page built its controls into, by page index.
  std::vector<QWidget*> FPageWidgets;
  int FActivePage = 0;
  bool FPlaced = false;
};

// Runs the dialog modally over the parent; true when the user pressed OK and the settings were applied.
bool ShowOptionsDialog(QWidget* parent);

}  // namespace zv
