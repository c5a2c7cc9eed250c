/*
 * Turns a pixel of the fractal window's picture into an action: a switch to another formula, a
 * colour or location for the eyedropper, or a gradient change on the active layer. It also moves
 * the picture to a black full-screen window and back. There is one display widget, reparented
 * between the scroll box and the full-screen window, so both views share the form's document and
 * mode. A nested event loop keeps full screen running, and its end triggers the move back.
 * InstallFractalWindowViews connects the eyedropper's target test and its polling timer.
 */
#include "ui/main/FractalFormView.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <filesystem>

#include "document/FracParReaders.h"
#include "engine/FracColoring.h"
#include "engine/FracFormula.h"
#include "engine/FracLayer.h"
#include "engine/FracMapping.h"
#include "foundation/GenUtils.h"
#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/GenCursors.h"
#include "platform/AsciiText.h"
#include "platform/Exception.h"
#include "ui/base/FileHistory.h"
#include "ui/base/Hooks.h"
#include "ui/main/FractalForm.h"
#include "ui/main/FractalFormMenus.h"
#include "ui/main/FractalMouse.h"
#include "ui/base/FractalManager.h"
#include "ui/main/MainForm.h"

namespace zv {

// ---- the current layer and switch

TLayer* TFractalForm::CurrentLayer() const { return dynamic_cast<TLayer*>(FDocument->GetActiveEngine()); }

bool TFractalForm::CanSwitch() const {
  // The cast in CurrentLayer gives null when there is no active engine or it is not a TLayer, so
  // such a document simply cannot switch.
  TLayer* layer = CurrentLayer();
  return layer && layer->GetFormula().CanSwitch();
}

void TFractalForm::SwitchAt(const QPoint& point) {
  TWaitCursor wait;
  // The mode is reset before any check, so switch mode ends even when the layer turns out to have
  // nothing to switch to.
  SetMode(fmNormal);
  if (!IsFullScreen())
    if (TMainForm* main = MainForm()) main->activateWindow();
  TLayer* current = CurrentLayer();
  if (!current || !current->GetFormula().CanSwitch()) return;
  const int32_t options = ConfigManager().Fractal->SwitchOptions;
  // In full screen the result stays in this window whatever the option says.
  const bool newWindow = (options & soNewWindow) && !IsFullScreen();
  TFormula& from = current->GetFormula();
  TComplexValue location;
  // The location comes from the current mapping, so it must be taken before the document is
  // replaced further down.
  current->GetMapping().PixelToLocation(location, point.x(), point.y());

  // The result is built in a separate document because the current layer and its formula are still
  // being read. Only when it is finished does it go to a new window or get copied over this one.
  auto document = std::make_unique<TInteractiveFractal>();
  InsideFractalUpdate(*document, "Switch", [&] {
    document->SetTitle(MakeUniqueCaption("Fractal"));
    // Replacing the window's own content keeps its image size; the configured default size applies
    // only to a new window without soUseSize.
    if ((options & soUseSize) || !newWindow)
      document->SetImageSize(FDocument->GetWidth(), FDocument->GetHeight());
    else
      document->SetImageSize(ConfigManager().Fractal->DefaultWidth, ConfigManager().Fractal->DefaultHeight);
    auto* layer = dynamic_cast<TLayer*>(document->GetActiveEngine());
    if (!layer) return;
    InsideUpdate(*layer, [&] {
      layer->OpenSwitch(*current, options);
      // The new layer is prepared from the current one first, then the old formula applies the
      // switch at the picked location.
      from.ApplySwitch(layer->GetFormula(), from, location, true);
    });
  });
  if (newWindow) {
    FileHistoryManager().AddUntitled();
    // The new form takes ownership of the document, so this path has to return before the copy
    // below.
    ShowFractalWindow(new TFractalForm(std::move(document)));
    return;
  }
  // The window keeps its own title.
  const std::string title = FDocument->GetTitle();
  InsideFractalUpdate(*FDocument, "Switch", [&] {
    FDocument->CopyFrom(*document);
    FDocument->SetTitle(title);
  });
}

// ---- the gradient pop-up

void TFractalForm::GradientCommand(int command) {
  TLayer* layer = CurrentLayer();
  if (!layer) return;
  TGradient& gradient = layer->GetGradient();
  switch (command) {
    case gcRandomize:
      InsideFractalUpdate(*FDocument, {}, [&] { gradient.ColorNodes().Randomize(); });
      break;
    case gcRandomizeBright:
      InsideFractalUpdate(*FDocument, {}, [&] { gradient.ColorNodes().RandomizeBright(); });
      break;
    case gcRandomizeMisty:
      InsideFractalUpdate(*FDocument, {}, [&] { gradient.ColorNodes().RandomizeMisty(); });
      break;
    case gcRandomizeCustom:
      Hooks().RandomizeGradientCustom(*this);
      break;
    case gcAdjust:
      Hooks().AdjustGradientColors(*this);
      break;
    case gcCycleForward:
    case gcCycleBackward:
      Hooks().CycleGradientColors(*this, command == gcCycleForward);
      break;
    // Any command not listed above ends up here and asks for a gradient file.
    default:
      ReplaceGradientFromFile();
      break;
  }
}

void TFractalForm::ReplaceGradientFromFile() {
  TLayer* layer = CurrentLayer();
  if (!layer) return;
  TGradient& gradient = layer->GetGradient();
  std::string fileName, entry;
  // Cancelling leaves before the update opens, so the document is not touched.
  if (!Hooks().BrowseForEntry(TFileTypeIndex::ftGradient, fileName, entry, "Replace Gradient", {})) return;
  const std::string extension = std::filesystem::path(fileName).extension().string();
  InsideFractalUpdate(*FDocument, {}, [&] {
    // The comparison ignores case, so ".MAP" also loads as a palette. Every other extension is
    // read as a parameter collection, from which the chosen entry is taken.
    if (SameTextAscii(extension, ".map")) {
      gradient.LoadMapPalette(fileName);
    } else {
      auto reader = TCollectionParReader::CreateFromFile(fileName, entry);
      gradient.ReadFromPar(*reader, 0);
    }
  });
}

// ---- full screen

TFullScreenForm::TFullScreenForm(TFractalForm& form)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FForm(form) {
  setObjectName(QStringLiteral("FullScreenForm"));
  setWindowTitle(QStringLiteral("Zarvex Orbita"));
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  // The screen the program's main window is on, where the user works; the primary one without it.
  QScreen* screen = MainForm() ? MainForm()->screen() : form.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) setGeometry(screen->geometry());
}

void TFullScreenForm::PlaceDisplay(int width, int height) {
  QWidget* display = FForm.Display();
  const QSize screen = size();
  // An image larger than the screen is cropped equally on both sides: 2400 pixels on a 1920 screen
  // gives x = (1920 - 2400) / 2 = -240.
  display->setGeometry((screen.width() - width) / 2, (screen.height() - height) / 2, width, height);
}

// While the display is a child of this window, the eyedropper's walk up the parents meets this
// target instead of the form, so the question is passed on.
bool TFullScreenForm::AcceptsPoint(int screenX, int screenY) { return FForm.AcceptsPoint(screenX, screenY); }

bool TFullScreenForm::eventFilter(QObject* watched, QEvent* event) {
  // The display has the focus: the full-screen keys come before its own.
  if (event->type() == QEvent::KeyPress && watched == FForm.Display()) {
    bool used = false;
    RunCommand([&] { used = HandleKey(static_cast<QKeyEvent*>(event)); });
    // True stops the event here; false lets the display handle the key as it does in the window.
    return used;
  }
  return QWidget::eventFilter(watched, event);
}

// Handles key presses that reach the screen itself rather than the display. Unused ones go to the
// base class.
void TFullScreenForm::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  RunCommand([&] { used = HandleKey(event); });
  if (!used) QWidget::keyPressEvent(event);
}

bool TFullScreenForm::HandleKey(QKeyEvent* event) {
  const int mode = TFractalForm::GetMode();
  // A drag and a switch keep their own Esc.
  if (mode == fmDragging || mode == fmDragPending || mode == fmSwitch) return false;
  const int key = event->key();
  // With Ctrl held, a key missing from this list is reported as unused and never falls through to
  // the plain keys below.
  if (event->modifiers() & Qt::ControlModifier) {
    auto popup = [&](int command) { FForm.GradientCommand(command); };
    switch (key) {
      case Qt::Key_1: popup(gcRandomize); break;
      case Qt::Key_2: popup(gcRandomizeBright); break;
      case Qt::Key_3: popup(gcRandomizeMisty); break;
      case Qt::Key_4: popup(gcRandomizeCustom); break;
      case Qt::Key_J: popup(gcAdjust); break;
      case Qt::Key_BracketLeft: popup(gcCycleBackward); break;
      case Qt::Key_BracketRight: popup(gcCycleForward); break;
      case Qt::Key_C: FForm.CopyItemClick(); break;
      case Qt::Key_V: FForm.PasteItemClick(); break;
      case Qt::Key_Y: FForm.RedoItemClick(); break;
      case Qt::Key_Z: FForm.UndoItemClick(); break;
      case Qt::Key_F: close(); break;
      default: return false;
    }
    return true;
  }
  switch (key) {
    case Qt::Key_Escape: close(); break;
    case Qt::Key_PageUp:
    case Qt::Key_F6: FForm.SetMode(fmSelect); break;
    case Qt::Key_F5: FForm.SetMode(fmNormal); break;
    case Qt::Key_F7: FForm.SetMode(fmSwitch); break;
    default: return false;
  }
  // The selection box hears the key too.
  if (TFractalForm::GetMode() == fmSelect) FForm.DisplayKey(event, true);
  return true;
}

void TFullScreenForm::closeEvent(QCloseEvent* event) {
  // Closing only ends the loop. The widget is not deleted here; FullScreenItemClick does that
  // after exec returns, once the display has been moved out.
  if (Loop) Loop->quit();
  QWidget::closeEvent(event);
}

void TFullScreenForm::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton)
    RunCommand([&] { FForm.Tools().PopupGeneralMenu(event->globalPosition().toPoint()); });
  QWidget::mouseReleaseEvent(event);
}

void TFractalForm::FullScreenItemClick() {
  // A second call while full screen is showing acts as a toggle: it closes the screen, and the
  // first call, still waiting in its loop, does the cleanup.
  if (FFullScreen) {
    FFullScreen->close();
    return;
  }
  // The loop lives on this stack frame and the screen holds a bare pointer to it, so the screen
  // must be deleted before the function returns. The restore object, declared later, is destroyed
  // first and sees to that.
  QEventLoop loop;
  auto* screen = new TFullScreenForm(*this);
  screen->Loop = &loop;
  FFullScreen = screen;
  // The window's display moves to the black screen while it shows, and comes back however it ends
  // (before the screen goes, which would take the display with it).
  struct TRestore {
    TFractalForm& Form;
    QScrollArea* Box;
    TFullScreenForm* Screen;
    ~TRestore() {
      Form.FDisplay->removeEventFilter(Screen);
      // setWidget makes the scroll box the display's parent again, which must happen before Screen
      // is deleted because a QWidget deletes its children.
      Box->setWidget(Form.FDisplay);
      Form.FDisplay->show();
      // Cleared before the delete, so that the form never holds a pointer to a destroyed screen.
      Form.FFullScreen = nullptr;
      delete Screen;
      Form.FDisplay->update();
      Form.FDisplay->setFocus();
      FractalManager().Notify(fnStateChanged);
    }
  } restore{*this, FScrollBox, screen};
  // takeWidget gives up the scroll box's ownership, leaving the display free to be adopted by the
  // screen.
  FScrollBox->takeWidget();
  FDisplay->setParent(screen);
  FDisplay->installEventFilter(screen);
  screen->PlaceDisplay(FDocument->GetWidth(), FDocument->GetHeight());
  // setParent hides a widget, so it has to be shown again explicitly.
  FDisplay->show();
  FractalManager().Notify(fnStateChanged);
  // Qt applies a modality change only to a hidden window, so this must come before showFullScreen.
  screen->setWindowModality(Qt::ApplicationModal);
  screen->showFullScreen();
  screen->activateWindow();
  FDisplay->setFocus();
  // Blocks here, still processing events, until closeEvent quits the loop. The restore object then
  // runs.
  loop.exec();
}

// ---- the eyedropper

bool TFractalForm::AcceptsPoint(int screenX, int screenY) {
  if (!Eyedropper().IsActive()) return false;
  const QPoint point = FDisplay->mapFromGlobal(QPoint(screenX, screenY));
  // The display can be larger than the image, so a point must lie inside both. With an 800 pixel
  // wide image, x = 799 is accepted and x = 800 is not.
  return FDisplay->isVisible() && FDisplay->rect().contains(point) && point.x() < FDocument->GetWidth() &&
         point.y() < FDocument->GetHeight();
}

// Called with final false while the mouse moves and true on release. A colour pick reads the
// picture, while a value pick needs only the layer's mapping and so has no image bounds check
// here.
void TFractalForm::EyedropAt(const QPoint& point, bool final) {
  TEyedropper& eyedropper = Eyedropper();
  if (eyedropper.Mode() == emColorPick) {
    TPackedColor color;
    // Outside the image there is no colour to give.
    if (PickColor(point, color)) eyedropper.PickColor(PackedToColor(color), final);
    return;
  }
  if (!eyedropper.IsValuePick()) return;
  TLayer* layer = CurrentLayer();
  if (!layer) return;
  TComplexValue location;
  layer->GetMapping().PixelToLocation(location, point.x(), point.y());
  eyedropper.PickValue(location, final);
}

void TFractalForm::EyedropperChanged(TObject*) {
  // Puts the view cursor back once picking ends, since MouseMove sets the eyedropper cursor during
  // a pick.
  if (!Eyedropper().IsActive())
    FDisplay->setCursor(ViewCursor());
}

// ---- installing

void InstallFractalWindowViews() {
  // The program's own cursors (the eyedropper's among them).
  InstallGenCursors();
  // The first window under the cursor, from the control up through its parents, that accepts it.
  Eyedropper().OverTarget = [] {
    const QPoint cursor = QCursor::pos();
    for (QWidget* widget = QApplication::widgetAt(cursor); widget; widget = widget->parentWidget()) {
      // A disabled widget ends the search, so a target behind or above it is not considered.
      if (!widget->isEnabled()) return false;
      if (auto* target = dynamic_cast<IEyedropTarget*>(widget); target && target->AcceptsPoint(cursor.x(), cursor.y()))
        return true;
    }
    return false;
  };
  // The idle check: while a pick is in progress, outside every target it hears code 0.
  auto* idle = new QTimer(QCoreApplication::instance());
  idle->setInterval(100);
  QObject::connect(idle, &QTimer::timeout, [] { RunCommand([] { Eyedropper().IdleCheck(); }); });
  const QPointer<QTimer> timer(idle);
  Eyedropper().OnPickStateChanged = [timer](bool inProgress) {
    if (!timer) return;
    if (inProgress)
      timer->start();
    else
      timer->stop();
  };
  // A pick that began before this installation caused no call to the new callback, so the timer is
  // started by hand.
  if (Eyedropper().IsActive()) idle->start();
}

}  // namespace zv
