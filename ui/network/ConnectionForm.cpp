/*
 * Asks for the host, password and port of a server, either starting from remembered values or from
 * those passed to SetServer. The constructor builds the fields and then loads the placement. OK
 * runs accept, which checks the fields and copies them into the members the getters return, so
 * callers read these only after the dialog was accepted. Closing goes through done, which saves
 * the placement.
 */
#include "ui/network/ConnectionForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Serializers.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/DialogControls.h"
#include "network/ClientConnections.h"

namespace zv {

TConnectionForm::TConnectionForm(bool editMode, QWidget* parent) : QDialog(parent), FEditMode(editMode) {
  // Add and edit keep separate placements: only the add dialog remembers what was typed.
  setObjectName(editMode ? QStringLiteral("TConnectionEditForm") : QStringLiteral("TConnectionForm"));
  setWindowTitle(editMode ? QStringLiteral("Edit Connection") : QStringLiteral("Add Connection"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("Creates or edits a connection to a computer running Zarvex Orbita Server."), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* form = new QFormLayout;
  FHostEdit = new QLineEdit(this);
  FPasswordEdit = new QLineEdit(this);
  FPasswordEdit->setEchoMode(QLineEdit::Password);
  FPortEdit = new TPortEdit(this);
  FDefaultPort = new QCheckBox(QStringLiteral("Use &default port"), this);
  auto* hostLabel = new QLabel(QStringLiteral("&Host Address:"), this);
  auto* passwordLabel = new QLabel(QStringLiteral("&Password:"), this);
  auto* portLabel = new QLabel(QStringLiteral("P&ort:"), this);
  hostLabel->setBuddy(FHostEdit);
  passwordLabel->setBuddy(FPasswordEdit);
  portLabel->setBuddy(FPortEdit);
  form->addRow(hostLabel, FHostEdit);
  form->addRow(passwordLabel, FPasswordEdit);
  auto* portLine = new QHBoxLayout;
  portLine->addWidget(FPortEdit);
  portLine->addWidget(FDefaultPort);
  portLine->addStretch();
  form->addRow(portLabel, portLine);
  layout->addLayout(form);
  AddOkCancelButtons(*this, *layout);
  // Checking the box puts the default port back and locks the field; unchecking leaves that number
  // there as a starting point for editing.
  connect(FDefaultPort, &QCheckBox::toggled, this, [this](bool on) {
    if (on) FPortEdit->SetPort(DefaultServerPort);
    FPortEdit->setEnabled(!on);
  });
  FDefaultPort->setChecked(true);
  FPortEdit->SetPort(DefaultServerPort);
  FPortEdit->setEnabled(false);
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
}

TConnectionForm::~TConnectionForm() = default;

void TConnectionForm::SetServer(const std::string& host, int32_t port, const std::string& password) {
  FHostEdit->setText(QString::fromStdString(host));
  FPasswordEdit->setText(QString::fromStdString(password));
  FPortEdit->SetPort(port);
  FDefaultPort->setChecked(port == DefaultServerPort);
  // Set directly as well, because toggled is not emitted when the box already had the wanted
  // state.
  FPortEdit->setEnabled(port != DefaultServerPort);
}

// One pass serves loading and saving: the locals start from the fields, go through the serializer
// and are written back. Edit mode stays out, so the server being edited neither replaces the
// remembered values nor is replaced by them.
void TConnectionForm::SerializeSettings(TStructuredSerializer& serializer) {
  if (FEditMode) return;
  std::string host = FHostEdit->text().toStdString();
  int32_t port = FPortEdit->Port();
  bool defaultPort = FDefaultPort->isChecked();
  SerializeString(serializer, "Host", host);
  SerializeInteger(serializer, "Port", port);
  SerializeBoolean(serializer, "DefaultPort", defaultPort);
  FHostEdit->setText(QString::fromStdString(host));
  // A stored port outside 1 to 65535, such as 0 or 70000, falls back to the default.
  FPortEdit->SetPort(port < 1 || port > 65535 ? DefaultServerPort : port);
  FDefaultPort->setChecked(defaultPort);
  FPortEdit->setEnabled(!defaultPort);
}

// Returning before QDialog::accept keeps the dialog open with the members untouched. The host is
// trimmed, the password is taken exactly as typed.
void TConnectionForm::accept() {
  const QString host = FHostEdit->text().trimmed();
  if (host.isEmpty()) {
    AdvMessageDlg("Please enter the host address.", mtWarning, MsgDlgButtons({mbOK}), 0);
    FHostEdit->setFocus();
    return;
  }
  if (!FDefaultPort->isChecked() && !FPortEdit->Check()) return;
  FHost = host.toStdString();
  FPassword = FPasswordEdit->text().toStdString();
  FPort = FDefaultPort->isChecked() ? DefaultServerPort : FPortEdit->Port();
  QDialog::accept();
}

// QDialog's accept and reject both end here, so the placement is saved after Cancel too.
void TConnectionForm::done(int result) {
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

}  // namespace zv
