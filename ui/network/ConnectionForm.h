#pragma once
// The dialog that adds a render server to the connection list or edits one.
#include <QDialog>
#include <string>

#include "framework/controls/GenFormConfig.h"

class QCheckBox;
class QLineEdit;

namespace zv {

class TPortEdit;

class TConnectionForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  // In add mode it remembers the last host and port with its placement.
  explicit TConnectionForm(bool editMode, QWidget* parent = nullptr);
  ~TConnectionForm() override;

  std::string Host() const { return FHost; }
  std::string Password() const { return FPassword; }
  int32_t Port() const { return FPort; }
  // Fills the fields ("Use default port" checked for the default port).
  void SetServer(const std::string& host, int32_t port, const std::string& password);

  QLineEdit* HostEdit() const { return FHostEdit; }
  QLineEdit* PasswordEdit() const { return FPasswordEdit; }
  TPortEdit* PortEdit() const { return FPortEdit; }
  QCheckBox* DefaultPortBox() const { return FDefaultPort; }

  void SerializeSettings(TStructuredSerializer& serializer) override;
  void accept() override;
  void done(int result) override;

private:
  bool FEditMode;
  std::string FHost;
  std::string FPassword;  // never stored by the dialog
  int32_t FPort = 8691;
  QLineEdit* FHostEdit;
  QLineEdit* FPasswordEdit;
  TPortEdit* FPortEdit;
  QCheckBox* FDefaultPort;
};

}  // namespace zv
