#include "ui/main/AboutForm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/GenProgram.h"
#include "framework/GenSetup.h"
#include "ui/main/MainForm.h"

namespace zv {

QImage AboutPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // The view: the set's seahorse valley on the right, open sky to the left for the text.
  const double centerX = -0.86, centerY = 0.0, scale = 2.8 / width;
  constexpr int maxIterations = 96;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const double cr = centerX + (x - width * 0.72) * scale, ci = centerY + (y - height / 2.0) * scale;
      double zr = 0, zi = 0;
      // The main cardioid and the period-2 bulb never escape: their points skip the loop.
      const double q = (cr - 0.25) * (cr - 0.25) + ci * ci;
      const bool inside = q * (q + (cr - 0.25)) <= 0.25 * ci * ci || (cr + 1) * (cr + 1) + ci * ci <= 0.0625;
      int n = inside ? maxIterations : 0;
      // The limit is |z| = 16, well past the 2 that proves escape, because the smoothing below
      // gets more even with a larger radius.
      while (n < maxIterations && zr * zr + zi * zi < 256) {
        const double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
      }
      // Deep night blue fading to a warm gold by the smoothed escape time; the set itself is black.
      const double sky = 0.25 + 0.35 * y / height;
      if (n == maxIterations) {
        row[x] = qRgb(4, 6, 18);
        continue;
      }
      // Takes the steps out of the colour bands. With |z|² just at 256 the outer logarithm is 2,
      // so n = 10 gives 9 and t is about 0.28; from 32 on the colour is full gold.
      const double smooth = n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2);
      const double t = std::clamp(smooth / 32.0, 0.0, 1.0);
      const auto mix = [&](double a, double b) { return static_cast<int>(std::clamp(a + (b - a) * t, 0.0, 255.0)); };
      row[x] = qRgb(mix(18 * sky, 255), mix(30 * sky + 10, 196), mix(90 * sky + 40, 92));
    }
  }
  return image;
}

TAboutForm::TAboutForm(QWidget* parent, bool splash) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), FSplash(splash) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(560, 280);
  // Drawn beside the start-up's work; the first paint waits for it.
  FPictureWork = std::async(std::launch::async, AboutPicture, 560, 280);
  QPalette text = palette();
  text.setColor(QPalette::WindowText, Qt::white);
  setPalette(text);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 18);
  auto* name = new QLabel(QStringLiteral("Zarvex Orbita"), this);
  name->setObjectName(QStringLiteral("NameLabel"));
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 2.2);
  big.setBold(true);
  name->setFont(big);
  layout->addWidget(name);
  auto* version = new QLabel(
      QStringLiteral("Version %1").arg(QString::fromStdString(ProgramInformation().GetVersion().ToString())), this);
  version->setObjectName(QStringLiteral("VersionLabel"));
  QFont bold = version->font();
  bold.setBold(true);
  version->setFont(bold);
  layout->addWidget(version);
  layout->addStretch();
  const std::string copyright = ProgramInformation().GetCopyright();
  auto* notes = new QLabel(QString::fromStdString(copyright.empty() ? "Copyright the Zarvex Orbita developers" : copyright) +
                               QStringLiteral("\n") + QString::fromStdString(ProductWebSite()),
                           this);
  notes->setObjectName(QStringLiteral("CopyrightLabel"));
  layout->addWidget(notes);
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

// A future from std::async waits in its destructor, so a box destroyed before its first paint
// still waits for the picture.
TAboutForm::~TAboutForm() = default;

const QImage& TAboutForm::Picture() const {
  // get() may be called once and leaves the future invalid, so later calls return the kept image.
  // There is no lock: call this from the GUI thread.
  if (FPictureWork.valid()) FPicture = FPictureWork.get();
  return FPicture;
}

void TAboutForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, Picture());
}

void TAboutForm::mousePressEvent(QMouseEvent*) {
  if (!FSplash) accept();
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
  // Accepting the event also keeps it from travelling on to a parent widget.
  if (FSplash) return event->accept();
  QDialog::keyPressEvent(event);
}

// QDialog routes both Esc and a window close through here, so this one check holds the splash open
// against either.
void TAboutForm::reject() {
  if (!FSplash) QDialog::reject();
}

void ShowAboutBox(QWidget* parent) {
  TAboutForm box(parent);
  box.exec();
}

}  // namespace zv
