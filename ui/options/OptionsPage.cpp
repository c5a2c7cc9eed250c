/*
 * Supplies the option pages' common behaviour: field checks that funnel into one stored refusal, a
 * guarded load around each page's own Fill, and defaults for optional steps.
 */
#include "ui/options/OptionsPage.h"

#include <QLineEdit>
#include <QTreeWidget>

#include "ui/options/OptionsRules.h"
#include "ui/options/OptionsWidgets.h"

namespace zv {

void TOptionsChecks::WholeNumber(QLineEdit* edit, std::int64_t low, std::int64_t high, const char* what) {
  if (!ParseWholeNumber(Text(edit), low, high))
    Refuse(edit, std::string(what) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
}

// The caller words the range itself, so that text must be kept in step with low and high.
void TOptionsChecks::Number(QLineEdit* edit, double low, double high, const char* what, const char* range) {
  if (!ParseNumber(Text(edit), low, high)) Refuse(edit, std::string(what) + " must be a number from " + range);
}

void TOptionsChecks::Refuse(QWidget* control, std::string message) {
  // Later refusals are dropped, so the order of checks decides which control is reported.
  if (!FFirst) FFirst = TOptionsInvalid{control, std::move(message)};
}

TOptionsPage::~TOptionsPage() = default;

void TOptionsPage::Load() {
  FFilling = true;
  Fill();
  FFilling = false;
}

// A page without an override refuses nothing.
void TOptionsPage::Check(TOptionsChecks&) const {}

void TOptionsPage::Entered() {}

void SelectFirstRow(QTreeWidget* list) {
  // An empty list leaves the focus where it was.
  if (list->topLevelItemCount() == 0) return;
  list->setCurrentItem(list->topLevelItem(0));
  list->setFocus();
}

}  // namespace zv
