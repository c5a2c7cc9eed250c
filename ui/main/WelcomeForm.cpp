/*
 * Builds a fixed-size start dialog with a picture strip, four radio buttons and a startup check
 * box, then acts on the answer. ShowWelcomeDialog runs it modally, saves the check box, and after
 * OK asks ChosenTopic for a help page to open. The position of a button in FChoices is its
 * meaning: the constructor, ChosenTopic and the header's accessors all rely on the same order, so
 * a change to one must be made in the others.
 */
#include "ui/main/WelcomeForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/GenProgram.h"
#include "framework/GenSetup.h"
#include "framework/controls/GenHelp.h"
#include "ui/main/AboutForm.h"
#include "ui/main/MainForm.h"

namespace zv {

namespace {

// The picture strip at the left: a slice of the About box's artwork.
class TPictureStrip : public QWidget {
public:
  explicit TPictureStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PictureStrip"));
    setFixedWidth(96);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    // The slice is made again only when the height changes; the first paint always makes it, as a
    // null image has height 0. At height 400 the picture is 800 by 400, and the strip is cut from
    // x = 800 * 62 / 100 = 496, 96 pixels wide.
    if (FPicture.height() != height()) FPicture = AboutPicture(height() * 2, height()).copy(height() * 2 * 62 / 100, 0, 96, height());
    QPainter(this).drawImage(0, 0, FPicture);
  }

private:
  QImage FPicture;
};

// The indent sets the text in from the radio button above it. Word wrap makes the label's height
// depend on its width, which the constructor's final sizing has to allow for.
QLabel* Explanation(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setIndent(22);
  return label;
}

}  // namespace

TWelcomeForm::TWelcomeForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WelcomeForm"));
  setWindowTitle(QStringLiteral("Welcome"));
  // Customized: a title and a close button only, no minimize or maximize button on the fixed box.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // Background and text colours are set together: with white alone, a dark desktop theme could
  // leave light text on it. Child widgets inherit the palette.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::WindowText, Qt::black);
  colours.setColor(QPalette::Text, Qt::black);
  colours.setColor(QPalette::ButtonText, Qt::black);
  setPalette(colours);
  setAutoFillBackground(true);
  // Without a configured font name the default font stays, and a size of 0 or less keeps the
  // default size.
  const TFontSettings& uiFont = ConfigManager().General->UIFont;
  if (!uiFont.Name.empty()) {
    QFont font(QString::fromStdString(uiFont.Name));
    if (uiFont.Size > 0) font.setPointSize(uiFont.Size);
    setFont(font);
  }
  const QString version = QString::number(ProgramInformation().GetVersion().FMajor);
  // Copied after setFont, so that the heading and the choices are bold in the configured font.
  QFont bold = font();
  bold.setBold(true);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new TPictureStrip(this));
  auto* column = new QVBoxLayout;
  column->setContentsMargins(16, 14, 16, 12);
  outer->addLayout(column, 1);
  auto* heading = new QLabel(QStringLiteral("Welcome to Zarvex Orbita $VERSION").replace("$VERSION", version), this);
  heading->setObjectName(QStringLiteral("HeadingLabel"));
  heading->setFont(bold);
  column->addWidget(heading);
  auto* intro = new QLabel(QStringLiteral("To get you started quickly, Zarvex Orbita contains extensive help, including a "
                                          "full set of tutorials. What do you want to do?"),
                           this);
  intro->setWordWrap(true);
  column->addWidget(intro);
  // The rows fill FChoices in this order. The array holds four, so a further row needs a larger
  // array in the header too.
  const struct {
    const char* caption;
    QString explanation;
  } choices[] = {
      {"&Start Zarvex Orbita", QStringLiteral("Closes this dialog so you can start working with Zarvex Orbita.")},
      {"See &what's new", QStringLiteral("Shows an overview of the new features in Zarvex Orbita $VERSION.").replace("$VERSION", version)},
      {"Open the &tutorials", QStringLiteral("Shows step-by-step how to create fractals and animations.")},
      {"Learn more about the &workspace", QStringLiteral("Introduces the workspace and the available tool windows.")},
  };
  int i = 0;
  for (const auto& choice : choices) {
    FChoices[i] = new QRadioButton(QString::fromUtf8(choice.caption), this);
    FChoices[i]->setFont(bold);
    column->addWidget(FChoices[i]);
    column->addWidget(Explanation(choice.explanation, this));
    ++i;
  }
  // Radio buttons with the same parent exclude each other, so with this one checked at the start
  // exactly one choice is set at any time.
  FChoices[0]->setChecked(true);
  FChoices[0]->setObjectName(QStringLiteral("StartButton"));
  FChoices[1]->setObjectName(QStringLiteral("WhatsNewButton"));
  FChoices[2]->setObjectName(QStringLiteral("TutorialsButton"));
  FChoices[3]->setObjectName(QStringLiteral("WorkspaceButton"));
  column->addWidget(new QLabel(QStringLiteral("All help topics are also always accessible on the Help menu."), this));
  column->addSpacing(6);
  auto* bottom = new QHBoxLayout;
  FShowOnStartup = new QCheckBox(QStringLiteral("&Show this dialog on startup"), this);
  FShowOnStartup->setObjectName(QStringLiteral("ShowOnStartupBox"));
  FShowOnStartup->setChecked(ConfigManager().General->StartupWelcome);
  bottom->addWidget(FShowOnStartup, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  bottom->addWidget(buttons);
  column->addLayout(bottom);
  // The height the wrapped texts need at this width: adjustSize would cut it to two thirds of a small
  // screen (scale 2, a large font) and squeeze the texts.
  setFixedSize(520, layout()->totalHeightForWidth(520));
  // Uses the parent's screen, or the primary one without a parent. The size must be fixed first,
  // as the position derives from it: on an available area 1920 wide starting at 0, the left edge
  // is 959 - 259 = 700.
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

QString TWelcomeForm::ChosenTopic() const {
  // The list has its own order and includes a page not offered here, so button 1 takes topic 0
  // while buttons 2 and 3 take topics 2 and 3. It must hold at least four entries.
  const std::vector<std::string> topics = MainHelpTopics();  // What's New, Getting Help, Tutorials, Workspace, ...
  if (FChoices[1]->isChecked()) return QString::fromStdString(topics[0]);
  if (FChoices[2]->isChecked()) return QString::fromStdString(topics[2]);
  if (FChoices[3]->isChecked()) return QString::fromStdString(topics[3]);
  return QString();
}

void ShowWelcomeDialog(QWidget* parent) {
  TWelcomeForm dialog(parent);
  const bool ok = dialog.exec() == QDialog::Accepted;
  // Stored before the result is tested, so that clearing the box and then pressing Cancel still
  // counts.
  ConfigManager().General->StartupWelcome = dialog.ShowOnStartupBox()->isChecked();
  if (!ok) return;
  const QString topic = dialog.ChosenTopic();
  // The modal loop has ended by now, so the help page is not opened behind a dialog that blocks
  // it.
  if (!topic.isEmpty()) HelpViewer().ShowTopic(topic);
}

}  // namespace zv
