/*
 * Builds the render server's window and its two dialogs. At start the window opens the log file,
 * creates the server manager from the stored settings and starts it; the manager reports back
 * through two callbacks, whose work on the widgets is queued to the window's thread. The options
 * dialog edits copies and writes them to the shared configuration under its lock when accepted;
 * the window then hands the new settings to the running manager and saves them.
 * InstallServerWindow has to run before the window is built.
 */
#include "network/ui/ServerForms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "foundation/CommonClasses.h"
#include "foundation/LogFileLimit.h"
#include "foundation/Serializers.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvArtwork.h"
#include "framework/controls/Commands.h"
#include "framework/controls/DialogControls.h"
#include "framework/controls/GenFormConfig.h"
#include "framework/controls/GenHelp.h"
#include "framework/controls/QtStrings.h"
#include "network/ServerSettings.h"
#include "platform/Socket.h"

namespace zv {

namespace {

bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

// The address clients reach this computer at. The host name often resolves to a loopback address on
// Linux (127.0.1.1 in /etc/hosts), which no other computer can use: then the first IPv4 address of an
// interface that is up and not the loopback one.
std::string ServerAddressText(const std::string& host) {
  uint32_t address = 0x7F000001;
  try {
    address = AddressOfHost(host);
  } catch (const std::exception&) {
  }
  if (!IsLoopback(address)) return AddressToText(address);
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return AddressToText(address);
  for (const ifaddrs* item = interfaces; item; item = item->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before the family is
    // read through it.
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || !(item->ifa_flags & IFF_UP)) continue;
    // The socket structure holds network byte order; IsLoopback and AddressToText work on host
    // order.
    const uint32_t candidate = ntohl(reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr);
    if (IsLoopback(candidate)) continue;
    address = candidate;
    break;
  }
  ::freeifaddrs(interfaces);
  // With no usable interface this is still the loopback address from above.
  return AddressToText(address);
}


// One holder shared by InstallServerWindow, which fills it, and the window, which reads it. It is
// empty until then, so it is tested before it is called.
std::function<void(QWidget* parent)>& AboutBox() {
  static std::function<void(QWidget* parent)> box;
  return box;
}

void Warn(const std::string& text) { AdvMessageDlg(text, mtWarning, MsgDlgButtons({mbOK}), 0); }

QString StateName(uint8_t state) {
  switch (state) {
    case csAuthenticating:
      return QStringLiteral("Authenticating");
    case csConnected:
      return QStringLiteral("Connected");
    case csCalculating:
      return QStringLiteral("Calculating");
    default:
      return QStringLiteral("Not connected");
  }
}

// Whole minutes as hours and two-digit minutes: 125 minutes give 2:05 and 59 seconds give 0:00.
// The hours run on past 24. The steady clock keeps the figure right when the computer's time is
// changed.
QString ElapsedText(std::chrono::steady_clock::time_point since) {
  const auto minutes =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - since).count());
  return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// ---- TServerAddFilterForm

TServerAddFilterForm::TServerAddFilterForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Add Addresses"));
  auto* layout = new QVBoxLayout(this);
  FSingle = new QRadioButton(QStringLiteral("Add a &single address"), this);
  FRange = new QRadioButton(QStringLiteral("Add a &range of addresses"), this);
  FSingle->setChecked(true);
  layout->addWidget(FSingle);
  layout->addWidget(FRange);
  auto* form = new QFormLayout;
  FFromLabel = new QLabel(QStringLiteral("&From:"), this);
  FToLabel = new QLabel(QStringLiteral("&To:"), this);
  FFromEdit = new QLineEdit(this);
  FToEdit = new QLineEdit(this);
  FFromLabel->setBuddy(FFromEdit);
  FToLabel->setBuddy(FToEdit);
  form->addRow(FFromLabel, FFromEdit);
  form->addRow(FToLabel, FToEdit);
  layout->addLayout(form);
  layout->addStretch();
  AddOkCancelButtons(*this, *layout);
  // One connection covers both buttons: they share a parent and exclude each other, so choosing
  // either one toggles FSingle.
  connect(FSingle, &QRadioButton::toggled, this, [this] { UpdateMode(); });
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  // The button signals only a change of state, so the labels and the height are set here for the
  // case that loading toggled nothing.
  UpdateMode();
}

TServerAddFilterForm::~TServerAddFilterForm() = default;

// The From edit doubles as the only address in single mode and is just relabelled. The To edit is
// hidden but keeps its text for a switch back to a range.
void TServerAddFilterForm::UpdateMode() {
  const bool single = FSingle->isChecked();
  FFromLabel->setText(single ? QStringLiteral("&Address:") : QStringLiteral("&From:"));
  FToLabel->setVisible(!single);
  FToEdit->setVisible(!single);
  // The height follows the mode (one line fewer for a single address); the width stays the user's.
  layout()->activate();
  resize(width(), sizeHint().height());
}

// One routine for both directions: the controls' values go into variables, the serializer stores
// or replaces them, and the result goes back into the controls. On saving, the write-back changes
// nothing.
void TServerAddFilterForm::SerializeSettings(TStructuredSerializer& serializer) {
  bool single = FSingle->isChecked();
  std::string from = FFromEdit->text().toStdString();
  std::string to = FToEdit->text().toStdString();
  SerializeBoolean(serializer, "SingleMode", single);
  SerializeString(serializer, "FromAddress", from);
  SerializeString(serializer, "ToAddress", to);
  FSingle->setChecked(single);
  FRange->setChecked(!single);
  FFromEdit->setText(ToQString(from));
  FToEdit->setText(ToQString(to));
}

void TServerAddFilterForm::accept() {
  // Turns a parse exception into a warning and a false result, with the faulty edit focused and
  // its text selected for retyping. Spaces around the address are dropped first.
  const auto take = [](QLineEdit* edit, TNetworkAddress& address) {
    try {
      address.SetText(edit->text().trimmed().toStdString());
      return true;
    } catch (const std::exception& error) {
      Warn(error.what());
      edit->setFocus();
      edit->selectAll();
      return false;
    }
  };
  if (!take(FFromEdit, FFilter.From())) return;
  // A single address is stored as a range with equal ends, so the filter list needs no second kind
  // of entry.
  if (FSingle->isChecked()) FFilter.To().Assign(FFilter.From());
  else if (!take(FToEdit, FFilter.To())) return;
  QDialog::accept();
}

// Qt ends both accept and reject here, so the placement is saved on Cancel too.
void TServerAddFilterForm::done(int result) {
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

// ---- TServerOptionsForm

TServerOptionsForm::TServerOptionsForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Options"));
  auto* layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  layout->addWidget(FPages);

  auto* general = new QWidget(FPages);
  auto* generalLayout = new QVBoxLayout(general);
  auto* calculations = new QGroupBox(QStringLiteral("Calculations"), general);
  auto* calculationsLayout = new QFormLayout(calculations);
  FPriority = new QComboBox(calculations);
  // The position in this list is the stored value: accept writes the index 0 to 3 as Priority and
  // the constructor selects by it. Another order would change the meaning of settings already
  // stored.
  FPriority->addItems({QStringLiteral("Idle"), QStringLiteral("Lowest"), QStringLiteral("Low"), QStringLiteral("Normal")});
  auto* priorityLabel = new QLabel(QStringLiteral("&Thread Priority:"), calculations);
  priorityLabel->setBuddy(FPriority);
  calculationsLayout->addRow(priorityLabel, FPriority);
  generalLayout->addWidget(calculations);

  auto* logging = new QGroupBox(QStringLiteral("Logging"), general);
  auto* loggingLayout = new QVBoxLayout(logging);
  FLogEnabled = new QCheckBox(QStringLiteral("Log &events to a file"), logging);
  loggingLayout->addWidget(FLogEnabled);
  auto* nameLine = new QHBoxLayout;
  auto* nameLabel = new QLabel(QStringLiteral("Log file &name:"), logging);
  FLogName = new QLineEdit(logging);
  nameLabel->setBuddy(FLogName);
  FBrowse = new QPushButton(QStringLiteral("&Browse..."), logging);
  nameLine->addWidget(nameLabel);
  nameLine->addWidget(FLogName, 1);
  nameLine->addWidget(FBrowse);
  loggingLayout->addLayout(nameLine);
  generalLayout->addWidget(logging);

  auto* incoming = new QGroupBox(QStringLiteral("Incoming connections"), general);
  auto* incomingLayout = new QHBoxLayout(incoming);
  auto* portLabel = new QLabel(QStringLiteral("&Listen on port:"), incoming);
  FPort = new TPortEdit(incoming);
  portLabel->setBuddy(FPort);
  FDefaultPort = new QCheckBox(QStringLiteral("Use &default port"), incoming);
  incomingLayout->addWidget(portLabel);
  incomingLayout->addWidget(FPort);
  incomingLayout->addWidget(FDefaultPort);
  incomingLayout->addStretch();
  generalLayout->addWidget(incoming);
  auto* note = new QLabel(QStringLiteral("Changes will take effect the next time Zarvex Orbita Server is started."), general);
  note->setWordWrap(true);
  generalLayout->addWidget(note);
  generalLayout->addStretch();
  FPages->addTab(general, QStringLiteral("General"));

  auto* security = new QWidget(FPages);
  auto* securityLayout = new QVBoxLayout(security);
  auto* filtering = new QGroupBox(QStringLiteral("Address filtering"), security);
  auto* filteringLayout = new QVBoxLayout(filtering);
  FFilterEnabled = new QCheckBox(QStringLiteral("&Only accept connections from the IP addresses listed below:"), filtering);
  filteringLayout->addWidget(FFilterEnabled);
  auto* listLine = new QHBoxLayout;
  FFilterList = new QListWidget(filtering);
  listLine->addWidget(FFilterList, 1);
  auto* listButtons = new QVBoxLayout;
  FAdd = new QPushButton(QStringLiteral("&Add..."), filtering);
  FRemove = new QPushButton(QStringLiteral("Re&move"), filtering);
  listButtons->addWidget(FAdd);
  listButtons->addWidget(FRemove);
  listButtons->addStretch();
  listLine->addLayout(listButtons);
  filteringLayout->addLayout(listLine);
  securityLayout->addWidget(filtering);

  auto* passwords = new QGroupBox(QStringLiteral("Passwords"), security);
  auto* passwordsLayout = new QFormLayout(passwords);
  FPasswordRequired = new QCheckBox(QStringLiteral("&Require a password to connect to this server"), passwords);
  passwordsLayout->addRow(FPasswordRequired);
  FPassword = new QLineEdit(passwords);
  FConfirm = new QLineEdit(passwords);
  FPassword->setEchoMode(QLineEdit::Password);
  FConfirm->setEchoMode(QLineEdit::Password);
  FPasswordLabel = new QLabel(QStringLiteral("&Password:"), passwords);
  FConfirmLabel = new QLabel(QStringLiteral("&Confirm Password:"), passwords);
  FPasswordLabel->setBuddy(FPassword);
  FConfirmLabel->setBuddy(FConfirm);
  passwordsLayout->addRow(FPasswordLabel, FPassword);
  passwordsLayout->addRow(FConfirmLabel, FConfirm);
  securityLayout->addWidget(passwords);
  FPages->addTab(security, QStringLiteral("Security"));

  AddOkCancelButtons(*this, *layout);

  // AddFilter asks through this function and does not open the dialog itself. False means
  // cancelled and leaves the filter as it was.
  OnAskAddresses = [this](TNetworkAddressFilter& filter) {
    TServerAddFilterForm form(this);
    if (form.exec() != QDialog::Accepted) return false;
    filter.Assign(form.Filter());
    return true;
  };

  {
    TServerConfiguration& configuration = *ConfigManager().Server;
    // Held only while the values are copied into the controls. The block ends the lock, so the
    // dialog does not keep other users of the section waiting while it is open.
    TLocker<TServerConfiguration> lock(configuration);
    FPriority->setCurrentIndex(std::clamp(configuration.Priority, 0, 3));
    FLogEnabled->setChecked(configuration.LogEnabled);
    FLogName->setText(ToQString(configuration.LogFileName));
    FPort->SetPort(configuration.Port);
    FDefaultPort->setChecked(configuration.Port == TServerConfiguration::DefaultPort);
    FFilterEnabled->setChecked(configuration.FilterEnabled);
    // Add and Remove work on this copy, so Cancel needs no undo.
    FFilters.Assign(configuration.Filters);
    FPasswordRequired->setChecked(configuration.PasswordRequired);
    FPassword->setText(ToQString(configuration.Password));
    FConfirm->setText(ToQString(configuration.Password));
  }
  ShowFilters(0);

  // The handlers are connected after the controls are filled, so loading the stored values does
  // not run them. Ticking the box puts the default port into the edit; clearing it leaves that
  // number there as a start for typing.
  connect(FDefaultPort, &QCheckBox::toggled, this, [this](bool on) {
    if (on) FPort->SetPort(TServerConfiguration::DefaultPort);
    UpdateControls();
  });
  for (QCheckBox* box : {FLogEnabled, FFilterEnabled, FPasswordRequired})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(FFilterList, &QListWidget::currentRowChanged, this, [this] { UpdateControls(); });
  connect(FAdd, &QPushButton::clicked, this, [this] { AddFilter(); });
  connect(FRemove, &QPushButton::clicked, this, [this] { RemoveFilter(); });
  connect(FBrowse, &QPushButton::clicked, this, [this] {
    // No question about overwriting an existing file, since choosing one here writes nothing and
    // only fills the edit.
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Browse"), FLogName->text(),
                                                      QStringLiteral("Log files (*.log);;All files (*)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return;
    // A name without a suffix gets one: "render" becomes "render.log", while "render.txt" stays as
    // it is.
    FLogName->setText(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".log") : name);
  });
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));
  UpdateControls();
}

TServerOptionsForm::~TServerOptionsForm() = default;

// Works out the enabled states afresh from the check boxes and the selected row, so it may be
// called after any change and as often as needed.
void TServerOptionsForm::UpdateControls() {
  FPort->setEnabled(!FDefaultPort->isChecked());
  FLogName->setEnabled(FLogEnabled->isChecked());
  FBrowse->setEnabled(FLogEnabled->isChecked());
  const bool filtering = FFilterEnabled->isChecked();
  FFilterList->setEnabled(filtering);
  FAdd->setEnabled(filtering);
  // The current row is -1 when nothing is selected, and then there is nothing to remove.
  FRemove->setEnabled(filtering && FFilters.Count() > 0 && FFilterList->currentRow() >= 0);
  const bool password = FPasswordRequired->isChecked();
  // The element type is spelled out because the list mixes edits and labels, from which the
  // compiler could not deduce a common pointer type.
  for (QWidget* widget : std::initializer_list<QWidget*>{FPassword, FConfirm, FPasswordLabel, FConfirmLabel})
    widget->setEnabled(password);
}

// Rebuilds the visible list so that row i shows filter i, the match RemoveFilter relies on. The
// wanted row is clamped: after the last of three filters is deleted, row 2 is asked for and row 1
// is selected.
void TServerOptionsForm::ShowFilters(int selected) {
  FFilterList->clear();
  for (int i = 0; i < FFilters.Count(); ++i) FFilterList->addItem(ToQString(FFilters.GetFilter(i).GetText()));
  if (FFilters.Count() > 0) FFilterList->setCurrentRow(std::clamp(selected, 0, FFilters.Count() - 1));
  // An empty list selects no row, so the buttons are updated here and not left to the row signal.
  UpdateControls();
}

void TServerOptionsForm::AddFilter() {
  TNetworkAddressFilter filter;
  // A missing function counts as cancelled.
  if (!OnAskAddresses || !OnAskAddresses(filter)) return;
  // The new filter goes to the end, which is why the last row is the one selected next.
  FFilters.Add().Assign(filter);
  ShowFilters(FFilters.Count() - 1);
}

void TServerOptionsForm::RemoveFilter() {
  const int row = FFilterList->currentRow();
  if (row < 0 || row >= FFilters.Count()) return;
  FFilters.Delete(row);
  // The same row now holds the filter that moved up into the gap, so repeated clicks on Remove
  // work down the list.
  ShowFilters(row);
}

// Only the open tab passes through here; the server's settings travel by way of the configuration
// in accept. A stored number beyond the last tab is brought back into range.
void TServerOptionsForm::SerializeSettings(TStructuredSerializer& serializer) {
  int32_t page = FPages->currentIndex();
  SerializeInteger(serializer, "ActivePage", page);
  FPages->setCurrentIndex(std::clamp(page, 0, FPages->count() - 1));
}

// Both checks come before the first write, so a refused entry leaves the configuration untouched
// and the dialog open.
void TServerOptionsForm::accept() {
  // The edit is disabled while the default port is chosen, so its content is checked only when the
  // user could type in it.
  if (!FDefaultPort->isChecked() && !FPort->Check()) return;
  if (FPasswordRequired->isChecked() && FPassword->text() != FConfirm->text()) {
    Warn("The passwords do not match. Please enter them again.");
    FPassword->setFocus();
    FPassword->selectAll();
    return;
  }
  {
    TServerConfiguration& configuration = *ConfigManager().Server;
    // LoadServerSettings takes the same lock, so it reads either all of the old values or all of
    // the new ones, not a new filter list with an old password.
    TLocker<TServerConfiguration> lock(configuration);
    configuration.Priority = FPriority->currentIndex();
    configuration.LogEnabled = FLogEnabled->isChecked();
    configuration.LogFileName = FLogName->text().toStdString();
    configuration.Port = FPort->Port();
    configuration.FilterEnabled = FFilterEnabled->isChecked();
    configuration.Filters.Assign(FFilters);
    configuration.PasswordRequired = FPasswordRequired->isChecked();
    // A switched-off password keeps its stored text.
    if (configuration.PasswordRequired) configuration.Password = FPassword->text().toStdString();
  }
  QDialog::accept();
}

// As in the filter dialog, cancelling drops the settings but still keeps the placement.
void TServerOptionsForm::done(int result) {
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  QDialog::done(result);
}

// ---- TServerForm

void InstallServerWindow(std::function<void(QWidget* parent)> aboutBox) {
  // The window's constructor asks for its actions by these names, so a name changed here has to be
  // changed there too.
  Commands().Register({
      {"Server.Options", "&Options...", "Sets security and connection options."},
      {"Server.ClearLog", "&Clear Log", "Clears the server log."},
      {"Server.Hide", "&Hide", "Minimizes to an icon in the system tray.", "Ctrl+H"},
      {"Server.Exit", "E&xit", "Closes Zarvex Orbita Server.", "Alt+F4"},
      {"Server.Help", "&Help", "Shows context-sensitive help.", "F1"},
      {"Server.Contents", "&Contents", "Shows an overview of the available help topics.", "Shift+F1"},
      {"Server.Index", "&Index", "Shows an index containing all help topics.", "Ctrl+F1"},
      // The same hint as the main window's About item: both show the same box.
      {"Server.About", "&About...", "Shows the version of Zarvex Orbita."},
      {"Server.Show", "&Show"},
  });
  AboutBox() = std::move(aboutBox);
}

// The order matters. The list, the log memo, the panels and the timer exist before the manager
// gets its callbacks, since RefreshList and AddLogLine use them. The log file is opened before the
// manager starts, so that the first lines find it.
TServerForm::TServerForm(const TServerLimits& limits, QWidget* parent) : QMainWindow(parent), FLimits(limits) {
  setWindowTitle(QStringLiteral("Zarvex Orbita Server"));
  setWindowIcon(ApplicationIcon());

  FCommands = new TCommandSet(this);
  TCommandSet& c = *FCommands;
  auto* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* options = c.Add("Server.Options", [this] { ShowOptions(); });
  file->addAction(options);
  file->addAction(c.Add("Server.ClearLog", [this] { ClearLog(); }));
  file->addAction(c.Add("Server.Hide", [this] { HideToTray(); }));
  file->addSeparator();
  QAction* exit = c.Add("Server.Exit", [this] { close(); });
  file->addAction(exit);
  auto* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* helpTopic =
      c.Add("Server.Help", [] { HelpViewer().ShowTopic(QStringLiteral("Html/network/networkservers.html")); });
  help->addAction(helpTopic);
  help->addAction(c.Add("Server.Contents", [] { HelpViewer().ShowContents(); }));
  help->addAction(c.Add("Server.Index", [] { HelpViewer().ShowIndex(); }));
  help->addSeparator();
  // The About box is the program's, handed to the install; a host without it offers none.
  QAction* about = c.Add("Server.About", [this] {
    if (AboutBox()) AboutBox()(this);
  });
  // Read once, here: a box installed after the window is built would leave the item disabled.
  about->setEnabled(static_cast<bool>(AboutBox()));
  help->addAction(about);

  auto* tools = addToolBar(QStringLiteral("Tools"));
  tools->setMovable(false);
  tools->addWidget(
      MakeIconToolButton(tools, "OptionsButton", options, style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
  tools->addWidget(MakeIconToolButton(tools, "HelpButton", helpTopic, style()->standardIcon(QStyle::SP_DialogHelpButton)));
  // The icons belong to the tool bar's buttons; the menus show text alone.
  options->setIconVisibleInMenu(false);
  helpTopic->setIconVisibleInMenu(false);

  FSplitter = new QSplitter(Qt::Vertical, this);
  FList = new QTreeWidget(FSplitter);
  FList->setRootIsDecorated(false);
  // The width loop below, RefreshList and SerializeSettings count on these four columns in this
  // order.
  FList->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Status"), QStringLiteral("Time"), QStringLiteral("Pixels/sec")});
  // Every column keeps its width, the last one too; the list's free room stays empty.
  FList->header()->setStretchLastSection(false);
  for (int column = 0; column < 4; ++column) FList->setColumnWidth(column, 100);
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FLogMemo = new QPlainTextEdit(FSplitter);
  FLogMemo->setReadOnly(true);
  FLogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FLogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FLogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // These factors share out later changes of the window's height; the first split is set in
  // showEvent.
  FSplitter->setStretchFactor(0, 3);
  FSplitter->setStretchFactor(1, 2);
  setCentralWidget(FSplitter);

  FConnectionsPanel = new QLabel(this);
  FHostPanel = new QLabel(this);
  for (QLabel* panel : {FConnectionsPanel, FHostPanel}) {
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setMinimumWidth(200);
  }
  statusBar()->addWidget(FConnectionsPanel);
  statusBar()->addWidget(FHostPanel);
  {
    // Looked up once, so the panel keeps showing the address found at start.
    const std::string host = LocalHostName();
    FHostPanel->setText(ToQString(" " + host + " (" + ServerAddressText(host) + ")"));
  }

  FTimer = new QTimer(this);
  // Refreshes the elapsed times and rates every 2.5 seconds between change reports. It is not
  // started here: RefreshList starts it with the first connection and stops it after the last.
  FTimer->setInterval(2500);
  connect(FTimer, &QTimer::timeout, this, [this] { RefreshList(); });

  // Show belongs to the tray's menu; without a tray the window offers it all the same (it shows the
  // window), so that every command of the window has its action.
  QAction* show = c.Add("Server.Show", [this] { ShowFromTray(); });
  // FSystemTray stays null without a tray, and the methods that hide and show the window test it.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    FSystemTray = new QSystemTrayIcon(ApplicationIcon(), this);
    FSystemTray->setToolTip(QStringLiteral("Zarvex Orbita Server"));
    auto* trayMenu = new QMenu(this);
    QFont bold = show->font();
    bold.setBold(true);
    show->setFont(bold);
    trayMenu->addAction(show);
    trayMenu->addAction(exit);
    FSystemTray->setContextMenu(trayMenu);
    connect(FSystemTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // A context click is passed over here, as it opens the menu set above.
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) ShowFromTray();
    });
  }

  // The size for a first start; a stored placement loaded next can replace it.
  resize(460, 360);
  ConfigManager().LoadFormPlacement(static_cast<QWidget*>(this));


  const TServerStartSettings start = LoadServerSettings();
  OpenLogFile(start.LogEnabled, start.LogFileName);
  TServerSettings settings = start.Settings;
  // A limit counts only above zero; otherwise the value already in the settings stays.
  if (FLimits.HandshakeTimeoutMs > 0) settings.HandshakeTimeoutMs = FLimits.HandshakeTimeoutMs;
  if (FLimits.MaxConnections > 0) settings.MaxConnections = FLimits.MaxConnections;
  FManager = std::make_unique<TServerManager>(settings);
  // Peer threads reach the window only through queued calls.
  QPointer<TServerForm> self(this);
  // The pointer is tested again when the queued call runs, because the window may have been
  // destroyed after the call was posted.
  FManager->OnChange = [self] {
    if (self) QMetaObject::invokeMethod(self.data(), [self] { if (self) self->RefreshList(); }, Qt::QueuedConnection);
  };
  // Not queued here: Log writes the file on the calling thread and queues only the display. The
  // lambda holds a plain this, so the destructor clears it before the window goes.
  FManager->OnLog = [this](const std::string& line) { Log(line); };
  // A limit port of 0 counts as given; only a negative one falls back to the configured port. The
  // line logged below therefore asks the manager for its port and does not repeat this number.
  FManager->Start(FLimits.Port >= 0 ? static_cast<uint16_t>(FLimits.Port) : start.Port, FLimits.Address);
  RefreshList();
  FManager->Log("Server", "Server started");
  FManager->Log("Server", "Listening on port " + std::to_string(FManager->GetPort()));
}

// The manager stops first, then its last line is logged while OnLog is still set and the file
// still open. The callbacks are cleared before the manager is destroyed, and the log file is
// closed last. The final line can reach only the file, as its queued display goes with the window.
TServerForm::~TServerForm() {
  FManager->Stop();
  FManager->Log("Server", "Server stopped");
  FManager->OnLog = nullptr;
  FManager->OnChange = nullptr;
  FManager.reset();
  ConfigManager().SaveFormPlacement(static_cast<QWidget*>(this));
  std::lock_guard lock(FLogFileLock);
  FLogFile.reset();
}

// Runs on whichever thread logs. The line is stamped once, so the file and the window show the
// same time. FLogFileLock guards the file against writers on other threads and against OpenLogFile
// replacing it meanwhile.
void TServerForm::Log(const std::string& line) {
  const std::string stamped = StampedServerLogLine(line);
  {
    std::lock_guard lock(FLogFileLock);
    if (FLogFile) FLogFile->Add(stamped);
  }
  const QString text = ToQString(stamped);
  QPointer<TServerForm> self(this);
  // Queued even when called on the window's own thread: lines logged in the constructor appear
  // once the event loop runs.
  QMetaObject::invokeMethod(this, [self, text] { if (self) self->AddLogLine(text); }, Qt::QueuedConnection);
}

// Serves the start and each accepted options dialog. Logging switched off or an empty name closes
// the file.
void TServerForm::OpenLogFile(bool enabled, const std::string& fileName) {
  std::lock_guard lock(FLogFileLock);
  if (enabled && !fileName.empty()) {
    // The same name keeps the open file, so accepting the options unchanged adds no blank line to
    // it.
    if (FLogFile && FLogFileName == fileName) return;
    // If creating the new file throws, the old file and its name both stay in place and still
    // match.
    FLogFile = std::make_unique<TLogFile>(fileName);
    SetLogFileSizeLimit(fileName, ServerLogFileLimit);
    FLogFile->AddBlankLine();
    FLogFileName = fileName;
  } else {
    FLogFile.reset();
    FLogFileName.clear();
  }
}

void TServerForm::AddLogLine(const QString& line) {
  QTextDocument* document = FLogMemo->document();
  // Makes room for one more line, so the memo holds at most MaxLogLines. An empty document still
  // counts as one block; the second test ends the loop there, where nothing is left to remove.
  while (document->blockCount() >= MaxLogLines && !document->isEmpty()) {
    QTextCursor cursor(document->firstBlock());
    cursor.select(QTextCursor::BlockUnderCursor);
    // Selecting the first block takes its text but not the line break after it. Stretching the
    // selection to the next block removes the whole line instead of leaving an empty one.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  FLogMemo->appendPlainText(line);
  // The newest line in view from its start: a long line would scroll the view to its end.
  FLogMemo->moveCursor(QTextCursor::End);
  FLogMemo->moveCursor(QTextCursor::StartOfBlock);
  FLogMemo->ensureCursorVisible();
}

// Empties the display only; the log file keeps its lines.
void TServerForm::ClearLog() { FLogMemo->clear(); }

// Rows are matched to connections by position and reused, which keeps the scroll position between
// refreshes. The selection thus stays with the row number, not with the connection. With three
// rows and two connections, rows 0 and 1 are rewritten and row 2 is deleted.
void TServerForm::RefreshList() {
  const std::vector<TServerManager::TConnectionInfo> connections = FManager->Connections();
  const int count = static_cast<int>(connections.size());
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    // An item created with the tree as its parent is appended to it, so it becomes row i.
    if (!item) item = new QTreeWidgetItem(FList);
    const TServerManager::TConnectionInfo& info = connections[static_cast<size_t>(i)];
    item->setText(0, ToQString(info.Caption));
    item->setText(1, StateName(info.State));
    item->setText(2, ElapsedText(info.ConnectTime));
    item->setText(3, QString::asprintf("%.2f", info.Rate));
  }
  while (FList->topLevelItemCount() > count) delete FList->takeTopLevelItem(count);
  if (count > 0) {
    // Starting a running timer would begin its interval again, and frequent changes would keep
    // putting off the next tick.
    if (!FTimer->isActive()) FTimer->start();
  } else {
    // An empty list has no times to advance; the next change report brings the timer back.
    FTimer->stop();
  }
  FConnectionsPanel->setText(QStringLiteral(" %1 connection(s)").arg(count));
}

void TServerForm::ApplySettings() {
  const TServerStartSettings start = LoadServerSettings();
  // Begins with the manager's current settings, not the loaded ones, so that the handshake timeout
  // and connection limit set in the constructor survive.
  TServerSettings settings = FManager->Settings();
  // Priority, filter and password apply at once; the port at the next start.
  settings.FilterEnabled = start.Settings.FilterEnabled;
  settings.Filters = start.Settings.Filters;
  settings.PasswordRequired = start.Settings.PasswordRequired;
  settings.Password = start.Settings.Password;
  settings.Priority = start.Settings.Priority;
  FManager->SetSettings(settings);
  OpenLogFile(start.LogEnabled, start.LogFileName);
}

void TServerForm::ShowOptions() {
  TServerOptionsForm form(this);
  if (form.exec() != QDialog::Accepted) return;
  // Applied before saving, so the running server has the new settings even when writing them
  // fails; the failure is then shown to the user.
  ApplySettings();
  try {
    ConfigManager().SaveAll(true);
  } catch (const std::exception& error) {
    AdvMessageDlg(error.what(), mtError, MsgDlgButtons({mbOK}), 0);
  }
}

void TServerForm::HideToTray() {
  // Without a notification area the only server window stays where the user can find it.
  if (!FSystemTray) return;
  // Kept apart from the window's visibility, because SerializeSettings stores it to bring the
  // window back in the same state.
  FHidden = true;
  // The icon appears before the window goes, so there is a way back at every moment.
  FSystemTray->show();
  hide();
}

// Also serves the Show command without a tray and a second start of the program, so it has to work
// on a window that is already visible.
void TServerForm::ShowFromTray() {
  FHidden = false;
  ShowRestored(this);
  raise();
  activateWindow();
  if (FSystemTray) FSystemTray->hide();
}

void TServerForm::ShowForSecondInstance() { ShowFromTray(); }

void TServerForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first showing sets the split; a return from the tray keeps the one the user has made.
  // FSized also tells SerializeSettings that the log's height is a real one.
  if (FSized) return;
  FSized = true;
  // Once the window is laid out, the log takes its stored height, else 40 % of the space.
  QTimer::singleShot(0, this, [this] {
    const int total = FSplitter->sizes().value(0) + FSplitter->sizes().value(1);
    // With 300 pixels and nothing stored, the log gets 120 and the list 180; a stored 500 is cut
    // to 260, leaving the list 40. The inner max keeps the upper bound from falling below 40 in a
    // tiny window, as std::clamp needs its bounds in order.
    const int log = std::clamp(FLogHeight > 0 ? FLogHeight : total * 2 / 5, 40, std::max(40, total - 40));
    FSplitter->setSizes({std::max(40, total - log), log});
  });
}

void TServerForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimizing sends the window to the tray where there is one; otherwise it stays an ordinary
  // minimize. The hiding waits for the event loop, so the change of state is finished first.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && FSystemTray)
    QTimer::singleShot(0, this, [this] { HideToTray(); });
}

void TServerForm::SerializeSettings(TStructuredSerializer& serializer) {
  for (int column = 0; column < 4; ++column) {
    int32_t width = FList->columnWidth(column);
    SerializeInteger(serializer, "ListColumn" + std::to_string(column), width);
    // A stored width of 0 comes back as 16, so the column can still be seen and dragged.
    FList->setColumnWidth(column, std::clamp(width, 16, 2000));
  }
  // Read before the window has its size: nothing stored reads as 0, the default split.
  int32_t logHeight = FSized ? FLogMemo->height() : 0;
  SerializeInteger(serializer, "LogHeight", logHeight);
  // Held for showEvent, which does the sizing once the splitter has its real height.
  FLogHeight = std::clamp(logHeight, 0, 4000);
  bool hidden = FHidden;
  // On saving, the value equals FHidden and the test below does nothing. It acts when a stored
  // true is read into a window that is not hidden yet.
  SerializeBoolean(serializer, "Taskbar", hidden);
  // Restored at start: the window goes to the tray once the event loop runs.
  if (hidden && !FHidden && FSystemTray) QTimer::singleShot(0, this, [this] { HideToTray(); });
}

}  // namespace zv
