/*
 * Shows the program's message boxes and its modeless find and replace dialogs, and passes help
 * requests on to an installed handler. A message box is measured, sized and filled with buttons in
 * one pass, then run modally, and the code of the pressed button travels through done() to the
 * caller of exec(). The find component and its window share state: the window writes the user's
 * text and options into its owner before firing an event, and the owner's setters write back into
 * an open window. Closing that window first detaches it from its owner, so a new one can open
 * while the old one still waits to be freed.
 */
#include "framework/controls/AdvDlgs.h"

#include "foundation/CommonUtils.h"
#include "framework/controls/AdvCtrls.h"
#include "platform/Exception.h"
#include "platform/Hook.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QKeySequence>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace zv {
namespace {

// The name becomes the button's object name; the caption is shown, with "&" before its mnemonic.
struct ButtonInfo {
  const char* name;
  const char* caption;
};
// Indexed by TMsgDlgBtn, so the entries must stand in the order of that enumeration. It is also
// the order of the buttons in a box from left to right.
constexpr ButtonInfo ButtonTable[MsgDlgButtonCount] = {
    {"Yes", "&Yes"},       {"No", "&No"},         {"OK", "OK"},
    {"Cancel", "Cancel"},  {"Abort", "&Abort"},   {"Retry", "&Retry"},
    {"Ignore", "&Ignore"}, {"All", "&All"},       {"NoToAll", "N&o to All"},
    {"YesToAll", "Yes to &All"}, {"Help", "&Help"},
};
// Indexed by TMsgDlgType. mtCustom has no entry here, so it must be ruled out before indexing.
const char* const DialogCaptions[] = {"Warning", "Error", "Information", "Confirmation"};

// Measured caption width + 8 of each button; 0 = not measured yet. Filled on first use, never cleared.
int ButtonWidths[MsgDlgButtonCount] = {};

// Falls back to 800 x 600 when Qt reports no screen, so the size calculations still have something
// to work with.
QRect PrimaryScreenRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

// The icons follow the same order as DialogCaptions, and the caller must likewise rule out
// mtCustom first.
QPixmap DialogIcon(TMsgDlgType type) {
  static constexpr QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                     QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion};
  return QApplication::style()->standardIcon(icons[type]).pixmap(32, 32);
}

// Stands in while no help handler is installed: it answers "not handled", so callers need no test
// for a missing handler.
class TNoApplicationHelp final : public IApplicationHelp {
public:
  bool ApplicationHelp(std::uint16_t, std::intptr_t) override { return false; }
};

// Whether a shown window of the program floats above the others: a box that did not would open behind
// it and, being modal, hold the program while nobody can see it.
bool WindowStaysOnTopShown() {
  for (const QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return true;
  return false;
}

IApplicationHelp& NoApplicationHelp() {
  static TNoApplicationHelp none;
  return none;
}

// constinit has the hook ready before any constructor of a static object runs, so an installation
// made that early is not overwritten by a later initialization.
constinit THook<IApplicationHelp> applicationHelpHook{&NoApplicationHelp};

class TQtMessageDialogHook final : public IMessageDialogHook {
public:
  // On the GUI thread this waits for the user and returns the pressed button's result. Another
  // thread cannot create widgets, so there the box is queued for the GUI thread and the caller
  // gets the escape result at once, whatever the user presses later.
  int ShowMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, std::int32_t helpContext,
                        int left, int top, const std::string& helpFile) override {
    // Captures by value: a queued call runs after this function has returned, when the references
    // to the text and help file may no longer be valid.
    auto show = [=] {
      return ShowAdvMessageDialog(QString::fromStdString(text), type, buttons, helpContext, left, top,
                                  QString::fromStdString(helpFile));
    };
    if (qApp && QThread::currentThread() == qApp->thread()) return show();
    // Without an application object nothing can be shown, and the escape result is the whole
    // answer.
    if (qApp) QMetaObject::invokeMethod(qApp, [show] { show(); }, Qt::QueuedConnection);
    return MsgDlgEscapeResult(buttons);
  }
};

}  // namespace

IApplicationHelp& ApplicationHelpEvent() { return applicationHelpHook.Get(); }

IApplicationHelp* InstallApplicationHelp(IApplicationHelp* help) { return applicationHelpHook.Install(help); }

bool ApplicationHelpCommand(std::uint16_t command, std::intptr_t data) {
  // Stays false unless the handler runs to its end and returns true.
  bool handled = false;
  RunHandler([&] { handled = ApplicationHelpEvent().ApplicationHelp(command, data); });
  return handled;
}

void ShowHandlerException(const std::exception& error) {
  // EAbort ends an operation silently, so it gets no box; any other exception shows its text with
  // a lone OK button.
  if (dynamic_cast<const EAbort*>(&error)) return;
  AdvMessageDlg(error.what(), mtError, MsgDlgButtons({mbOK}), 0);
}

TMessageForm::TMessageForm(QWidget* parent) : QDialog(parent) {
  // The font must be set here, because CreateAdvMessageDialog derives every size in the box from
  // the form's font.
  setFont(QApplication::font("QMessageBox"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void TMessageForm::keyPressEvent(QKeyEvent* event) {
  // The key is accepted even without a cancel button; passed on to QDialog, it would close the
  // box.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Escape presses the cancel button; without one it does nothing.
    if (FCancelButton) FCancelButton->click();
    event->accept();
    return;
  }
  // A box of buttons takes no typing, so a letter alone presses the button it underlines ("Y" for
  // "&Yes"), as message boxes answer on every desktop.
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !event->text().isEmpty()) {
    // Shift is let through above and the letter is raised to upper case, so "y" and "Y" both
    // match: the mnemonic of "&Yes" is Alt+Y, whose key() is the code of "Y".
    const QChar typed = event->text().at(0).toUpper();
    for (QPushButton* button : findChildren<QPushButton*>()) {
      const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
      // Captions such as "OK" carry no mnemonic and give an empty sequence, which must not be
      // indexed.
      if (mnemonic.isEmpty() || !button->isEnabled() || !button->isVisible()) continue;
      if (mnemonic[0].key() == static_cast<Qt::Key>(typed.unicode())) {
        // The first match wins and ends the search. "&Abort" and "&All" share the letter A, so in
        // a box with both, A presses Abort, which was created earlier.
        button->click();
        event->accept();
        return;
      }
    }
  }
  QDialog::keyPressEvent(event);
}

// Closing the window arrives here through QDialog, and exec() then returns mrCancel instead of
// QDialog's own Rejected.
void TMessageForm::reject() { done(mrCancel); }

// Leaves the box open, so the user can still answer after reading the help.
void TMessageForm::ShowHelpClick() { ApplicationHelpCommand(HELP_CONTEXT, FHelpContext); }

// Returns a finished but hidden form that the caller owns. There is no layout: everything is
// measured first and then placed by hand, so a change to one size must be carried through to the
// window size and the positions below.
std::unique_ptr<TMessageForm> CreateAdvMessageDialog(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  // The program's messages break their lines with "\r", as the Windows message box reads them; a label
  // breaks only at "\n".
  QString text = message;
  // The pair must be replaced first; otherwise "a\r\nb" would become "a\n\nb" and show an empty
  // line.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  auto form = std::make_unique<TMessageForm>();
  // Above a window that stays on top the box must stay on top too; otherwise it keeps to its own layer
  // and does not float above other programs.
  if (WindowStaysOnTopShown()) form->setWindowFlag(Qt::WindowStaysOnTopHint);
  form->setLayoutDirection(QApplication::layoutDirection());
  const QFontMetrics metrics(form->font());

  // Dialog units from the average character size.
  const int cx = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
  // A horizontal unit is a quarter of the average character width, a vertical one an eighth of its
  // height. With cx = 8 and cy = 16 the margins are 16, the spacings 20, a button is at least 100
  // wide and 28 high, and buttons stand 8 apart.
  const int cy = metrics.height();
  const int horzMargin = MulDiv(8, cx, 4), vertMargin = MulDiv(8, cy, 8);
  const int horzSpacing = MulDiv(10, cx, 4), vertSpacing = MulDiv(10, cy, 8);
  const int buttonHeight = MulDiv(14, cy, 8), buttonSpacing = MulDiv(4, cx, 4);
  int buttonWidth = MulDiv(50, cx, 4);
  int buttonCount = 0;
  // All buttons get one width, that of the widest caption among those requested, but not less than
  // the minimum above.
  for (int b = 0; b < MsgDlgButtonCount; ++b) {
    if (!HasButton(buttons, static_cast<TMsgDlgBtn>(b))) continue;
    ++buttonCount;
    if (ButtonWidths[b] == 0) ButtonWidths[b] = metrics.horizontalAdvance(WithoutMnemonic(ButtonTable[b].caption)) + 8;
    buttonWidth = std::max(buttonWidth, ButtonWidths[b]);
  }

  const QRect screen = PrimaryScreenRect();
  auto* label = new QLabel(form.get());
  label->setObjectName("Message");
  label->setTextFormat(Qt::PlainText);  // messages quote file names and formula text, never markup
  label->setWordWrap(true);
  label->setText(text);
  // Long text wraps at half the screen's width, so on a screen 1920 wide no line is meant to pass
  // 960.
  const QRect measured =
      metrics.boundingRect(QRect(0, 0, screen.width() / 2, 0), Qt::TextWordWrap | Qt::TextExpandTabs, text);
  const int textWidth = text.isEmpty() ? 0 : measured.width();
  // The label may break lines differently from the font metrics; taking the larger height keeps
  // the last line from being cut off.
  const int textHeight = text.isEmpty() ? 0 : std::max(measured.height(), label->heightForWidth(textWidth));

  const bool hasIcon = type != mtCustom;
  int iconTextWidth = textWidth, iconTextHeight = textHeight;
  if (hasIcon) {
    // With text 200 wide and a spacing of 20, icon and text together take 252. Text of a single
    // line is still given the icon's height of 32.
    iconTextWidth += 32 + horzSpacing;
    iconTextHeight = std::max(iconTextHeight, 32);
  }
  // Without buttons the formula would give minus one spacing, hence the test. Three buttons of 100
  // with gaps of 8 take 316.
  const int groupWidth = buttonCount ? buttonCount * buttonWidth + (buttonCount - 1) * buttonSpacing : 0;
  // Continuing those numbers: the wider of 252 and 316 plus two margins of 16 gives 348, and the
  // height is 32 + 28 + 20 + 32 = 112.
  const int clientWidth = std::max(iconTextWidth, groupWidth) + 2 * horzMargin;
  const int clientHeight = iconTextHeight + buttonHeight + vertSpacing + 2 * vertMargin;
  form->setFixedSize(clientWidth, clientHeight);
  form->move(screen.width() / 2 - clientWidth / 2, screen.height() / 2 - clientHeight / 2);
  // A custom box has no caption of its own and shows the application's name.
  form->setWindowTitle(hasIcon ? QString::fromLatin1(DialogCaptions[type]) : QApplication::applicationDisplayName());

  if (hasIcon) {
    auto* image = new QLabel(form.get());
    image->setObjectName("Image");
    image->setGeometry(horzMargin, vertMargin, 32, 32);
    image->setPixmap(DialogIcon(type));
  }
  // The difference is the room taken by the icon and its gap: 252 - 200 + 16 = 68. Without an icon
  // it is 0 and the text starts at the margin.
  int labelLeft = iconTextWidth - textWidth + horzMargin;
  if (form->layoutDirection() == Qt::RightToLeft) labelLeft = clientWidth - labelLeft - textWidth;
  label->setGeometry(labelLeft, vertMargin, textWidth, textHeight);

  const int defaultButton = MsgDlgDefaultButton(buttons), cancelButton = MsgDlgCancelButton(buttons);
  int x = (clientWidth - groupWidth) / 2;
  // In the same example the row starts at 32 + 16 + 20 = 68 and ends at 96, leaving the bottom
  // margin of 16.
  const int y = iconTextHeight + vertMargin + vertSpacing;
  QPushButton* first = nullptr;
  for (int b = 0; b < MsgDlgButtonCount; ++b) {
    if (!HasButton(buttons, static_cast<TMsgDlgBtn>(b))) continue;
    auto* button = new QPushButton(QString::fromLatin1(ButtonTable[b].caption), form.get());
    button->setObjectName(ButtonTable[b].name);
    button->setGeometry(x, y, buttonWidth, buttonHeight);
    x += buttonWidth + buttonSpacing;
    if (!first) first = button;
    TMessageForm* f = form.get();
    if (b == mbHelp) {
      // Keeps Help from turning into the default button when it takes the focus. Its click asks
      // for help without ending the box.
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, f, [f] { f->ShowHelpClick(); });
    } else {
      // This code is what exec() returns once the button is clicked.
      const int result = MsgDlgButtonResult(static_cast<TMsgDlgBtn>(b));
      QObject::connect(button, &QPushButton::clicked, f, [f, result] { f->done(result); });
    }
    if (b == defaultButton) {
      button->setDefault(true);
      form->FDefaultButton = button;
    }
    // Tested apart from the default, so one button can hold both roles.
    if (b == cancelButton) form->FCancelButton = button;
  }
  // Focus starts on the default button, so Enter presses it; without one, on the first button.
  if (QPushButton* focus = form->FDefaultButton ? form->FDefaultButton : first) focus->setFocus();
  return form;
}

// Blocks until the box is answered; the form is freed on return.
int ShowAdvMessageDialog(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, std::int32_t helpContext,
                         int left, int top, const QString& helpFile) {
  std::unique_ptr<TMessageForm> form = CreateAdvMessageDialog(text, type, buttons);
  form->SetHelpContext(helpContext);
  form->SetHelpFile(helpFile);
  QPoint position = form->pos();
  // A negative coordinate keeps the centred one, each axis on its own: left = -1 with top = 100
  // moves the box only vertically. Zero is a real position.
  if (left >= 0) position.setX(left);
  if (top >= 0) position.setY(top);
  form->move(position);
  return form->exec();
}

void InstallQtMessageDialogHook() {
  // Static, because the installed pointer must stay valid after this function returns.
  static TQtMessageDialogHook hook;
  InstallMessageDialogHook(&hook);
}

}  // namespace zv

// ---- Find and replace dialogs ----

namespace zv {

// Applies to typed text and to text set by the program, so the edit fields and the owner's strings
// hold the same value.
constexpr int MaxFindTextLength = 255;

// The window of one find or replace component. It holds a reference to its owner and writes its
// fields directly, so it must not outlive it; the owner's destructor deletes a window that is
// still open.
class TFindDialogWindow : public QDialog {
public:
  TFindDialogWindow(TAdvFindDialog& owner, QWidget* parent) : QDialog(parent), FOwner(owner) {
    const bool replace = owner.IsReplaceDialog();
    setObjectName(replace ? "ReplaceDialog" : "FindDialog");
    setWindowTitle(replace ? "Replace" : "Find");
    setAttribute(Qt::WA_DeleteOnClose);
    // Modeless, so the user can work in the document between two searches.
    setModal(false);

    auto* grid = new QGridLayout;
    FFindEdit = new QLineEdit(owner.FFindText);
    FFindEdit->setObjectName("FindEdit");
    FFindEdit->setMaxLength(MaxFindTextLength);
    auto* findLabel = new QLabel("Fi&nd what:");
    findLabel->setBuddy(FFindEdit);
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(FFindEdit, 0, 1);
    if (replace) {
      FReplaceEdit = new QLineEdit(owner.FReplaceText);
      FReplaceEdit->setObjectName("ReplaceEdit");
      FReplaceEdit->setMaxLength(MaxFindTextLength);
      auto* replaceLabel = new QLabel("Re&place with:");
      replaceLabel->setBuddy(FReplaceEdit);
      grid->addWidget(replaceLabel, 1, 0);
      grid->addWidget(FReplaceEdit, 1, 1);
    }
    FWholeWord = new QCheckBox("Match &whole word only");
    FWholeWord->setObjectName("WholeWord");
    FMatchCase = new QCheckBox("Match &case");
    FMatchCase->setObjectName("MatchCase");
    auto* checks = new QVBoxLayout;
    checks->addWidget(FWholeWord);
    checks->addWidget(FMatchCase);
    auto* options = new QHBoxLayout;
    options->addLayout(checks);
    // Only the find dialog offers a direction. In a replace dialog FDirection stays null, and the
    // code below tests for that.
    if (!replace) {
      FDirection = new QGroupBox("Direction");
      FUp = new QRadioButton("&Up");
      FUp->setObjectName("Up");
      FDown = new QRadioButton("&Down");
      FDown->setObjectName("Down");
      // Both radio buttons become children of the group box, which makes them exclude each other.
      auto* radios = new QHBoxLayout(FDirection);
      radios->addWidget(FUp);
      radios->addWidget(FDown);
      options->addWidget(FDirection);
    }
    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addLayout(options);
    left->addStretch();

    auto* buttons = new QVBoxLayout;
    FFindNext = AddButton(buttons, "FindNext", "&Find Next");
    // Enter in an edit field thus searches for the next match.
    FFindNext->setDefault(true);
    connect(FFindNext, &QPushButton::clicked, this, [this] { Notify(frFindNext); });
    if (replace) {
      connect(AddButton(buttons, "Replace", "&Replace"), &QPushButton::clicked, this, [this] { Notify(frReplace); });
      connect(AddButton(buttons, "ReplaceAll", "Replace &All"), &QPushButton::clicked, this,
              [this] { Notify(frReplaceAll); });
    }
    connect(AddButton(buttons, "Cancel", "Cancel"), &QPushButton::clicked, this, &QDialog::close);
    FHelp = AddButton(buttons, "Help", "&Help");
    connect(FHelp, &QPushButton::clicked, this, [this] {
      // A help context of 0 means there is no topic, so nothing is asked for.
      if (FOwner.HelpContext() != 0) ApplicationHelpCommand(HELP_CONTEXT, FOwner.HelpContext());
    });
    buttons->addStretch();

    // The controls were created without a parent; adding their layouts to this one makes them
    // children of the dialog.
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(buttons);
    connect(FFindEdit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    // Must come last: it uses the controls made above, and UpdateButtons finds the buttons only
    // once they are children of the dialog.
    ApplyOptions(owner.Options());
  }

  // The dialog ends when its window closes, whichever way (the program, Cancel, Escape, the window
  // manager), not when the window is freed later: it can open again at once.
  void done(int result) override {
    // Comes before QDialog::done, so the owner has stored the position and let go of this window
    // by the time it is hidden and freed.
    FOwner.WindowClosed(pos());
    QDialog::done(result);
  }

  void ApplyOptions(TFindOptions options) {
    // A hidden or disabled box still keeps its check mark, and Notify still reads it.
    FWholeWord->setChecked(HasFindOption(options, frWholeWord));
    FWholeWord->setVisible(!HasFindOption(options, frHideWholeWord));
    FWholeWord->setEnabled(!HasFindOption(options, frDisableWholeWord));
    FMatchCase->setChecked(HasFindOption(options, frMatchCase));
    FMatchCase->setVisible(!HasFindOption(options, frHideMatchCase));
    FMatchCase->setEnabled(!HasFindOption(options, frDisableMatchCase));
    if (FDirection) {
      (HasFindOption(options, frDown) ? FDown : FUp)->setChecked(true);
      FDirection->setVisible(!HasFindOption(options, frHideUpDown));
      FDirection->setEnabled(!HasFindOption(options, frDisableUpDown));
    }
    // Help is shown only on request, the opposite of the other controls, which show unless an
    // option hides them.
    FHelp->setVisible(HasFindOption(options, frShowHelp));
    UpdateButtons();
  }

private:
  QPushButton* AddButton(QVBoxLayout* layout, const char* name, const char* caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
  }

  // With nothing to search for, the action buttons are disabled. Buttons are told apart by object
  // name, so a new one that must work without text has to be excluded here too.
  void UpdateButtons() {
    const bool hasText = !FFindEdit->text().isEmpty();
    for (QPushButton* b : findChildren<QPushButton*>())
      if (b->objectName() != "Cancel" && b->objectName() != "Help") b->setEnabled(hasText);
  }

  // The options are rebuilt from the controls; exactly one of the three actions is set.
  void Notify(TFindOption action) {
    // Starts from the owner's options to keep those the user cannot change here, such as the hide
    // and disable ones. In a find dialog with frDown and frShowHelp set, choosing Up and pressing
    // Find Next leaves frFindNext and frShowHelp.
    TFindOptions options = FOwner.Options();
    for (TFindOption o : {frFindNext, frReplace, frReplaceAll, frMatchCase, frWholeWord})
      options = static_cast<TFindOptions>(options & ~FindOption(o));
    options |= FindOption(action);
    if (FMatchCase->isChecked()) options |= FindOption(frMatchCase);
    if (FWholeWord->isChecked()) options |= FindOption(frWholeWord);
    // A replace dialog has no direction to read, so there frDown stays as the program set it.
    if (FDirection) {
      options = static_cast<TFindOptions>(options & ~FindOption(frDown));
      if (FDown->isChecked()) options |= FindOption(frDown);
    }
    // Options and texts must be stored before the event fires, since its handler reads them from
    // the owner. They are written straight to the fields; the setters would push them back into
    // the controls.
    FOwner.FOptions = options;
    FOwner.FFindText = FFindEdit->text();
    if (FReplaceEdit) FOwner.FReplaceText = FReplaceEdit->text();
    // Replace and Replace All both end in DoReplace; the handler tells them apart by the action
    // set in the options.
    RunHandler([&] {
      if (action == frFindNext)
        FOwner.DoFind();
      else
        FOwner.DoReplace();
    });
  }

  TAdvFindDialog& FOwner;
  QLineEdit* FFindEdit = nullptr;
  // Null in a find dialog.
  QLineEdit* FReplaceEdit = nullptr;
  QCheckBox* FWholeWord = nullptr;
  QCheckBox* FMatchCase = nullptr;
  QGroupBox* FDirection = nullptr;
  QRadioButton* FUp = nullptr;
  QRadioButton* FDown = nullptr;
  QPushButton* FFindNext = nullptr;
  QPushButton* FHelp = nullptr;
};

TAdvFindDialog::TAdvFindDialog(QObject* parent) : QObject(parent) {}

TAdvFindDialog::~TAdvFindDialog() {
  if (FWindow) {
    TFindDialogWindow* window = FWindow.data();
    // Cleared before the delete, so a WindowClosed call during destruction returns at once and no
    // OnClose reaches a half-destroyed owner. Delete-on-close is switched off so that only this
    // delete frees the window.
    FWindow = nullptr;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    delete window;
  }
}

// Returns as soon as the window is up, without waiting for the user; searches arrive later through
// the events. When the dialog is already open, it is only brought to the front and OnShow does not
// fire again.
bool TAdvFindDialog::Execute() {
  if (FWindow) {
    FWindow->raise();
    FWindow->activateWindow();
    return true;
  }
  // Kept above the window that owns the component, not whichever window happened to be active (a
  // floating tool window may be rebuilt while the dialog is open); without an owning widget, the
  // active window.
  auto* owner = qobject_cast<QWidget*>(parent());
  QWidget* parent = owner ? owner->window() : QApplication::activeWindow();
  FWindow = new TFindDialogWindow(*this, parent);
  FWindow->adjustSize();
  // The point (-1, -1) stands for "no position yet"; (-1, 50) counts as a position, as only one
  // coordinate is -1.
  const bool placed = FPosition.x() != -1 || FPosition.y() != -1;
  if (placed) FWindow->move(FPosition);
  FWindow->show();
  if (!placed) {
    // Centred across the main form's monitor, at a third of its height; the frame is known once shown.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect monitor = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    const QSize size = FWindow->frameGeometry().size();
    // On a monitor of 1920 x 1080 at the origin, a window of 400 x 180 lands at (760, 300).
    FWindow->move(monitor.left() + (monitor.width() - size.width()) / 2,
                  monitor.top() + (monitor.height() - size.height()) / 3);
  }
  DoShow();
  return true;
}

void TAdvFindDialog::CloseDialog() {
  // Closing runs through the window's done(), so OnClose fires just as when the user closes it.
  if (FWindow) FWindow->close();
}

void TAdvFindDialog::SetFindText(const QString& text) {
  FFindText = text.left(MaxFindTextLength);
  // Changing the field's text also updates the buttons, so setting an empty text disables the
  // search.
  if (FWindow) FWindow->findChild<QLineEdit*>("FindEdit")->setText(FFindText);
}

void TAdvReplaceDialog::SetReplaceText(const QString& text) {
  FReplaceText = text.left(MaxFindTextLength);
  if (Window()) Window()->findChild<QLineEdit*>("ReplaceEdit")->setText(FReplaceText);
}

void TAdvFindDialog::SetOptions(TFindOptions options) {
  // The next Notify starts from this value, so it is stored even while no window is open.
  FOptions = options;
  if (FWindow) FWindow->ApplyOptions(options);
}

// While the dialog is open this follows the user's dragging; afterwards it is the place where the
// window was closed.
QPoint TAdvFindDialog::GetPosition() const { return FWindow ? FWindow->pos() : FPosition; }

void TAdvFindDialog::SetPosition(const QPoint& position) {
  if (position == FPosition) return;
  FPosition = position;
  if (FWindow) FWindow->move(position);
}

QDialog* TAdvFindDialog::Window() const { return FWindow; }

void TAdvFindDialog::WindowClosed(const QPoint& position) {
  // A window already detached is ignored, so OnClose fires once for each opening.
  if (!FWindow) return;
  FPosition = position;
  // Must precede DoClose: a handler that calls Execute then gets a new window instead of raising
  // the one that is closing.
  FWindow = nullptr;
  RunHandler([this] { DoClose(); });
}

void TAdvFindDialog::DoFind() {
  if (OnFind) OnFind();
}

void TAdvReplaceDialog::DoReplace() {
  // Without a handler the click does nothing beyond storing the texts and options; the other
  // events are optional in the same way.
  if (OnReplace) OnReplace();
}

void TAdvFindDialog::DoShow() {
  if (OnShow) OnShow();
}

void TAdvFindDialog::DoClose() {
  if (OnClose) OnClose();
}

}  // namespace zv
