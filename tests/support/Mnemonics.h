#pragma once
// The mnemonics of a window's controls, by letter: the caption of every button, and of every label with
// a buddy, whose "&" marks a letter. A letter with two captions steps between controls instead of
// reaching one.
#include <map>

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace zv::test {

inline std::map<QChar, QStringList> MnemonicOwners(const QWidget& root, bool shownOnly) {
  std::map<QChar, QStringList> owners;
  for (QWidget* control : root.findChildren<QWidget*>()) {
    if (shownOnly && !control->isVisible()) continue;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(control); label && label->buddy()) text = label->text();
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= text.size() || text[at + 1] == QLatin1Char('&')) continue;
    owners[text[at + 1].toLower()] << text;
  }
  return owners;
}

}  // namespace zv::test
