#pragma once
// The About box, which is also the splash screen: our own artwork, drawn once, with the program's
// name, version, copyright and web site. A click or Esc closes it, except while it serves as the splash.
#include <QDialog>
#include <QImage>
#include <future>

namespace zv {

class TAboutForm : public QDialog {
  Q_OBJECT
public:
  explicit TAboutForm(QWidget* parent = nullptr, bool splash = false);
  ~TAboutForm() override;

  bool IsSplash() const { return FSplash; }
  void SetSplash(bool splash) { FSplash = splash; }
  // The artwork, once drawn (waits for it).
  const QImage& Picture() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

private:
  mutable std::future<QImage> FPictureWork;
  mutable QImage FPicture;
  bool FSplash;
};

// The box's artwork at a size: a field of the Mandelbrot set's escape times in the program's colours.
QImage AboutPicture(int width, int height);

// Shows the About box modally over parent and releases it.
void ShowAboutBox(QWidget* parent);

}  // namespace zv
