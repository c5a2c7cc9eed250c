/*
 * Drives the options dialog through its named Qt controls and checks what reaches the settings
 * behind ConfigManager(). The fixture puts known values into those shared settings and then builds
 * a form; a case edits controls, calls Apply() or reject(), and compares the settings, the
 * recorded message boxes and the notification count. A form takes its starting values when it is
 * built, so a case that needs another starting value sets it while no form exists and builds a new
 * one. Dialogs that would wait for a user are answered by a scoped hook or by a timer queued
 * before the click.
 */
#include "ui/options/OptionsForm.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>
#include <sstream>

#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/GuiHooksQt.h"
#include "platform/SettingsStore.h"
#include "framework/GenFileTypes.h"
#include "tests/support/Mnemonics.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/browser/Browser.h"
#include "ui/browser/BrowseForm.h"
#include "ui/base/Hooks.h"
#include "ui/options/OptionsPage.h"

namespace zv {
namespace {

QApplication& Application() { return test::EnsureApplication(); }

// Binary mode keeps the bytes as stored, so two reads can be compared exactly. A file that cannot
// be opened gives an empty string, which the caller has to rule out before comparing.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Counts the change notifications of the settings.
class TNotifications : public TObject {
public:
  // Counting starts at construction, so a case creates this object after its edits when it wants
  // to count what Apply() alone sends.
  TNotifications() { ConfigManager().Add(MakeMethod<&TNotifications::Changed>(this)); }
  // Remove gets a newly made method value, equal to the added one because it binds the same object
  // and function. Without it the shared manager would keep a call into a destroyed object.
  ~TNotifications() override { ConfigManager().Remove(MakeMethod<&TNotifications::Changed>(this)); }
  int Count = 0;

private:
  void Changed(TObject*) { ++Count; }
};

// The settings outlive a case, because ConfigManager() is shared by the whole test program; the
// form and the message recorder belong to one case.
class OptionsFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    Application();
    // Each case starts from the defaults, as a first start does.
    ConfigManager().LoadAll();
    // A second manager, into which nothing is loaded here, supplies the mouse actions as its
    // constructor sets them.
    TConfigManager defaults;
    ConfigManager().Fractal->MouseLeft = defaults.Fractal->MouseLeft;
    ConfigManager().Fractal->MouseRight = defaults.Fractal->MouseRight;
    // Milliseconds, while DurationEdit takes seconds: a typed 2.5 is stored as 2500. Cases that
    // expect a refusal or a cancel compare against this 1000.
    ConfigManager().Fractal->AnimationDuration = 1000;
    ConfigManager().Folder->SetFolder(fkFormula, "/data/Formulas");
    // The public folder must lie inside the formula folder, or Apply() is refused with a message.
    // Without this pair, the cases that expect Apply() to succeed could fail for a reason of their
    // own surroundings.
    ConfigManager().Folder->SetFolder(fkFormulaPublic, "/data/Formulas/Public");
    // Built last, so that its controls show the values set above.
    form = std::make_unique<TOptionsForm>();
  }

  // Searches the whole form, hidden pages included. A control with the right name but another
  // class counts as not found. The expectation does not end the test, so after a failure the
  // caller still receives null.
  template <class T>
  T* Find(const char* name) {
    T* found = form->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  void Type(const char* edit, const QString& text) {
    QLineEdit* control = Find<QLineEdit>(edit);
    // QLineEdit::setText sends textChanged but not textEdited, which Qt keeps for input by the
    // user. The signal is therefore sent by hand, so that handlers waiting for typing run too.
    control->setText(text);
    emit control->textEdited(text);
  }

  // A control of a page by its name, or a label by its caption.
  QWidget* Control(int page, const char* name) {
    // The search stays within one page, so an equal caption on another page cannot be taken by
    // mistake.
    const QList<QWidget*> controls = form->PageControl()->widget(page)->findChildren<QWidget*>();
    for (QWidget* control : controls) {
      auto* label = qobject_cast<QLabel*>(control);
      // A label's text still holds its mnemonic mark, so callers pass the caption with the
      // ampersand, as in "&Font:".
      if (control->objectName() == QLatin1String(name) || (label && label->text() == QLatin1String(name))) return control;
    }
    ADD_FAILURE() << name;
    return nullptr;
  }
  // A left click in the middle of a control of a page, as the mouse gives it.
  void Click(int page, const char* name) {
    // The page is brought to the front first, so the click goes to a control of the current page,
    // as a user's would.
    form->PageControl()->setCurrentIndex(page);
    QWidget* control = Control(page, name);
    // Control() has already recorded the failure.
    if (!control) return;
    const QPointF at = QRectF(control->rect()).center();
    // The last button argument is the state after the event: the left button is down after the
    // press and no button is down after the release.
    QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once and returns when the handler has finished. If a handler opens a
    // modal dialog, Click() therefore does not return until that dialog is closed.
    QApplication::sendEvent(control, &press);
    QApplication::sendEvent(control, &release);
  }

  // The application installs the program's message boxes; the recorder replaces them after it.
  bool application = (Application(), true);
  // Declared before the form and so destroyed after it: the recorder is still in place while the
  // form goes away.
  TRecordingMessageHook boxes;
  // Held by pointer so that a case can drop the form, change settings and build another.
  std::unique_ptr<TOptionsForm> form;
};

// The other cases use the op constants as tab indexes, so a page that moves would also misdirect
// their clicks and page checks.
TEST_F(OptionsFormTest, ThePagesComeInTheirOrder) {
  QTabWidget* pages = form->PageControl();
  // Stops here on a wrong count, because the loop below would otherwise ask for pages that do not
  // exist.
  ASSERT_EQ(pages->count(), 9);
  const char* names[] = {"MouseTab", "FractalTab", "DefaultsTab", "GradientTab", "EditorTab",
                         "SyntaxTab", "BrowserTab", "EnvironmentTab", "FoldersTab"};
  const char* captions[] = {"Mouse", "Fractal", "Defaults", "Gradient", "Editor", "Syntax", "Browser", "Environment", "Folders"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(pages->widget(i)->objectName(), QLatin1String(names[i]));
    EXPECT_EQ(pages->tabText(i), QLatin1String(captions[i]));
  }
}

TEST_F(OptionsFormTest, WithNoStoredSettingsTheMousePageShowsTheDefaultActions) {
  QTreeWidget* list = Find<QTreeWidget>("MouseActionList");
  // Twelve rows exist and the first eight are compared: the six of the left button, then the first
  // two of the right button, which start again at the plain drag.
  ASSERT_EQ(list->topLevelItemCount(), 12);
  const char* expected[][2] = {{"Left-drag", "Select"},
                               {"Shift + Left-drag", "Zoom"},
                               {"Ctrl + Left-drag", "Drag"},
                               {"Alt + Left-drag", "Rotate"},
                               {"Shift + Ctrl + Left-drag", "Stretch"},
                               {"Ctrl + Alt + Left-drag", "Skew"},
                               {"Right-drag", "Popup menu"},
                               {"Shift + Right-drag", "(nothing)"}};
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(list->topLevelItem(row)->text(0), QLatin1String(expected[row][0]));
    EXPECT_EQ(list->topLevelItem(row)->text(1), QLatin1String(expected[row][1]));
  }
}

TEST_F(OptionsFormTest, ChoosingAnActionForARowIsStoredOnOk) {
  QTreeWidget* list = Find<QTreeWidget>("MouseActionList");
  // Row 2 is Ctrl + Left-drag, whose default is Drag, so Zoom is a real change. The row number is
  // also the index given to GetMouseLeftAction below.
  list->setCurrentItem(list->topLevelItem(2));
  auto* action = Find<QComboBox>("MouseActionInput");
  action->setCurrentIndex(3);
  // QComboBox sends activated for a user's choice and not for setCurrentIndex, so the test sends
  // it itself.
  emit action->activated(3);
  // The row shows the new action before Apply(); the setting is checked after it.
  EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("Zoom"));
  ASSERT_TRUE(form->Apply());
  EXPECT_EQ(ConfigManager().Fractal->GetMouseLeftAction(2), maZoom);
  // What a drag does follows at once.
  EXPECT_EQ(ConfigManager().Fractal->GetMouseAction(0, ssCtrl), maZoom);
}

TEST_F(OptionsFormTest, TheEdgeRowsOfThePages) {
  // A duration below a tenth of a second is refused and nothing is applied.
  Type("DurationEdit", "0.05");
  Type("MaxThreadsEdit", "4");
  EXPECT_FALSE(form->Apply());
  // Ends the test if no box was recorded, since the next line reads the first one.
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "The duration must be a number of seconds from 0.1 to 10.");
  EXPECT_EQ(form->PageControl()->currentIndex(), opMouse);
  EXPECT_EQ(ConfigManager().Fractal->AnimationDuration, 1000);
  // Proves something only while the stored maximum is not 4 already; the 4 is what was typed
  // above.
  EXPECT_NE(ConfigManager().Fractal->MaxThreads, 4);

  Type("DurationEdit", "2.5");
  // The 4 typed for the maximum is still in the form after the refusal. A minimum of 8 lies above
  // it and is lowered to 4 on storing, rather than refused, so both settings end at 4.
  Type("MinThreadsEdit", "8");
  ASSERT_TRUE(form->Apply());
  EXPECT_EQ(ConfigManager().Fractal->AnimationDuration, 2500);
  EXPECT_EQ(ConfigManager().Fractal->MinThreads, 4);
  EXPECT_EQ(ConfigManager().Fractal->MaxThreads, 4);
}

TEST_F(OptionsFormTest, AStoredInputDelayOfNoChoiceIsStoredAsHalfASecond) {
  // The old form goes first, because the delay has to be in the settings when the new form fills
  // its list.
  form.reset();
  ConfigManager().General->ToolInputDelay = 750;
  form = std::make_unique<TOptionsForm>();
  EXPECT_EQ(Find<QComboBox>("InputDelayCombo")->currentText(), QStringLiteral("0.5 seconds"));
  // Nothing was edited, yet 750 becomes 500: Apply() stores the choice the list shows and not the
  // value it was loaded from.
  ASSERT_TRUE(form->Apply());
  EXPECT_EQ(ConfigManager().General->ToolInputDelay, 500);
}

TEST_F(OptionsFormTest, TheSameWindowKeepsTheSizeCheckAndStoresIt) {
  Find<QRadioButton>("SwitchSameRadio")->setChecked(true);
  QCheckBox* size = Find<QCheckBox>("SwitchSizeCheck");
  // Disabled but still checked: the user cannot clear the size option for this choice, and its
  // flag must nevertheless be part of the stored value.
  EXPECT_FALSE(size->isEnabled());
  EXPECT_TRUE(size->isChecked());
  ASSERT_TRUE(form->Apply());
  EXPECT_EQ(ConfigManager().Fractal->SwitchOptions, soUseSize | soUseColoring | soUseGradient);
}

TEST_F(OptionsFormTest, AWrongPublicFolderAppliesNoPage) {
  // A valid change on the first page. It has to stay unstored when the last page is refused, which
  // shows that the pages are checked before the first of them stores anything.
  Type("DurationEdit", "3");
  QTreeWidget* folders = Find<QTreeWidget>("FolderList");
  // FolderEdit edits the folder of the selected row, so the row is chosen before the typing. The
  // fk constants serve as row numbers.
  folders->setCurrentItem(folders->topLevelItem(fkFormulaPublic));
  // The main formula folder itself does not count as a place within it, so this is refused.
  Type("FolderEdit", "/data/Formulas");
  TNotifications notifications;
  EXPECT_FALSE(form->Apply());
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "The Public formulas folder must be located in the main formula library.");
  EXPECT_EQ(form->PageControl()->currentIndex(), opFolders);
  EXPECT_EQ(ConfigManager().Fractal->AnimationDuration, 1000);
  // Folders come back with a closing slash, though SetFolder was given the path without one.
  EXPECT_EQ(ConfigManager().Folder->GetFolder(fkFormulaPublic), "/data/Formulas/Public/");
  EXPECT_EQ(notifications.Count, 0);

  // Coming to the page selected its first row.
  folders->setCurrentItem(folders->topLevelItem(fkFormulaPublic));
  Type("FolderEdit", "/data/Formulas/Mine");
  EXPECT_TRUE(form->Apply());
  EXPECT_EQ(ConfigManager().Folder->GetFolder(fkFormulaPublic), "/data/Formulas/Mine/");
  // The 3 typed before the refusal was kept in the form and is stored by this second Apply().
  EXPECT_EQ(ConfigManager().Fractal->AnimationDuration, 3000);
  // Two pages changed a setting, the mouse page and the folders page, but listeners are told once
  // for the whole Apply().
  EXPECT_EQ(notifications.Count, 1);
}

TEST_F(OptionsFormTest, TheNextSaveDialogStartsInAFolderSetOnTheFoldersPage) {
  // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the six
  // X characters.
  char pattern[] = "/tmp/zv-options-folder-XXXXXX";
  const std::string made = ::mkdtemp(pattern);
  QTreeWidget* folders = Find<QTreeWidget>("FolderList");
  folders->setCurrentItem(folders->topLevelItem(fkParameter));
  Type("FolderEdit", QString::fromStdString(made));
  ASSERT_TRUE(form->Apply());
  // Created after Apply(), so it reads the folder just stored.
  TBrowseDialog dialog(bmSave, FileTypeList().GetFileType(TFileTypeIndex::ftParameter), "", {});
  EXPECT_EQ(dialog.Form()->CurrentPath(), made);
  ::rmdir(made.c_str());
}

TEST_F(OptionsFormTest, TheRememberFlagBelongsToTheFirstThreeFolders) {
  QTreeWidget* folders = Find<QTreeWidget>("FolderList");
  QCheckBox* remember = Find<QCheckBox>("RememberCheck");
  folders->setCurrentItem(folders->topLevelItem(1));
  EXPECT_TRUE(remember->isEnabled());
  remember->setChecked(false);
  // Moving to another row must not lose the cleared flag of row 1; that flag is read back from the
  // settings at the end.
  folders->setCurrentItem(folders->topLevelItem(5));
  EXPECT_FALSE(remember->isEnabled());
  // A row without a flag shows the box disabled and unchecked. That display must not be stored as
  // a choice, which is why another row's flag is still expected to be true below.
  EXPECT_FALSE(remember->isChecked());
  folders->setCurrentItem(folders->topLevelItem(10));
  EXPECT_EQ(Find<QLabel>("FolderNote")->text(),
            QStringLiteral("The search paths apply to all formula types. Specify multiple paths by separating them with "
                           "semicolons (;)."));
  ASSERT_TRUE(form->Apply());
  EXPECT_FALSE(ConfigManager().Folder->RememberFractalFolder);
  EXPECT_TRUE(ConfigManager().Folder->RememberOpenFolder);
}

TEST_F(OptionsFormTest, CancelChangesNoSettingAndSendsNoNotification) {
  // The dialog keeps its placement and page in the same store, so a first Cancel writes those.
  form->reject();
  // Written after the first Cancel, so the placement it stored is already in the file that serves
  // as the baseline.
  ConfigManager().SaveAll();
  const std::string store = TSettingsStore::DefaultFileName();
  const std::string before = FileBytes(store);
  // FileBytes gives an empty string for an unreadable file, and two of those would compare equal
  // and prove nothing.
  ASSERT_FALSE(before.empty());

  form = std::make_unique<TOptionsForm>();
  TNotifications notifications;
  Type("DurationEdit", "7");
  Type("MaxWidthEdit", "1234");
  Type("OwnerEdit", "Somebody Else");
  // Besides typed text, the edits cover a check box and a list that grows. A page that worked on
  // the live template list instead of a copy would show up in the file.
  Find<QCheckBox>("CompressCheck")->toggle();
  Find<QPushButton>("AddTemplateButton")->click();
  form->reject();
  ConfigManager().SaveAll();
  EXPECT_EQ(notifications.Count, 0);
  EXPECT_EQ(ConfigManager().Fractal->AnimationDuration, 1000);
  // Compared outside the macro, so a failure prints the short note instead of two whole settings
  // files.
  EXPECT_TRUE(FileBytes(store) == before) << "the settings file changed";
}

TEST_F(OptionsFormTest, ANewTemplateIsStoredWithItsPlaceholderPattern) {
  const int count = ConfigManager().Editor->Templates.Count();
  form->PageControl()->setCurrentIndex(opEditor);
  Find<QPushButton>("AddTemplateButton")->click();
  EXPECT_EQ(Find<QLineEdit>("PatternEdit")->text(), QStringLiteral("(pattern)"));
  // An empty pattern is not taken.
  Type("PatternEdit", "");
  // Apply() is expected to succeed with the box left empty: the template keeps the pattern it had,
  // "(pattern)", and the empty text is neither stored nor refused.
  ASSERT_TRUE(form->Apply());
  const TEditorTemplateList& templates = ConfigManager().Editor->Templates;
  ASSERT_EQ(templates.Count(), count + 1);
  bool found = false;
  // Looks through the whole list, so the test does not depend on where the new template is placed.
  for (int i = 0; i < templates.Count(); ++i) found |= templates.GetItem(i)->Pattern == "(pattern)";
  EXPECT_TRUE(found);
}

TEST_F(OptionsFormTest, TheDefaultBackgroundOfAnAttributeIsTheWindowColour) {
  QTreeWidget* list = Find<QTreeWidget>("SyntaxList");
  list->setCurrentItem(list->topLevelItem(htkKey));
  EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("Keywords"));
  auto* background = Find<TAdvColorBox>("BackgroundColorBox");
  {
    // Stands in for the colour dialog until the block ends. The number holds blue, green and red
    // from high to low, so 0x00336699 is red 0x99, green 0x66 and blue 0x33, as the QColor below
    // expects.
    TScopedModuleHook<bool(std::uint32_t&, QWidget*)> pick(Hooks().SelectSimpleColor, [](std::uint32_t& color, QWidget*) {
      color = 0x00336699;
      return true;
    });
    // The release alone is sent; the box asks for a colour on that event.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(background, &release);
  }
  QCheckBox* defaultBackground = Find<QCheckBox>("DefaultBackgroundCheck");
  // Choosing a colour of its own takes the attribute off the default without a click on the check
  // box.
  EXPECT_FALSE(defaultBackground->isChecked());
  EXPECT_EQ(background->Color(), QColor(0x99, 0x66, 0x33));
  defaultBackground->setChecked(true);
  EXPECT_EQ(background->Color(), form->findChild<QWidget*>(QStringLiteral("SyntaxEdit"))->palette().color(QPalette::Base));
  ASSERT_TRUE(form->Apply());
  // The symbolic window colour is stored and not the shade shown on screen, so the background can
  // follow the palette later.
  EXPECT_EQ(ConfigManager().Editor->Attributes.GetAttribute(htkKey)->Background, clWindow);
}

TEST_F(OptionsFormTest, TheBackgroundColourLabelOpensTheColourDialogAsItsBoxAndButtonDo) {
  form->show();
  int shown = 0;
  std::uint32_t given = 0;
  TScopedModuleHook<bool(std::uint32_t&, QWidget*)> pick(Hooks().SelectSimpleColor, [&](std::uint32_t& color, QWidget* parent) {
    ++shown;
    given = color;
    EXPECT_EQ(parent, form.get());
    // Gives a different colour for each opening, 0x00102031 for the first and 0x00102032 for the
    // second, so a click that started from an older colour would be noticed.
    color = 0x00102030u + static_cast<std::uint32_t>(shown);
    return true;
  });
  // The dialog is given a plain colour, so the top byte of the setting is masked off before
  // comparing.
  std::uint32_t expected = static_cast<std::uint32_t>(ConfigManager().Fractal->BackgroundColor) & 0xFFFFFFu;
  for (const char* control : {"Backgro&und color:", "BackgroundSelectButton", "BackgroundColorBox"}) {
    SCOPED_TRACE(control);
    const int before = shown;
    Click(opFractal, control);
    // One click must open the dialog exactly once, also where a label passes its click on to
    // another control.
    ASSERT_EQ(shown, before + 1);
    // The dialog starts at the colour shown, which is the one the last click chose.
    EXPECT_EQ(given, expected);
    expected = 0x00102030u + static_cast<std::uint32_t>(shown);
  }
  ASSERT_TRUE(form->Apply());
  // Holds the colour of the third click, 0x00102033, because each choice replaced the one before.
  EXPECT_EQ(static_cast<std::uint32_t>(ConfigManager().Fractal->BackgroundColor), expected);
}

TEST_F(OptionsFormTest, TheEditorFontLabelAndPanelOpenTheFontDialogAsItsButtonDoes) {
  form.reset();
  ConfigManager().Editor->Font = TFontSettings{"DejaVu Sans Mono", 10, 0};
  form = std::make_unique<TOptionsForm>();
  form->show();
  // Grows by one per round: the dialogs are left at 11, 12 and 13 points, and each must start at
  // the size the round before left.
  int size = 10;
  for (const char* control : {"&Font:", "EditorFontPanel", "EditorFontButton"}) {
    SCOPED_TRACE(control);
    int shown = 0, started = 0;
    ++size;
    // Queued before the click, because Click() waits inside the modal dialog; the timer fires in
    // the dialog's own event loop. The lambda holds references to locals of this round, so it has
    // to run before the round ends.
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget())) {
        ++shown;
        started = dialog->currentFont().pointSize();
        QFont font = dialog->currentFont();
        font.setPointSize(size);
        dialog->setCurrentFont(font);
        dialog->accept();
      }
    });
    Click(opEditor, control);
    // Without a dialog the check runs here and finds none.
    QApplication::processEvents();
    // Zero here means that the control opened no font dialog.
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(started, size - 1);
    // The panel, the template text and the syntax sample take the new font at once, before
    // Apply().
    for (const char* follower : {"EditorFontPanel", "TemplateMemo", "SyntaxEdit"})
      EXPECT_EQ(form->findChild<QWidget*>(QLatin1String(follower))->font().pointSize(), size) << follower;
  }
  ASSERT_TRUE(form->Apply());
  EXPECT_EQ(ConfigManager().Editor->Font.Size, size);
}

TEST_F(OptionsFormTest, TheCacheNoteFollowsTheThreeNumbers) {
  Type("PreviewWidthEdit", "120");
  Type("PreviewHeightEdit", "90");
  Type("CacheSizeEdit", "1024");
  // The note is up to date without Apply(). Its 32 agrees with 120 x 90 pixels at three bytes,
  // times 1024 entries: 33,177,600 bytes, or about 31.6 units of 1,048,576, rounded.
  EXPECT_EQ(Find<QLabel>("CacheNote")->text(),
            QStringLiteral("The maximum size of the preview cache in the system folder is now 32 MB."));
}

TEST_F(OptionsFormTest, AStartupActionOfNoItemIsStoredAsFour) {
  // The starting setting matches no item, so the list shows nothing selected. Apply() must turn
  // that -1 into 4 instead of storing it.
  EXPECT_EQ(Find<QComboBox>("StartupActionCombo")->currentIndex(), -1);
  ASSERT_TRUE(form->Apply());
  EXPECT_EQ(ConfigManager().General->StartupAction, 4);
  form.reset();
  ConfigManager().General->StartupAction = 2;
  form = std::make_unique<TOptionsForm>();
  EXPECT_EQ(Find<QComboBox>("StartupActionCombo")->currentText(), QStringLiteral("Select parameter set"));
}

TEST_F(OptionsFormTest, TheCopyrightSampleNamesTheOwnerAndTheYear) {
  // Set after the form was built and not typed into it, so the sample has to read the owner from
  // the settings when the text changes.
  ConfigManager().General->Owner = "Ada";
  Type("CopyrightEdit", "Made");
  const QString sample = Find<QLabel>("CopyrightSample")->text();
  // The year stands between the two parts checked and is not compared, so the test does not depend
  // on the date it runs.
  EXPECT_TRUE(sample.startsWith(QStringLiteral("Made \u00A9 "))) << sample.toStdString();
  EXPECT_TRUE(sample.endsWith(QStringLiteral(" by Ada."))) << sample.toStdString();
}

TEST_F(OptionsFormTest, EachPageStoresOnlyItsOwnSettings) {
  struct TCase {
    int Page;
    std::function<void()> Edit;
    std::function<std::string()> Setting;
  };
  // One edit and one setting per page. The lambdas look controls up through the form member when
  // called, so they work on whichever form the loop has just built. The syntax entry selects no
  // row: a new form has attribute 0 current.
  const TCase cases[] = {
      {opMouse, [this] { Type("DurationEdit", "3"); },
       [] { return std::to_string(ConfigManager().Fractal->AnimationDuration); }},
      {opFractal, [this] { Type("MaxWidthEdit", "1234"); },
       [] { return std::to_string(ConfigManager().Fractal->MaxWidth); }},
      {opDefaults, [this] { Type("DefaultWidthEdit", "321"); },
       [] { return std::to_string(ConfigManager().Fractal->DefaultWidth); }},
      {opGradient, [this] { Type("GradientEntryEdit", "Sunset"); },
       [] { return ConfigManager().Gradient->DefaultEntry; }},
      {opEditor, [this] { Type("TabSizeEdit", "7"); },
       [] { return std::to_string(ConfigManager().Editor->TabSize); }},
      {opSyntax, [this] { Find<QCheckBox>("BoldCheck")->toggle(); },
       [] { return std::to_string(ConfigManager().Editor->Attributes.GetAttribute(0)->Style); }},
      {opBrowser, [this] { Type("PreviewWidthEdit", "100"); },
       [] { return std::to_string(ConfigManager().Browser->PreviewWidth); }},
      {opEnvironment, [this] { Type("OwnerEdit", "Ada Lovelace"); },
       [] { return ConfigManager().General->Owner; }},
      {opFolders,
       [this] {
         QTreeWidget* folders = Find<QTreeWidget>("FolderList");
         folders->setCurrentItem(folders->topLevelItem(fkParameter));
         Type("FolderEdit", "/data/Parameters");
       },
       [] { return ConfigManager().Folder->GetFolder(fkParameter); }},
  };
  for (const TCase& applied : cases) {
    SCOPED_TRACE(form->PageControl()->tabText(applied.Page).toStdString());
    form = std::make_unique<TOptionsForm>();
    // Changes are pending on all pages, so a page that stored a neighbour's values would be
    // caught.
    for (const TCase& each : cases) each.Edit();
    std::vector<std::string> before;
    // Read after the edits and before Apply(). An edit that wrote its setting at once would
    // already be included here, and its own page would then seem to change nothing. Settings
    // applied in earlier rounds are included as well.
    for (const TCase& each : cases) before.push_back(each.Setting());
    // Calls one page directly, past the form's Apply(), which handles the pages together.
    form->Page(applied.Page)->Apply();
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(cases[i].Setting() != before[i], cases[i].Page == applied.Page)
          << "the setting of page " << cases[i].Page << " went from " << before[i] << " to " << cases[i].Setting();
  }
}

TEST_F(OptionsFormTest, TheFirstPageWithAnInvalidValueIsShownWithThatValueSelectedAndNothingIsApplied) {
  struct TCase {
    int Page;
    const char* Edit;
    const char* Text;
    const char* Message;
  };
  // In page order: each case also leaves the invalid values of the later pages in place.
  const TCase cases[] = {
      {opFractal, "MaxThreadsEdit", "33", "The maximum number of threads must be a whole number from 1 to 32."},
      {opDefaults, "GammaEdit", "11", "The gamma must be a number from 0.1 to 10."},
      {opEditor, "TabSizeEdit", "0", "The tab size must be a whole number from 1 to 16."},
      {opBrowser, "PreviewHeightEdit", "481", "The preview height must be a whole number from 1 to 480."},
      {opEnvironment, "HistorySizeEdit", "ten", "The history size must be a whole number from 0 to 9."},
  };
  // Each round starts one entry later, leaving the earlier boxes valid. With first at 2, the tab
  // size, preview height and history size are wrong, and the message must be about the tab size.
  for (std::size_t first = 0; first < std::size(cases); ++first) {
    SCOPED_TRACE(cases[first].Edit);
    form = std::make_unique<TOptionsForm>();
    form->show();
    // A valid edit on a page before the invalid ones; it must not be stored either.
    Type("DurationEdit", "3");
    for (std::size_t i = first; i < std::size(cases); ++i) Type(cases[i].Edit, QLatin1String(cases[i].Text));
    TNotifications notifications;
    // The recorder keeps the boxes of earlier rounds, so the new one is counted from here.
    const std::size_t shown = boxes.Calls().size();
    EXPECT_FALSE(form->Apply());
    ASSERT_EQ(boxes.Calls().size(), shown + 1);
    EXPECT_EQ(boxes.Calls().back().text, cases[first].Message);
    EXPECT_EQ(form->PageControl()->currentIndex(), cases[first].Page);
    // The form's own focusWidget() names the control that has or would get the focus in this
    // window, so the check does not need the window to be active.
    EXPECT_EQ(form->focusWidget(), Find<QLineEdit>(cases[first].Edit));
    EXPECT_EQ(Find<QLineEdit>(cases[first].Edit)->selectedText(), QLatin1String(cases[first].Text));
    EXPECT_EQ(ConfigManager().Fractal->AnimationDuration, 1000);
    EXPECT_EQ(notifications.Count, 0);
  }
}

TEST_F(OptionsFormTest, TheSyntaxSampleIsShownInTheEditorFont) {
  form.reset();
  ConfigManager().Editor->Font = TFontSettings{"DejaVu Sans Mono", 13, 0};
  form = std::make_unique<TOptionsForm>();
  for (const char* name : {"SyntaxEdit", "TemplateMemo"}) {
    // QFont::family gives the name asked for, not the one the system found, so the check does not
    // need that font installed.
    const QFont font = Find<QPlainTextEdit>(name)->font();
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans Mono")) << name;
    EXPECT_EQ(font.pointSize(), 13) << name;
  }
}

TEST_F(OptionsFormTest, CtrlAOnTheTemplateListAddsATemplateOnlyWhileTheEditorPageIsShown) {
  QTreeWidget* list = Find<QTreeWidget>("TemplateList");
  const int rows = list->topLevelItemCount();
  // Sent straight to the list, so it arrives even while the list's page is hidden. One event
  // object serves both sends, since sendEvent does not take ownership.
  QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
  form->PageControl()->setCurrentIndex(opMouse);
  QApplication::sendEvent(list, &ctrlA);
  EXPECT_EQ(list->topLevelItemCount(), rows);
  form->PageControl()->setCurrentIndex(opEditor);
  QApplication::sendEvent(list, &ctrlA);
  EXPECT_EQ(list->topLevelItemCount(), rows + 1);
  EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("(pattern)"));
}

// Each list of the pages shows every text of its rows whole, and never needs a sideways scroll bar
// (at scale 1, and again at scale 2 on a screen of 1600 x 1000 pixels).
TEST_F(OptionsFormTest, TheListsShowTheirTextsWholeWithoutScrollingSideways) {
  form->show();
  const std::pair<int, const char*> lists[] = {{opMouse, "MouseActionList"}, {opEditor, "TemplateList"},
                                               {opSyntax, "SyntaxList"}, {opBrowser, "BrowserParamList"},
                                               {opFolders, "FolderList"}};
  for (const auto& [page, name] : lists) {
    SCOPED_TRACE(name);
    form->PageControl()->setCurrentIndex(page);
    // Lets the pending layout finish; before that the column widths and the scroll range may be
    // those of an earlier size.
    QApplication::processEvents();
    QTreeWidget* list = Find<QTreeWidget>(name);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    for (int column = 0; column < list->columnCount(); ++column) {
      // The part of the column that can be seen: its width, or what the viewport has left from its
      // start. A column 300 wide that starts at 150 in a viewport of 400 shows 250.
      const int shown = std::min(list->columnWidth(column),
                                 list->viewport()->width() - list->header()->sectionViewportPosition(column));
      // QTreeView makes sizeHintForColumn protected while the base class has it public, hence the
      // cast. The hint covers the row texts; the header's caption is checked separately below.
      EXPECT_GE(shown, static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column)) << "column " << column;
      EXPECT_GE(shown, list->header()->sectionSizeHint(column)) << "column " << column;
    }
  }
  // Texts typed later widen their columns: a file name for a preview, a new template's pattern.
  auto shownWhole = [](QTreeWidget* list, int column) {
    return std::min(list->columnWidth(column), list->viewport()->width() - list->header()->sectionViewportPosition(column)) >=
           static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column);
  };
  form->PageControl()->setCurrentIndex(opBrowser);
  Type("PreviewFileEdit", QStringLiteral("Documents/Parameters/Examples.zpr"));
  QApplication::processEvents();
  // The typed file name appears in column 1 of the preview list.
  EXPECT_TRUE(shownWhole(Find<QTreeWidget>("BrowserParamList"), 1));
  form->PageControl()->setCurrentIndex(opEditor);
  Find<QPushButton>("AddTemplateButton")->click();
  QApplication::processEvents();
  EXPECT_TRUE(shownWhole(Find<QTreeWidget>("TemplateList"), 0));
  // An action chosen later shows whole too: every row takes the widest one.
  form->PageControl()->setCurrentIndex(opMouse);
  QTreeWidget* mouse = Find<QTreeWidget>("MouseActionList");
  for (int row = 0; row < mouse->topLevelItemCount(); ++row) mouse->topLevelItem(row)->setText(1, QStringLiteral("Popup menu"));
  QApplication::processEvents();
  EXPECT_GE(std::min(mouse->columnWidth(1), mouse->viewport()->width() - mouse->header()->sectionViewportPosition(1)),
            static_cast<QAbstractItemView*>(mouse)->sizeHintForColumn(1));
}

// On a screen too low for the dialog its pages scroll up and down, and the dialog leaves room for
// that scroll bar: no page scrolls sideways, and the next opening is as large.
TEST_F(OptionsFormTest, APageCutInHeightScrollsOnlyUpAndDown) {
  form->show();
  // Counts the pages whose height does not fit; the part below needs at least one.
  int cut = 0;
  for (int page = 0; page < form->PageControl()->count(); ++page) {
    form->PageControl()->setCurrentIndex(page);
    QApplication::processEvents();
    auto* scroller = qobject_cast<QScrollArea*>(form->PageControl()->widget(page));
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0) << form->PageControl()->tabText(page).toStdString();
    cut += scroller->verticalScrollBar()->maximum() > 0;
  }
  if (cut == 0) GTEST_SKIP() << "the screen holds the whole dialog (the run at scale 2 has one too low)";
  // The room is not added again to the size the dialog stored.
  const QSize size = form->size();
  // Cancelling stores the size, and the next form starts from it. If the room for the scroll bar
  // were added on top again, the dialog would grow with each opening.
  form->reject();
  form.reset();
  form = std::make_unique<TOptionsForm>();
  form->show();
  EXPECT_EQ(form->size(), size);
}

// Accepts the font dialog that opens next, with the font `choose` makes of the one it started at; the
// started font is kept in `started`.
void AcceptFontDialog(QFont& started, std::function<QFont(QFont)> choose) {
  // The function to call is copied, because this one has returned by the time the timer fires. The
  // font is held by reference and must live until then. If no font dialog is open at that moment,
  // it stays unchanged.
  QTimer::singleShot(0, [&started, choose] {
    if (auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget())) {
      started = dialog->currentFont();
      dialog->setCurrentFont(choose(started));
      dialog->accept();
    }
  });
}

// The default family, which Linux rarely has: the dialog starts at the family shown in its place, and
// OK there keeps the stored font. A face the dialog names by its style is shown as the settings keep it,
// so the syntax sample's bold and italic still apply.
TEST_F(OptionsFormTest, TheFontDialogStartsAtTheFontShownAndItsChoiceIsShownAsItIsKept) {
  form.reset();
  ConfigManager().Editor->Font = TFontSettings{"Courier New", 10, 0};
  form = std::make_unique<TOptionsForm>();
  form->show();
  // QFontInfo tells which family is really drawn, which differs from the requested one when that
  // is not installed.
  const QString shown = QFontInfo(Find<QLabel>("EditorFontPanel")->font()).family();
  QFont started;
  AcceptFontDialog(started, [](QFont font) { return font; });
  Click(opEditor, "EditorFontButton");
  QApplication::processEvents();
  EXPECT_EQ(started.family().toStdString(), shown.toStdString());
  ASSERT_TRUE(form->Apply());
  // The dialog was accepted unchanged at the substitute family, and that must not replace the
  // stored name.
  EXPECT_EQ(ConfigManager().Editor->Font.Name, "Courier New");

  AcceptFontDialog(started, [](QFont) {
    QFont font(QStringLiteral("DejaVu Sans Mono"), 12);
    // Describes slant by a style name. In Qt a style name takes precedence over the bold and
    // italic properties, so leaving it on the sample would defeat them.
    font.setStyleName(QStringLiteral("Oblique"));
    return font;
  });
  Click(opEditor, "EditorFontButton");
  QApplication::processEvents();
  const QFont sample = Find<QPlainTextEdit>("SyntaxEdit")->font();
  EXPECT_EQ(sample.family().toStdString(), "DejaVu Sans Mono");
  // The face arrives as the italic property with no style name left, the form TFontSettings can
  // hold: name, size and style flags.
  EXPECT_TRUE(sample.styleName().isEmpty()) << sample.styleName().toStdString();
  EXPECT_TRUE(sample.italic());
  ASSERT_TRUE(form->Apply());
  EXPECT_EQ(ConfigManager().Editor->Font, (TFontSettings{"DejaVu Sans Mono", 12, fsItalic}));

  // The entry font, unset: the application's, whose regular face the dialog lists as "Book".
  ConfigManager().Browser->EntryFont = TFontSettings{};
  form.reset();
  form = std::make_unique<TOptionsForm>();
  form->show();
  // Taken before the dialog opens, from the font the panel really draws with, as the dialog should
  // start at that same face.
  const QFontInfo entryFont(Find<QLabel>("EntryFontPanel")->font());
  AcceptFontDialog(started, [](QFont font) { return font; });
  Click(opBrowser, "EntryFontButton");
  QApplication::processEvents();
  EXPECT_EQ(started.family().toStdString(), entryFont.family().toStdString());
  EXPECT_EQ(QFontInfo(started).styleName().toStdString(), entryFont.styleName().toStdString());
  ASSERT_TRUE(form->Apply());
  // Accepting the font offered leaves the setting unset and does not fix it to the application's
  // present font.
  EXPECT_EQ(ConfigManager().Browser->EntryFont, TFontSettings{});

  // A larger font widens its panel, which shows the font's name and size whole, with room at its ends
  // as the application's font has.
  AcceptFontDialog(started, [](QFont font) {
    font.setPointSize(20);
    return font;
  });
  Click(opBrowser, "EntryFontButton");
  QApplication::processEvents();
  auto* panel = Find<QLabel>("EntryFontPanel");
  // contentsRect leaves out the frame and margins, so the text plus the extra 16 pixels has to fit
  // in the space that is really free for it.
  EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()) + 16) << panel->text().toStdString();
}

// Within a page each mnemonic belongs to one control (a label and its buddy count as one), so Alt and
// the letter presses or focuses it at once rather than stepping between controls.
TEST_F(OptionsFormTest, EachMnemonicOfAPageIsItsOwn) {
  form->show();
  for (int page = 0; page < form->PageControl()->count(); ++page) {
    form->PageControl()->setCurrentIndex(page);
    // Maps a letter to the captions that claim it. Pages are looked at one by one, so the same
    // letter may be used again on another page.
    const std::map<QChar, QStringList> owners = test::MnemonicOwners(*form->PageControl()->widget(page), false);
    for (const auto& [letter, captions] : owners)
      EXPECT_EQ(captions.size(), 1) << form->PageControl()->tabText(page).toStdString() << ": "
                                    << captions.join(QStringLiteral(", ")).toStdString();
  }
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the pages from whichever control has the keyboard: a list box, a
// text box, a check box or a list.
TEST_F(OptionsFormTest, CtrlTabTurnsThePageFromEveryKindOfControl) {
  form->show();
  form->activateWindow();
  // Key handling depends on the active window, and activation is finished by the window system
  // some time after it is asked for.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTabWidget* pages = form->PageControl();
  const int count = pages->count();
  for (int page = 0; page < count; ++page) {
    pages->setCurrentIndex(page);
    const QList<QWidget*> controls = pages->widget(page)->findChildren<QWidget*>();
    for (QWidget* control : controls) {
      // Leaves out controls that cannot hold the keyboard here. A control with a focus proxy hands
      // the focus to another widget, so it is not tried itself.
      if (!control->isVisibleTo(pages->widget(page)) || !control->isEnabled() || control->focusPolicy() == Qt::NoFocus ||
          control->focusProxy())
        continue;
      SCOPED_TRACE(page);
      SCOPED_TRACE(control->metaObject()->className());
      SCOPED_TRACE(control->objectName().toStdString());
      // As the keyboard gives it: the shortcut override first, then the key press.
      pages->setCurrentIndex(page);
      QTest::keyClick(control, Qt::Key_Tab, Qt::ControlModifier);
      // Turning forward from the last page comes to the first: (8 + 1) % 9 is 0.
      EXPECT_EQ(pages->currentIndex(), (page + 1) % count);
      pages->setCurrentIndex(page);
      // Qt reports Tab with Shift as Key_Backtab, so that key is sent and not Key_Tab.
      QTest::keyClick(control, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
      // The count is added before subtracting, so page 0 gives (0 + 9 - 1) % 9 = 8 and not a
      // negative index.
      EXPECT_EQ(pages->currentIndex(), (page + count - 1) % count);
    }
  }
}

}  // namespace
}  // namespace zv
