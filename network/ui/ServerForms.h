#pragma once
// The render server's window: the connected clients, the log (also filed), the options, the address
// dialog and the icon in the notification area of the task bar.
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "foundation/GenNetwork.h"
#include "framework/controls/DialogControls.h"
#include "framework/controls/GenFormConfig.h"
#include "network/NetServer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace zv {

class TCommandSet;
class TLogFile;

// The server window's commands (Server.Options, .ClearLog, .Hide, .Exit, .Help, .Contents, .Index,
// .About and the tray's .Show), registered once before a window is made. The About box belongs to the
// program, which hands it here; a window made without one (an empty one takes it back) has its About
// item disabled.
void InstallServerWindow(std::function<void(QWidget* parent)> aboutBox = {});

class TServerAddFilterForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  explicit TServerAddFilterForm(QWidget* parent = nullptr);
  ~TServerAddFilterForm() override;

  // The addresses entered, once accepted.
  const TNetworkAddressFilter& Filter() const { return FFilter; }
  QRadioButton* SingleButton() const { return FSingle; }
  QRadioButton* RangeButton() const { return FRange; }
  QLineEdit* FromEdit() const { return FFromEdit; }
  QLineEdit* ToEdit() const { return FToEdit; }
  QLabel* FromLabel() const { return FFromLabel; }

  void SerializeSettings(TStructuredSerializer& serializer) override;
  void accept() override;
  void done(int result) override;

private:
  void UpdateMode();

  TNetworkAddressFilter FFilter;
  QRadioButton* FSingle;
  QRadioButton* FRange;
  QLabel* FFromLabel;
  QLabel* FToLabel;
  QLineEdit* FFromEdit;
  QLineEdit* FToEdit;
};

class TServerOptionsForm : public QDialog, public IFormSettings {
  Q_OBJECT
public:
  explicit TServerOptionsForm(QWidget* parent = nullptr);
  ~TServerOptionsForm() override;

  QTabWidget* Pages() const { return FPages; }
  QComboBox* PriorityBox() const { return FPriority; }
  QCheckBox* LogBox() const { return FLogEnabled; }
  QLineEdit* LogNameEdit() const { return FLogName; }
  QPushButton* BrowseButton() const { return FBrowse; }
  TPortEdit* PortEdit() const { return FPort; }
  QCheckBox* DefaultPortBox() const { return FDefaultPort; }
  QCheckBox* FilterBox() const { return FFilterEnabled; }
  QListWidget* FilterList() const { return FFilterList; }
  QPushButton* AddButton() const { return FAdd; }
  QPushButton* RemoveButton() const { return FRemove; }
  QCheckBox* PasswordBox() const { return FPasswordRequired; }
  QLineEdit* PasswordEdit() const { return FPassword; }
  QLineEdit* ConfirmEdit() const { return FConfirm; }
  const TNetworkAddressFilterList& Filters() const { return FFilters; }

  // Asked for the addresses to add (the address dialog by default); tests answer in its place.
  std::function<bool(TNetworkAddressFilter& filter)> OnAskAddresses;

  void SerializeSettings(TStructuredSerializer& serializer) override;
  void accept() override;
  void done(int result) override;
  void AddFilter();
  void RemoveFilter();

private:
  void UpdateControls();
  void ShowFilters(int selected);

  TNetworkAddressFilterList FFilters;  // the copy the dialog works on
  QTabWidget* FPages;
  QComboBox* FPriority;
  QCheckBox* FLogEnabled;
  QLineEdit* FLogName;
  QPushButton* FBrowse;
  TPortEdit* FPort;
  QCheckBox* FDefaultPort;
  QCheckBox* FFilterEnabled;
  QListWidget* FFilterList;
  QPushButton* FAdd;
  QPushButton* FRemove;
  QCheckBox* FPasswordRequired;
  QLabel* FPasswordLabel;
  QLabel* FConfirmLabel;
  QLineEdit* FPassword;
  QLineEdit* FConfirm;
};

// Test set-ups change the server's limits (the settings give everything else).
struct TServerLimits {
  int32_t HandshakeTimeoutMs = 0;  // 0: the settings' default
  int32_t MaxConnections = 0;
  int32_t Port = -1;  // -1: the settings' port; 0: a free one, told in the log's "Listening on port" line
  uint32_t Address = 0;  // 0: every address; 0x7F000001: loopback alone
};

class TServerForm : public QMainWindow, public IFormSettings {
  Q_OBJECT
public:
  // Starts listening: raises ESocketError when the port is taken.
  explicit TServerForm(const TServerLimits& limits = {}, QWidget* parent = nullptr);
  ~TServerForm() override;

  TServerManager& Manager() const { return *FManager; }
  QTreeWidget* List() const { return FList; }
  QPlainTextEdit* LogMemo() const { return FLogMemo; }
  QLabel* ConnectionsPanel() const { return FConnectionsPanel; }
  QLabel* HostPanel() const { return FHostPanel; }
  QSystemTrayIcon* SystemTray() const { return FSystemTray; }
  QTimer* Timer() const { return FTimer; }
  bool HiddenInTray() const { return FHidden; }
  const TCommandSet& CommandSet() const { return *FCommands; }

  // The log view keeps this many lines; the file keeps every one.
  static constexpr int MaxLogLines = 1024;

  void ShowOptions();
  void ClearLog();
  // To the tray, when there is one; without a tray the window stays in the task bar.
  void HideToTray();
  void ShowFromTray();
  // A second start of the server: the window shows itself and comes to the front.
  void ShowForSecondInstance();
  void RefreshList();
  void AddLogLine(const QString& line);

  void SerializeSettings(TStructuredSerializer& serializer) override;

  // Takes the stored options: priority, log, filter and password at once, the port at the next start.
  void ApplySettings();

protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void OpenLogFile(bool enabled, const std::string& fileName);
  void Log(const std::string& line);

  TServerLimits FLimits;
  std::unique_ptr<TServerManager> FManager;
  std::mutex FLogFileLock;
  std::unique_ptr<TLogFile> FLogFile;  // guarded by FLogFileLock
  std::string FLogFileName;
  QTreeWidget* FList;
  QPlainTextEdit* FLogMemo;
  QSplitter* FSplitter;
  QLabel* FConnectionsPanel;
  QLabel* FHostPanel;
  QTimer* FTimer;
  QSystemTrayIcon* FSystemTray = nullptr;
  TCommandSet* FCommands;
  bool FHidden = false;
  int FLogHeight = 0;  // restored, applied once the window has its size
  bool FSized = false;
};

}  // namespace zv
