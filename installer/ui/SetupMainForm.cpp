/*
 * Builds the wizard's window and pages once, then moves through them by page number while the
 * installer object keeps the settings. Next runs ValidatePage on the current page, which checks
 * the input and hands it to the installer, and then shows the next page that IsPageShown allows.
 * Showing the copying page queues RunCopy, which runs the installation with this form as its
 * progress display and ends on the last page or, after an error, in EndSetup. Closing goes through
 * closeEvent, where CanClose decides and FExitCode becomes the dialog's result. BuildPages must
 * run before ShowPage, which uses its controls and FInstallPage.
 */
#include "installer/ui/SetupMainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "foundation/CommonUtils.h"
#include "foundation/ShellUtils.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/QtStrings.h"

namespace zv {
namespace {

constexpr int clientWidth = 512, clientHeight = 370;

// Surrounding blanks are dropped, so a field holding only spaces counts as empty in the page
// checks.
std::string Trimmed(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

int Ask(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return AdvMessageDlg(text, type, buttons, 0);
}

}  // namespace

TSetupMainForm::TSetupMainForm(TSetupInstaller& installer, QWidget* parent) : QDialog(parent), FInstaller(installer) {
  // Set before anything calls Text, which puts it in place of $PluginDescription while the pages
  // are built.
  FPluginDescription = installer.IsBundle() ? "plugins for $ProductName" : "plugin version of $ProductName";
  const QString caption = Text("$ProductName Setup");
  setWindowTitle(caption);
  QApplication::setApplicationDisplayName(caption);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(clientWidth, clientHeight);

  BuildPicture();
  FNotebook = new QStackedWidget(this);
  FNotebook->setObjectName("Notebook");
  FNotebook->setGeometry(ScaleForDpi(172), ScaleForDpi(10), ScaleForDpi(330), ScaleForDpi(315));
  BuildPages();

  FBackButton = new QPushButton("< &Back", this);
  FBackButton->setObjectName("BackButton");
  FNextButton = new QPushButton("&Next >", this);
  FNextButton->setObjectName("NextButton");
  FCancelButton = new QPushButton("Cancel", this);
  FCancelButton->setObjectName("CancelButton");
  const int buttonTop = ScaleForDpi(335), buttonWidth = ScaleForDpi(80), buttonHeight = ScaleForDpi(25);
  FBackButton->setGeometry(ScaleForDpi(252), buttonTop, buttonWidth, buttonHeight);
  FNextButton->setGeometry(ScaleForDpi(332), buttonTop, buttonWidth, buttonHeight);
  FCancelButton->setGeometry(ScaleForDpi(422), buttonTop, buttonWidth, buttonHeight);
  // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus would
  // then take over the Enter key. With that switched off, Enter stays with Next.
  for (QPushButton* button : {FBackButton, FNextButton, FCancelButton}) button->setAutoDefault(false);
  FNextButton->setDefault(true);
  connect(FBackButton, &QPushButton::clicked, this, [this] { RunHandler([this] { BackClick(); }); });
  connect(FNextButton, &QPushButton::clicked, this, [this] { RunHandler([this] { NextClick(); }); });
  // Cancel only asks the form to close; the question and the refusal while copying are in
  // CanClose, shared with Escape and the title bar's button.
  connect(FCancelButton, &QPushButton::clicked, this, [this] { close(); });

  // The order matters: the label's place is measured with the final fonts, and ShowPage comes last
  // because it needs the pages, the buttons and FInstallPage.
  ApplyUiFont(this);
  PlaceInstallLabel();
  CentreOnScreen();
  ShowPage(pgWelcome);
}

// Centres within the screen area left free by task bars. With an area 1920 wide starting at 0 and
// a frame 522 wide, the left edge is (1920 - 522) / 2 = 699. For a top-level window move() places
// the frame, not the client area, so FPlacedAt can later be compared with framePosition(). Before
// the native window exists the margins count as zero.
void TSetupMainForm::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const QRect area = screen->availableGeometry(), frame = geometry().marginsAdded(margins);
  FPlacedAt = QPoint(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
  move(FPlacedAt);
}

bool TSetupMainForm::event(QEvent* event) {
  // The window manager's frame is known only once the window is shown: then the whole window, title
  // bar included, is centred, unless the user has moved it before it was first activated.
  if (event->type() == QEvent::WindowActivate && !FCentred) {
    // Set whether or not the window is then moved, so later activations leave it where the user
    // put it.
    FCentred = true;
    if (windowHandle() && windowHandle()->framePosition() == FPlacedAt) CentreOnScreen();
  }
  return QDialog::event(event);
}

// Replaces $PluginDescription before the installer expands the rest, because the inserted
// description itself contains $ProductName. The search goes on behind the inserted text, so that
// text is not scanned again. The 18 is the length of "$PluginDescription".
QString TSetupMainForm::Text(const std::string& text) const {
  std::string expanded = text;
  for (size_t at = expanded.find("$PluginDescription"); at != std::string::npos;
       at = expanded.find("$PluginDescription", at + FPluginDescription.size()))
    expanded.replace(at, 18, FPluginDescription);
  return ToQString(FInstaller.ExpandTextSymbols(expanded));
}

// The picture comes out of the setup data and is decoded as JPEG in memory. An unreadable picture
// raises out of the constructor, so no wizard appears. The label stretches the image to its own
// size, whatever the image's proportions.
void TSetupMainForm::BuildPicture() {
  const std::string data = FInstaller.ReadSetupFile("Setup.jpg");
  const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()), "JPG");
  if (image.isNull()) throw ESetupError("The installer's picture 'Setup.jpg' cannot be read");
  auto* picture = new QLabel(this);
  picture->setObjectName("Picture");
  picture->setFrameShape(QFrame::StyledPanel);
  picture->setScaledContents(true);
  picture->setPixmap(QPixmap::fromImage(image));
  picture->setGeometry(ScaleForDpi(10), ScaleForDpi(10), ScaleForDpi(150), ScaleForDpi(350));
}

// Expands the symbols in the text and appends the label to the layout. Plain text format keeps
// characters such as "<" in expanded names from being read as markup. A heading is bold and a
// quarter larger, 9 pt becoming 11.25 pt, with a gap below it.
QLabel* TSetupMainForm::AddLabel(QVBoxLayout* layout, const std::string& text, bool heading) {
  auto* label = new QLabel(Text(text));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (heading) {
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    label->setFont(font);
    layout->addWidget(label);
    layout->addSpacing(ScaleForDpi(6));
  } else {
    layout->addWidget(label);
  }
  return label;
}

// The new edit is returned through the reference parameter. The caption is expanded by AddLabel,
// but the browse title and the folder are used as given, so a caller with symbols in the title
// must expand them first.
QLabel* TSetupMainForm::AddFolderRow(QVBoxLayout* layout, const std::string& caption, const std::string& browseTitle,
                                const std::string& folder, QLineEdit*& edit) {
  QLabel* label = AddLabel(layout, caption);
  auto* row = new QWidget;
  // The layout is installed on the row first, so the edit and the button become children of the
  // row. AddPluginSwitch relies on this when it reaches the row through edit->parentWidget().
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  edit = new QLineEdit(ToQString(folder));
  auto* browse = new QPushButton("B&rowse...");
  browse->setAutoDefault(false);
  rowLayout->addWidget(edit, 1);
  rowLayout->addWidget(browse);
  // The buddy makes the "&" in the caption a shortcut key that moves the focus to the edit.
  label->setBuddy(edit);
  layout->addWidget(row);
  // The handler keeps its own copy of the pointer, since the reference parameter ends with this
  // call.
  QLineEdit* target = edit;
  connect(browse, &QPushButton::clicked, this,
          [this, target, browseTitle] { target->setText(ToQString(BrowseForFolder(this, browseTitle, Trimmed(target)))); });
  return label;
}

void TSetupMainForm::AddPluginSwitch(QVBoxLayout* layout, const std::string& switchText, const std::string& caption,
                                const std::string& browseTitle, bool on, const std::string& folder,
                                std::function<void(bool)> setSwitch, QCheckBox*& box, QLineEdit*& edit) {
  box = new QCheckBox(Text(switchText));
  box->setChecked(on);
  layout->addWidget(box);
  QLabel* label = AddFolderRow(layout, caption, browseTitle, folder, edit);
  // The switch enables the folder's label, edit and Browse button.
  const std::vector<QWidget*> parts{label, edit, edit->parentWidget()};
  // The widget list and the callback are captured by value because both are gone when this method
  // returns. Each toggle reaches the installer at once, which is why ValidatePage can ask the
  // installer for the switch instead of the box.
  connect(box, &QCheckBox::toggled, this, [parts, setSwitch](bool checked) {
    for (QWidget* part : parts) part->setEnabled(checked);
    setSwitch(checked);
  });
}

// Creates all the pages, including those this package does not show; IsPageShown skips them later.
// Their controls therefore exist on every run, and ShowPage and ValidatePage can use them without
// null checks.
void TSetupMainForm::BuildPages() {
  const auto newPage = [this](int index, const char* name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ScaleForDpi(8));
    FPages[static_cast<size_t>(index)] = page;
    // addWidget appends, so pages must be created in the order of TPage: CurrentPage and ShowPage
    // use the notebook's index as the page number.
    FNotebook->addWidget(page);
    return layout;
  };

  // 0: Welcome
  QVBoxLayout* layout = newPage(pgWelcome, "Welcome");
  AddLabel(layout, "Welcome to $ProductName Setup", true);
  AddLabel(layout, "This program will install $FullProductName on your computer.");
  layout->addStretch();
  AddLabel(layout, "Click the Next button to continue.");

  // 1: License
  layout = newPage(pgLicense, "License");
  AddLabel(layout, "License Agreement", true);
  auto* memo = new QPlainTextEdit;
  memo->setObjectName("LicenseMemo");
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setPlainText(ToQString(FInstaller.ReadSetupFile("Setup.lic")));
  layout->addWidget(memo, 1);
  AddLabel(layout, "Do you accept this license agreement? If you choose No, Setup will close.");

  // 2: BundleItems
  layout = newPage(pgBundleItems, "BundleItems");
  AddLabel(layout, "$BundleSelectHeading", true);
  AddLabel(layout, "$BundleSelectDescription");
  for (TSetupBundleItem& item : FInstaller.GetBundleItems()) {
    auto* box = new QCheckBox(ToQString(item.Caption));
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    box->setChecked(item.Selected);
    // The handler writes into the installer's own item through a captured reference, so the list
    // must not be rebuilt or resized while the form exists.
    connect(box, &QCheckBox::toggled, this, [&item](bool on) { item.Selected = on; });
    layout->addWidget(box);
  }
  layout->addStretch();

  // 3: VstPlugins
  layout = newPage(pgVstPlugins, "VstPlugins");
  AddLabel(layout, "VST Plugin Installation", true);
  AddLabel(layout, "Setup can install the VST 2 $PluginDescription into the folder from which your VST host "
                   "programs load their plugins.");
  AddPluginSwitch(layout, "&Install the VST 2 $PluginDescription", "VST 2 Plugin &Folder:",
                  "Select the VST plugin folder on your computer:", FInstaller.GetVst2(), FInstaller.GetVst2Folder(),
                  [this](bool on) { FInstaller.SetVst2(on); }, FVstBox, FVstFolderEdit);
  FVstBox->setObjectName("VstSwitch");
  FVstFolderEdit->setObjectName("VstFolder");
  const bool vst3 = FInstaller.IsVst3Available();
  QLabel* vst3Description = AddLabel(layout, "Setup can also install the VST 3 $PluginDescription into the shared "
                                             "VST 3 plugin folder.");
  std::string items;
  // Joins the names with commas: "One" and "Two" give "(Only for One, Two)". $List is filled in
  // here, before AddLabel expands the other symbols.
  for (const std::string& name : FInstaller.GetVst3Items()) items += (items.empty() ? "" : ", ") + name;
  std::string only = "(Only for $List)";
  only.replace(only.find("$List"), 5, items);
  QLabel* onlyLabel = AddLabel(layout, only);
  // This box has no handler, unlike the VST 2 switch; ValidatePage reads it when Next is pressed.
  FVst3Box = new QCheckBox(Text("Install the VST &3 $PluginDescription"));
  FVst3Box->setObjectName("Vst3Switch");
  FVst3Box->setChecked(FInstaller.GetVst3());
  layout->addWidget(FVst3Box);
  // The widgets already belong to the page here. Making a widget visible before it has a parent
  // would open it as a window of its own.
  vst3Description->setVisible(vst3);
  FVst3Box->setVisible(vst3);
  // Without the list the switch takes its place.
  onlyLabel->setVisible(vst3 && !items.empty());
  layout->addStretch();

  // 4: DigiPlugins
  layout = newPage(pgDigiPlugins, "DigiPlugins");
  AddLabel(layout, "Pro Tools Plugin Installation", true);
  AddLabel(layout, "Setup can install the RTAS $PluginDescription into the folder from which Pro Tools loads "
                   "its plugins.");
  AddPluginSwitch(layout, "&Install the RTAS $PluginDescription", "Pro Tools Plugin &Folder:",
                  "Select the Pro Tools plugin folder on your computer:", FInstaller.GetDigi(), FInstaller.GetDigiFolder(),
                  [this](bool on) { FInstaller.SetDigi(on); }, FDigiBox, FDigiFolderEdit);
  FDigiBox->setObjectName("DigiSwitch");
  FDigiFolderEdit->setObjectName("DigiFolder");
  layout->addStretch();

  // 5: Dest
  layout = newPage(pgDest, "Dest");
  AddLabel(layout, "Destination Folder", true);
  AddLabel(layout, "Setup will install $InstallDescription into the folder shown below.");
  AddLabel(layout, "If you are unsure, it is recommended to use the default folder shown below.");
  layout->addSpacing(ScaleForDpi(8));
  AddFolderRow(layout, "Destination &Folder:",
               FInstaller.ExpandTextSymbols("Select the folder in which $ProductName will be installed:"),
               FInstaller.GetProgramFolder(), FDestEdit);
  FDestEdit->setObjectName("DestFolder");

  // 6: Personalize
  layout = newPage(pgPersonalize, "Personalize");
  AddLabel(layout, "Personalization", true);
  AddLabel(layout, "Please enter your full name below to identify yourself. $PersonalizeInfo");
  layout->addSpacing(ScaleForDpi(8));
  QLabel* nameLabel = AddLabel(layout, "Your N&ame:");
  FNameEdit = new QLineEdit(ToQString(FInstaller.GetOwnerName()));
  FNameEdit->setObjectName("OwnerName");
  nameLabel->setBuddy(FNameEdit);
  layout->addWidget(FNameEdit);

  // 7: Icon
  layout = newPage(pgIcon, "Icon");
  AddLabel(layout, "Create Shortcuts", true);
  // A set of bits, one for each kind of shortcut offered. With none set IsPageShown leaves the
  // whole page out; with one set only that question and its box are visible.
  const int kinds = FInstaller.ShortcutKinds();
  QLabel* startQuestion = AddLabel(layout, "Do you want Setup to create a shortcut to $ProductName in the application menu?");
  FStartMenuBox = new QCheckBox("Create a shortcut in the &application menu");
  FStartMenuBox->setObjectName("StartMenuSwitch");
  FStartMenuBox->setChecked(true);
  layout->addWidget(FStartMenuBox);
  startQuestion->setVisible(kinds & skStartMenu);
  FStartMenuBox->setVisible(kinds & skStartMenu);
  layout->addSpacing(ScaleForDpi(8));
  QLabel* desktopQuestion = AddLabel(layout, "Do you want Setup to create a shortcut to $ProductName on the desktop?");
  desktopQuestion->setObjectName("DesktopQuestion");
  FDesktopBox = new QCheckBox("Create a shortcut on the &desktop");
  FDesktopBox->setObjectName("DesktopSwitch");
  FDesktopBox->setChecked(true);
  layout->addWidget(FDesktopBox);
  desktopQuestion->setVisible(kinds & skDesktop);
  FDesktopBox->setVisible(kinds & skDesktop);

  // 8: Copy
  layout = newPage(pgCopy, "Copy");
  AddLabel(layout, "Copying Files", true);
  AddLabel(layout, "Setup is now copying files to your computer.");
  layout->addSpacing(ScaleForDpi(16));
  FStatusLabel = AddLabel(layout, "");
  FStatusLabel->setObjectName("Status");
  FProgressBar = new QProgressBar;
  FProgressBar->setObjectName("Progress");
  FProgressBar->setRange(0, 100);
  FProgressBar->setValue(0);
  layout->addWidget(FProgressBar);
  layout->addStretch();

  // 9: Ready
  layout = newPage(pgReady, "Ready");
  AddLabel(layout, "Installation Completed", true);
  AddLabel(layout, FInstaller.CompleteMessage())->setObjectName("CompleteMessage");
  layout->addSpacing(ScaleForDpi(8));
  // Decides only what the page shows; Finish asks for both paths again before it uses them.
  const bool readme = !FInstaller.ReadmePath().empty(), product = !FInstaller.ProductPath().empty();
  QLabel* readmeQuestion = AddLabel(layout, "Do you want to view Readme.txt now?");
  FReadmeBox = new QCheckBox("Show &Readme.txt");
  FReadmeBox->setObjectName("ReadmeSwitch");
  FReadmeBox->setChecked(true);
  layout->addWidget(FReadmeBox);
  readmeQuestion->setVisible(readme);
  FReadmeBox->setVisible(readme);
  QLabel* startProductQuestion = AddLabel(layout, "Do you want to start $ProductName now?");
  FStartBox = new QCheckBox(Text("&Start $ProductName"));
  FStartBox->setObjectName("StartSwitch");
  FStartBox->setChecked(true);
  layout->addWidget(FStartBox);
  startProductQuestion->setVisible(product);
  FStartBox->setVisible(product);
  layout->addStretch();

  // The last page before the copying starts the installation and says so.
  FInstallPage = pgDest;
  // The last page in this range that is shown wins: with the personalization page shown and the
  // shortcut page not, FInstallPage is pgPersonalize; with neither it stays pgDest. This needs the
  // settings behind IsPageShown to be ready when the form is built.
  for (int page = pgPersonalize; page <= pgIcon; ++page)
    if (IsPageShown(page)) FInstallPage = page;
  // The cast holds because newPage gives each page a QVBoxLayout.
  auto* installLayout = static_cast<QVBoxLayout*>(FPages[static_cast<size_t>(FInstallPage)]->layout());
  // Without the desktop question the label takes its place; elsewhere it stands apart below the page's
  // controls (on the destination page lower still, see PlaceInstallLabel).
  if (FInstallPage != pgIcon || (kinds & skDesktop)) {
    FInstallGap = new QSpacerItem(0, ScaleForDpi(16), QSizePolicy::Minimum, QSizePolicy::Fixed);
    installLayout->addItem(FInstallGap);
  }
  FInstallLabel = AddLabel(installLayout, "Click Install to start copying files.");
  FInstallLabel->setObjectName("InstallLabel");
  // The stretch goes in last, below the install label if the page has one. That is why these three
  // pages, unlike the others with loose labels, add no stretch where they are built.
  for (const int page : {pgDest, pgPersonalize, pgIcon}) FPages[static_cast<size_t>(page)]->layout()->addItem(
      new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void TSetupMainForm::PlaceInstallLabel() {
  // Past this check FInstallGap is not null, since BuildPages leaves the gap out only when the
  // shortcut page installs.
  if (FInstallPage != pgDest) return;
  // On the destination page the label stands at a fixed height below the folder, unless a long
  // description has pushed the folder further down. Laid out once the fonts are final.
  QWidget* page = FPages[static_cast<size_t>(pgDest)];
  // The page has not been shown yet, so it is given the notebook's size and laid out by hand;
  // otherwise the label's y() would mean nothing.
  page->resize(FNotebook->size());
  page->layout()->activate();
  // At normal scale a label at 180 is 40 too high, so the gap grows from 16 to 56 and the label
  // lands at 220. At 220 or below it stays where it is.
  const int lower = ScaleForDpi(220) - FInstallLabel->y();
  if (lower <= 0) return;
  FInstallGap->changeSize(0, FInstallGap->sizeHint().height() + lower, QSizePolicy::Minimum, QSizePolicy::Fixed);
  // A layout does not notice a changed spacer by itself.
  page->layout()->invalidate();
}

// Pages that depend on the package ask the installer; the others are shown whenever the number is
// a valid page, so -1 and PageCount give false.
bool TSetupMainForm::IsPageShown(int page) const {
  switch (page) {
    case pgBundleItems: return FInstaller.IsBundle();
    case pgVstPlugins: return FInstaller.ShowsVstPage();
    case pgDigiPlugins: return FInstaller.ShowsDigiPage();
    case pgPersonalize: return FInstaller.ShowsPersonalizePage();
    case pgIcon: return FInstaller.ShortcutKinds() != 0;
    default: return page >= 0 && page < PageCount;
  }
}

int TSetupMainForm::CurrentPage() const { return FNotebook->currentIndex(); }

void TSetupMainForm::ShowPage(int page) {
  FNotebook->setCurrentIndex(page);
  FBackButton->setEnabled(page > pgWelcome);
  FBackButton->setVisible(page < pgCopy);
  FNextButton->setVisible(page != pgCopy);
  FCancelButton->setEnabled(page != pgCopy);
  FCancelButton->setVisible(page < pgReady);
  // The order of the tests gives the license and last pages their own captions before the install
  // page is considered.
  FNextButton->setText(page == pgLicense ? "&Yes" : page == pgReady ? "&Finish" : page == FInstallPage ? "&Install" : "&Next >");
  // "No" is the Cancel button under another caption, so refusing the license asks the usual
  // question before Setup closes.
  FCancelButton->setText(page == pgLicense ? "&No" : "Cancel");

  // A plug-in folder gets the focus only while its switch leaves it enabled, as a disabled edit
  // cannot take it.
  QWidget* focus = FNextButton;
  if (page == pgVstPlugins && FVstFolderEdit->isEnabled()) focus = FVstFolderEdit;
  if (page == pgDigiPlugins && FDigiFolderEdit->isEnabled()) focus = FDigiFolderEdit;
  if (page == pgDest) focus = FDestEdit;
  if (page == pgPersonalize) focus = FNameEdit;
  focus->setFocus();
  // Started from the event loop, so the click handler that led here returns before the
  // installation begins.
  if (page == pgCopy) QTimer::singleShot(0, this, [this] { RunCopy(); });
}

// The caller passes the switch in "on" and takes back the result. An empty folder means the
// plug-in is not wanted: the switch goes off and the page is accepted. A folder that does not
// exist blocks the page only while the switch is on.
bool TSetupMainForm::ValidatePluginFolder(QLineEdit* edit, bool& on, QCheckBox* box) {
  const std::string folder = Trimmed(edit);
  if (folder.empty()) {
    on = false;
    box->setChecked(false);
  }
  if (on && !IsFolder(folder)) {
    Ask("The folder '" + folder + "' does not exist.\nPlease specify an existing folder.", mtWarning, MsgDlgButtons({mbOK}));
    edit->setFocus();
    return false;
  }
  return true;
}

// Checks a page and, if its input is good, stores it in the installer. True lets NextClick move
// on; false keeps the page, either because the user was told what to correct or because the form
// is closing.
bool TSetupMainForm::ValidatePage(int page) {
  switch (page) {
    case pgWelcome:
      if (!FInstaller.HasInstallRights()) {
        Ask(FInstaller.ExpandTextSymbols("You must have root rights to install\n$ProductName on "
                                         "this computer. Setup will now close.\n\nPlease log on as a different user "
                                         "and try again."),
            mtInformation, MsgDlgButtons({mbOK}));
        EndSetup();
        return false;
      }
      return true;
    case pgBundleItems:
      for (const TSetupBundleItem& item : FInstaller.GetBundleItems())
        if (item.Selected) return true;
      Ask("You need to install at least one item.", mtWarning, MsgDlgButtons({mbOK}));
      return false;
    case pgVstPlugins: {
      bool on = FInstaller.GetVst2();
      if (!ValidatePluginFolder(FVstFolderEdit, on, FVstBox)) return false;
      FInstaller.SetVst2(on);
      FInstaller.SetVst2Folder(Trimmed(FVstFolderEdit));
      // If the box is hidden it still holds the value it got from the installer, which is then
      // written back unchanged.
      FInstaller.SetVst3(FVst3Box->isChecked());
      return true;
    }
    case pgDigiPlugins: {
      bool on = FInstaller.GetDigi();
      if (!ValidatePluginFolder(FDigiFolderEdit, on, FDigiBox)) return false;
      FInstaller.SetDigi(on);
      FInstaller.SetDigiFolder(Trimmed(FDigiFolderEdit));
      return true;
    }
    case pgDest: {
      const std::string typed = Trimmed(FDestEdit);
      // Tried before the installer hears of it, so a name that fails leaves the installer's folder
      // as it was.
      if (!TSetupInstaller::TryCreateFolder(AddTrailingDelimiter(typed))) {
        Ask("Could not create the folder '" + typed + "'.\nPlease specify a valid name.", mtWarning, MsgDlgButtons({mbOK}));
        FDestEdit->setFocus();
        return false;
      }
      FInstaller.SetProgramFolder(typed);
      // Read back so that the comparison below uses the folder as the installer holds it, not as
      // it was typed.
      const std::string chosen = FInstaller.GetProgramFolder();
      if (FInstaller.IsInstalledVersionFound()) {
        // Two cases need a question: the same major version going to another folder, and a
        // different major version going over the existing copy. With 5.2 installed, 5.4 into the
        // same folder and 6.0 into a new one both pass silently.
        const bool sameMajor = FInstaller.GetInstalledVersion().FMajor == FInstaller.GetVersion().FMajor;
        const bool sameFolder = FInstaller.GetInstalledLocation() == chosen;
        std::string question;
        if (sameMajor && !sameFolder)
          question = "It is recommended to install this new version of $ProductName\ninto the same folder as your "
                     "existing copy. This will ensure\nthat your currently installed version is upgraded properly.\n\n"
                     "Are you sure you want to install it to a different folder?";
        else if (!sameMajor && sameFolder)
          question = "It is recommended to install this new version of $ProductName\ninto a new folder to preserve "
                     "your currently installed copy.\n\nAre you sure you want to overwrite your existing copy?";
        if (!question.empty() &&
            Ask(FInstaller.ExpandTextSymbols(question), mtConfirmation, MsgDlgButtons({mbYes, mbNo})) != mrYes)
          return false;
      }
      return true;
    }
    case pgPersonalize:
      if (Trimmed(FNameEdit).empty()) {
        Ask("Please enter your name first.", mtWarning, MsgDlgButtons({mbOK}));
        FNameEdit->setFocus();
        return false;
      }
      FInstaller.SetOwnerName(Trimmed(FNameEdit));
      return true;
    case pgIcon:
      // A box hidden because its kind is not offered is still checked, so its bit is passed along
      // as well.
      FInstaller.SetShortcutChoice((FStartMenuBox->isChecked() ? skStartMenu : 0) |
                                   (FDesktopBox->isChecked() ? skDesktop : 0));
      return true;
    case pgReady:
      // Finish closes the form, and false keeps NextClick from looking for a page after the last.
      Finish();
      return false;
    default: return true;
  }
}

// Pages that are not shown are skipped: from pgDest, with neither personalization nor shortcuts,
// the next one is pgCopy. FEnding is read after the check because the check itself can end Setup.
void TSetupMainForm::NextClick() {
  const int page = CurrentPage();
  if (!ValidatePage(page) || FEnding) return;
  int next = page + 1;
  while (next < PageCount && !IsPageShown(next)) ++next;
  if (next < PageCount) ShowPage(next);
}

// Going back checks nothing and stores nothing. Typed text stays in its field, but reaches the
// installer only when the page is left with Next.
void TSetupMainForm::BackClick() {
  int previous = CurrentPage() - 1;
  while (previous > pgWelcome && !IsPageShown(previous)) --previous;
  if (previous >= pgWelcome) ShowPage(previous);
}

// The installation keeps the event loop from running, so the bar is repainted at once instead of
// waiting for a paint event.
void TSetupMainForm::SetProgress(int value) {
  FProgressBar->setValue(value);
  FProgressBar->repaint();
}

// Called by the installation. With a pause of 0 no events are handled here, and they wait until
// RunCopy processes them.
void TSetupMainForm::SetStatus(const std::string& text) {
  FStatusLabel->setText(ToQString(text));
  FStatusLabel->repaint();
  // The line stays readable for a moment; the window keeps painting meanwhile. What the user presses
  // meanwhile is handled here, on the copying page, which refuses to close and offers no button: left
  // waiting, a key or a close request would act on the last page as soon as it shows.
  if (FStatusPause > 0) {
    QEventLoop pause;
    QTimer::singleShot(FStatusPause, &pause, &QEventLoop::quit);
    pause.exec();
  }
}

void TSetupMainForm::RunCopy() {
  // Lets the copying page appear before the file work starts.
  QCoreApplication::processEvents();
  try {
    FInstaller.RunInstallation(*this);
  } catch (const std::exception& error) {
    // Keys pressed while the files were copied are not the answer to the error.
    QCoreApplication::processEvents();
    ShowHandlerException(error);
    EndSetup();
    return;
  }
  // The same for the last steps, which run without a pause.
  QCoreApplication::processEvents();
  ShowPage(pgReady);
}

// The path is tested before the box because a hidden box stays checked. The product is started
// detached, so it outlives Setup, with the program folder as its working directory.
void TSetupMainForm::Finish() {
  const std::string readme = FInstaller.ReadmePath(), product = FInstaller.ProductPath();
  if (!readme.empty() && FReadmeBox->isChecked()) QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(readme)));
  if (!product.empty() && FStartBox->isChecked())
    QProcess::startDetached(ToQString(product), {}, ToQString(FInstaller.GetProgramFolder()));
  close();
}

// Both fields must be set before close(): FEnding makes CanClose agree without a question, even on
// the copying page where it would refuse, and closeEvent passes FExitCode on.
void TSetupMainForm::EndSetup() {
  FEnding = true;
  FExitCode = 1;
  close();
}

// When the user confirms the cancelling, FExitCode stays 0; only EndSetup makes it 1.
bool TSetupMainForm::CanClose() {
  if (FEnding) return true;
  const int page = CurrentPage();
  if (page == pgCopy) return false;
  if (page == pgReady) return true;
  return Ask(FInstaller.ExpandTextSymbols("$FullProductName has not been fully installed yet.\nAre you sure you want "
                                          "to cancel $ProductName Setup?"),
             mtConfirmation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
}

// The inherited handler is not called, as it would call reject(), which leads back to close()
// here. done() ends the exec() loop in Execute.
void TSetupMainForm::closeEvent(QCloseEvent* event) {
  if (!CanClose()) {
    event->ignore();
    return;
  }
  event->accept();
  done(FExitCode);
}

void TSetupMainForm::reject() { close(); }

int TSetupMainForm::Execute() {
  show();
  exec();
  return FExitCode;
}

}  // namespace zv
