/*
 * Shows the warnings collected by a load in a modal dialog, and supplies the Qt side of the
 * questions that the parameter readers ask through ILoadDialogs. InstallQtLoadDialogs registers
 * one adapter object at start-up. Its methods then open the missing formula dialog, the image
 * browser or the warnings dialog, or pass the request on to the hooks registry and the updater.
 * The warnings dialog is filled completely in its constructor, restores its placement there and
 * saves it again in done.
 */
#include "ui/dialogs/LoadWarningsForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "document/FracParReaders.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "ui/base/Hooks.h"
#include "ui/base/ImageFileDialog.h"
#include "ui/dialogs/MissingFormulaForm.h"

namespace zv {
namespace {

// Adapter between the readers and the dialogs. Apart from the updater it keeps no state: each
// answer goes back through the return value and the reference arguments.
class TQtLoadDialogs final : public ILoadDialogs {
public:
  std::function<void(const std::string& fileName)> Updater;
  int AskMissingFormula(const std::string& fileName, const std::string& entryName, std::string& matchFile) override {
    const int code = ShowMissingFormulaForm(fileName, entryName, matchFile);
    // Handles the events still pending after the dialog has closed, such as repaints of the
    // windows beneath it, before control returns to the caller.
    QApplication::processEvents();
    return code;
  }
  // Browsing for an entry belongs to the browser, through the hooks registry.
  bool BrowseForEntry(TFileTypeIndex fileKind, std::string& fileName, std::string& entryName, const std::string& caption,
                      const std::string& baseClass) override {
    return Hooks().BrowseForEntry(fileKind, fileName, entryName, caption, baseClass);
  }
  void UpdateFormulas(const std::string& fileName) override {
    // An empty std::function throws when called, so a program that installed no updater needs this
    // test.
    if (Updater) Updater(fileName);
  }
  // True only when the user agreed to look for the file and then picked one. Declining the
  // question leaves the replacement untouched; leaving the image browser without a name makes it
  // empty and gives false.
  bool AskMissingImage(const std::string& fileName, std::string& replacement) override {
    if (AdvMessageDlg("Zarvex Orbita was unable to find the file '" + fileName +
                          "'.\rDo you want to look for the file yourself?",
                      mtWarning, MsgDlgButtons({mbOK, mbCancel}), 0) != mrOk)
      return false;
    replacement = BrowseForImage("Select replacement for " + fileName);
    return !replacement.empty();
  }
  void ShowLoadWarnings(const std::vector<std::string>& compileErrors,
                        const std::vector<std::string>& missingParameters) override {
    ShowLoadWarningsForm(compileErrors, missingParameters);
  }
};

}  // namespace

TLoadWarningsForm::TLoadWarningsForm(const std::vector<std::string>& compileErrors,
                                     const std::vector<std::string>& missingParameters, QWidget* parent)
    : QDialog(parent) {
  setObjectName("LoadWarningsForm");
  setWindowTitle("Warnings");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  auto* message = new QLabel(
      "The following errors occurred while trying to open the fractal or parameter set. It might not be restored "
      "correctly.",
      this);
  message->setWordWrap(true);
  top->addWidget(message, 1);
  layout->addLayout(top);
  // The form owns the list as its parent, and the list owns the items created below with it as
  // parent, so none of them is deleted by hand.
  FList = new QListWidget(this);
  // A long message wraps inside the list rather than running off its right edge.
  FList->setWordWrap(true);
  FList->setResizeMode(QListView::Adjust);
  FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // State image 0 marks a compile error, 1 a missing parameter.
  const QIcon errorIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
  const QIcon missingIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this);
  // Constructing an item with the list as parent appends it, so the order of these two loops puts
  // compile errors above missing parameters.
  for (const std::string& line : compileErrors) new QListWidgetItem(errorIcon, ToQString(line), FList);
  for (const std::string& line : missingParameters) new QListWidgetItem(missingIcon, ToQString(line), FList);
  layout->addWidget(FList, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(520, 300);
  // Comes after resize, so the 520 by 300 set above is only the starting size and does not
  // override a restored placement.
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
}

TLoadWarningsForm::~TLoadWarningsForm() = default;

// OK, Escape and the window's close button all end here through QDialog, so the placement is saved
// however the dialog closes. It is saved before the base call hides the window.
void TLoadWarningsForm::done(int result) {
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

void ShowLoadWarningsForm(const std::vector<std::string>& compileErrors,
                          const std::vector<std::string>& missingParameters) {
  // exec blocks until the dialog closes, so the form can live on the stack. Without an active
  // window the parent is null and the dialog stands on its own.
  TLoadWarningsForm form(compileErrors, missingParameters, QApplication::activeWindow());
  form.exec();
}

void InstallQtLoadDialogs(std::function<void(const std::string& fileName)> updateFormulas) {
  // Static because the registered pointer must stay valid after this function returns. A second
  // call keeps the same object and replaces only its updater.
  static TQtLoadDialogs dialogs;
  dialogs.Updater = std::move(updateFormulas);
  InstallLoadDialogs(&dialogs);
}

}  // namespace zv
