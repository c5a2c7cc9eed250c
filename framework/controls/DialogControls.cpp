/*
 * Adds the two closing buttons to a dialog and provides a port number field that limits typing and
 * tests the finished text on request.
 */
#include "framework/controls/DialogControls.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPushButton>

#include "framework/AdvMessageHook.h"

namespace zv {

void AddOkCancelButtons(QDialog& dialog, QBoxLayout& layout) {
  auto* buttons = new QHBoxLayout;
  // The stretch comes first and pushes both buttons to the right.
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout.addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

TPortEdit::TPortEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new QIntValidator(1, 65535, this));
  setMaxLength(5);
  // Room for five digits, whatever the layout would give.
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
}

// The validator lets unfinished input such as an empty field stand, so the text is tested again
// here. A caller should use Port only after this returned true.
bool TPortEdit::Check() {
  bool ok = false;
  const int port = text().trimmed().toInt(&ok);
  if (ok && port >= 1 && port <= 65535) return true;
  AdvMessageDlg("Please enter a port number from 1 to 65535.", mtWarning, MsgDlgButtons({mbOK}), 0);
  setFocus();
  selectAll();
  return false;
}

}  // namespace zv
