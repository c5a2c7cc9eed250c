/*
 * Asks whether the program should become the default application for its file types, and hands
 * back the answer together with the state of the "don't ask" box. Nothing is registered or stored
 * here; acting on both results is up to the caller of AskAssociations. The dialog is built,
 * measured and centred in its constructor, before it is shown.
 */
#include "ui/main/AssociationsForm.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/CommonUtils.h"
#include "foundation/GenProgram.h"
#include "framework/controls/AdvDlgs.h"
#include "framework/controls/AdvHelp.h"
#include "framework/controls/GenFormConfig.h"

namespace zv {

TAssociationsForm::TAssociationsForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AssociationsForm");
  setWindowTitle("File Type Associations");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  auto* texts = new QVBoxLayout();
  QString text = QStringLiteral(
      "Zarvex Orbita $VERSION is not the default application for some of its native file types. If you make it "
      "the default application, you can open all fractal-related files simply by double-clicking them.");
  const int at = text.indexOf("$VERSION");
  // The 8 is the length of "$VERSION" and must follow any change of the placeholder. Only the
  // major version number is shown.
  text.replace(at, 8, QString::number(ProgramInformation().GetVersion().FMajor));
  auto* message = new QLabel(text, this);
  message->setWordWrap(true);
  texts->addWidget(message);
  texts->addWidget(new QLabel(QStringLiteral("Do you want to make this the default application?"), this));
  FDontAsk = new QCheckBox(QStringLiteral("&Don't ask this again"), this);
  FDontAsk->setProperty(HelpContextProperty, 1800);
  texts->addWidget(FDontAsk);
  top->addLayout(texts, 1);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* make = new QPushButton(QStringLiteral("&Make Default"), this);
  make->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  make->setProperty(HelpContextProperty, 1801);
  cancel->setProperty(HelpContextProperty, 1802);
  buttons->addWidget(make);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(make, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Comes before the measuring below, because the height of the wrapped message depends on the
  // font.
  ApplyUiFont(this);
  // As high as the wrapped text makes it at that width, so that the question is centred as it shows.
  resize(460, layout->hasHeightForWidth() ? layout->totalHeightForWidth(460) : sizeHint().height());
  // Centred with its frame, as the window manager will draw it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // move() places the frame's corner, not the content's, so half the framed size is subtracted.
    // With a frame of 8 pixels on each side, 460 becomes 476 and the offset 238 instead of 230.
    const QSize framed = rect().marginsAdded(WindowFrameMargins(this)).size();
    move(screen->availableGeometry().center() - QPoint(framed.width() / 2, framed.height() / 2));
  }
}

void TAssociationsForm::keyPressEvent(QKeyEvent* event) {
  // Context help gets the key first; what it does not handle keeps QDialog's meaning, such as Esc
  // for cancel.
  if (!HandleContextHelpKey(this, event)) QDialog::keyPressEvent(event);
}

bool AskAssociations(bool& dontAsk) {
  TAssociationsForm form;
  const bool make = form.exec() == QDialog::Accepted;
  // Read whichever button was pressed: cancelling with the box ticked returns false and still sets
  // dontAsk. The form is a local that exec() merely hides, so its check box can still be read.
  dontAsk = form.DontAsk()->isChecked();
  return make;
}

}  // namespace zv
