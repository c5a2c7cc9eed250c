#pragma once
// One page of the Options dialog. A page builds its controls, copies its settings into them when the
// dialog opens, says which value it cannot store, and stores its settings when the dialog applies.
// The dialog itself only navigates, checks the pages in order, applies them and notifies.
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QLineEdit;
class QTreeWidget;
class QWidget;

namespace zv {

// A value a page cannot store: the control to focus and the message to show.
struct TOptionsInvalid {
  QWidget* Control = nullptr;
  std::string Message;
};

// Collects a page's refusals in the order of its controls; the first one is shown.
class TOptionsChecks {
public:
  void WholeNumber(QLineEdit* edit, std::int64_t low, std::int64_t high, const char* what);
  void Number(QLineEdit* edit, double low, double high, const char* what, const char* range);
  void Refuse(QWidget* control, std::string message);
  const std::optional<TOptionsInvalid>& First() const { return FFirst; }

private:
  std::optional<TOptionsInvalid> FFirst;
};

class TOptionsPage : public QObject {
  Q_OBJECT
public:
  // The dialog is the parent of the dialogs a page opens and lends the page its font and palette.
  explicit TOptionsPage(QWidget* dialog) : FDialog(dialog) {}
  ~TOptionsPage() override;

  // The page's object name and its tab caption.
  virtual const char* Name() const = 0;
  virtual QString Caption() const = 0;
  // Builds the controls into the page; once, before Load.
  virtual void Create(QWidget* page) = 0;
  // Copies the settings into the controls; handlers of the controls hold still meanwhile.
  void Load();
  virtual void Check(TOptionsChecks& checks) const;
  // Stores the page's settings; called only after every page passed its check.
  virtual void Apply() = 0;
  // Coming to the page: a page with a list selects and focuses its first row.
  virtual void Entered();

protected:
  virtual void Fill() = 0;
  QWidget* Dialog() const { return FDialog; }
  // True while Load copies the settings, and while a row's values are shown.
  bool FFilling = false;

private:
  QWidget* FDialog;
};

// Selects and focuses the first row of a page's list.
void SelectFirstRow(QTreeWidget* list);

}  // namespace zv
