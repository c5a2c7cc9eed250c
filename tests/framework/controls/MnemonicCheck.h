#pragma once
// Mnemonics a window offers twice: Alt and a letter that two visible controls claim moves the focus
// between them and presses neither.
#include <QAbstractButton>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QWidget>
#include <map>
#include <string>

namespace zv::test {

// "Alt+B: < &Back, &Browse..." for each letter more than one visible control of the window claims;
// empty when every mnemonic is unique.
inline std::string DuplicateMnemonics(const QWidget& window) {
  std::map<int, QStringList> owners;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window)) continue;
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->buddy()) text = label->text();
    else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) text = group->title();
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty()) owners[key[0].toCombined()].push_back(text);
  }
  std::string result;
  for (const auto& [key, texts] : owners)
    if (texts.size() > 1)
      result += QKeySequence(key).toString().toStdString() + ": " + texts.join(", ").toStdString() + "\n";
  return result;
}

}  // namespace zv::test
