// Opens the load dialogs one after the other, for the test that drives them with the keyboard under
// Xvfb (tests/gui/load_dialogs.sh):
//   zv_load_dialogs_demo FORMULA_FOLDER STATE_FILE
// 1. "Missing Formula" for "Mandelbrot" of the missing "Gone.zfm", searched for in FORMULA_FOLDER;
// 2. the same again (the choice of the first is remembered unless it was cancelled);
// 3. "Warnings" with compile errors and missing parameters, one of them long.
// STATE_FILE gets a line per event, appended as it happens, with screen rectangles in device pixels:
//   shown DIALOG X Y W H           the dialog is on screen; then per control
//   ratio R                        the dialog's device pixel ratio
//   control NAME X Y W H HINT_W    for the buttons, the choices, the lists and the labels, with the
//                                  width the control asks for (0 for a label that wraps)
//   mnemonic NAME LETTER           each control's mnemonic
//   clipped NAME N                 N lines of the list NAME reach past its right edge
//   search N                       the search finished with N matches
//   focus NAME                     the focus moved to the control NAME
//   checked NAME                   the choice NAME was set
//   result DIALOG CODE [FILE]      the dialog closed with its result code (and the chosen file)
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/FracParReaders.h"
#include "framework/controls/GenFormConfig.h"
#include "tests/support/FormulaFolderHooks.h"
#include "ui/dialogs/LoadWarningsForm.h"
#include "ui/dialogs/MissingFormulaForm.h"

namespace {

using namespace zv;

QFile* StateFile = nullptr;

void Log(const QString& line) {
  StateFile->write((line + '\n').toUtf8());
  StateFile->flush();
}

// A name for the script: the object name, else the caption without its mnemonic marker.
QString NameOf(const QWidget* widget) {
  if (!widget) return "none";
  if (!widget->objectName().isEmpty()) return widget->objectName();
  QString text;
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
  text.remove('&');
  text = text.section(' ', 0, 0);
  return text.isEmpty() ? QString(widget->metaObject()->className()) : text;
}

QString Rect(const QWidget* widget) {
  const qreal ratio = widget->devicePixelRatioF();
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  return QString("%1 %2 %3 %4")
      .arg(qRound(at.x() * ratio))
      .arg(qRound(at.y() * ratio))
      .arg(qRound(widget->width() * ratio))
      .arg(qRound(widget->height() * ratio));
}

// Once the dialog is mapped: where it and its controls are, and the controls' mnemonics.
void Describe(QDialog* dialog, const QString& name) {
  Log("shown " + name + " " + Rect(dialog));
  Log(QString("ratio %1").arg(dialog->devicePixelRatioF()));
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (!qobject_cast<QAbstractButton*>(child) && !qobject_cast<QAbstractItemView*>(child) &&
        !qobject_cast<QLabel*>(child))
      continue;
    if (!child->isVisible()) continue;
    const auto* label = qobject_cast<const QLabel*>(child);
    const int hint = label && label->wordWrap() ? 0 : qRound(child->sizeHint().width() * child->devicePixelRatioF());
    Log("control " + NameOf(child) + " " + Rect(child) + " " + QString::number(hint));
    QString text;
    if (const auto* button = qobject_cast<QAbstractButton*>(child)) text = button->text();
    if (const auto* label = qobject_cast<QLabel*>(child)) text = label->text();
    const int marker = text.replace("&&", "").indexOf('&');
    if (marker >= 0 && marker + 1 < text.size()) Log("mnemonic " + NameOf(child) + " " + text.at(marker + 1).toLower());
  }
  for (QListWidget* list : dialog->findChildren<QListWidget*>()) {
    int clipped = 0;
    for (int i = 0; i < list->count(); ++i)
      if (list->visualItemRect(list->item(i)).right() >= list->viewport()->width()) ++clipped;
    Log("clipped " + NameOf(list) + " " + QString::number(clipped));
  }
  for (QRadioButton* choice : dialog->findChildren<QRadioButton*>())
    QObject::connect(choice, &QRadioButton::toggled, choice, [choice](bool on) {
      if (on) Log("checked " + NameOf(choice));
    });
}

// Describes the dialog once it is shown and, for the Missing Formula dialog, once its search is done.
void WatchDialog(QDialog* dialog, const QString& name) {
  auto* timer = new QTimer(dialog);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, dialog, [dialog, name, timer] {
    if (!dialog->isVisible()) return;
    if (auto* missing = qobject_cast<TMissingFormulaForm*>(dialog)) {
      if (!missing->SearchFinished()) return;
      Log(QString("search %1").arg(missing->Matches()->topLevelItemCount()));
    }
    timer->stop();
    Describe(dialog, name);
  });
  timer->start();
}

void RunMissingFormula() {
  TMissingFormulaForm form("/elsewhere/Gone.zfm", "Mandelbrot");
  WatchDialog(&form, "missing");
  form.exec();
  Log(QString("result missing %1 %2")
          .arg(form.ResultCode())
          .arg(QString::fromStdString(form.ResultCode() == mfUseMatch ? form.MatchFile() : std::string("-"))));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Zarvex Orbita");
  if (argc != 3) {
    std::fprintf(stderr, "usage: zv_load_dialogs_demo FORMULA_FOLDER STATE_FILE\n");
    return 2;
  }
  QFile state(QString::fromLocal8Bit(argv[2]));
  if (!state.open(QIODevice::WriteOnly | QIODevice::Append)) return 1;
  StateFile = &state;
  InstallQtFormLayoutHook();
  test::FormulaFolderHooks formulas(argv[1]);
  QObject::connect(&application, &QApplication::focusChanged,
                   [](QWidget*, QWidget* now) { Log("focus " + NameOf(now)); });

  RunMissingFormula();
  RunMissingFormula();

  TLoadWarningsForm warnings(
      {"Error compiling 'Mandelbrot' in 'Gone.zfm'.", "Error compiling 'Julia' in '~/Formulas/Standard.zfm'."},
      {"Could not locate parameter 'p1' in 'Mandelbrot' in 'Gone.zfm'.",
       "Could not locate parameter 'BailoutRadiusForTheOuterColouringOfTheSecondLayer' in "
       "'ExponentialSmoothingWithDistanceEstimation' in '~/Formulas/Contributed/Colouring Algorithms (2026 "
       "collection).zcl'.",
       "Could not locate parameter 'Seed' in 'Julia' in '~/Formulas/Standard.zfm'."});
  WatchDialog(&warnings, "warnings");
  Log(QString("result warnings %1").arg(warnings.exec()));
  return 0;
}
