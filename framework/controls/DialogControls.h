#pragma once
// Small pieces the program's dialogs share: the OK and Cancel buttons and a port number field.
#include <QLineEdit>

class QBoxLayout;
class QDialog;

namespace zv {

// The OK (default) and Cancel buttons at the bottom right of a dialog.
void AddOkCancelButtons(QDialog& dialog, QBoxLayout& layout);

// A port number field: whole numbers from 1 to 65535.
class TPortEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TPortEdit(QWidget* parent = nullptr);
  int Port() const { return text().toInt(); }
  void SetPort(int port) { setText(QString::number(port)); }
  // False, with a warning and the focus, when the text is no port number.
  bool Check();
};

}  // namespace zv
