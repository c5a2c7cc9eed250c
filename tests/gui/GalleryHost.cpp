// Zv5's start-up with a request file for the window gallery (tests/gui/gallery_windows.sh). Every 50 ms
// the file named by ZV_PROBE_FILE with ".request" added is read; a request is one line "SEQ VERB [ARG]":
//   command ID   triggers the command of that registry id (the active document window's first, then
//                any window's), after this poll returns, so that a modal dialog's own loop keeps polling
//   tab N [W]    shows page N of the first visible tab widget of the active window, or of its widget
//                named W
//   commands P   answers the ids of the commands that begin with P, each with ":1" when checked
//   click N      clicks the visible button, or triggers the action, whose object name or tool tip is N,
//                after this poll returns: a tool window's button, a menu item without a command id;
//                "O/N" looks inside the object named O only
//   open W [A]   opens, after this poll returns, what no command reaches, as the program opens it:
//                "associations" the start-up question, "color N" Select Color of the colour selector
//                named N, "explore N" the explorer of the animation control named N, "parameters F" the
//                render dialog of the parameter file F
//   close [T]    closes the visible window whose title matches the regular expression T; without T
//                the active modal dialog, or else the active document window
//   dump         only the probe below
// After each request the probe is written to ZV_PROBE_FILE (beside and renamed): "seq SEQ", "result ...",
// then every visible window ("top": X window id, class, whether modal, title, frame geometry), every
// visible document window ("doc": classes of the sub-window and its content, title, whether active)
// and every visible widget inside them ("w": id, parent id, class, object name, global geometry, size
// hint, minimum size hint, kind, text width, the geometry it paints on, text). A dark desktop palette
// when ZV_DARK_PALETTE is 1.
//   zv_gallery_host [DOCUMENTS...]
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "framework/controls/AnimCtrls.h"
#include "framework/controls/Commands.h"
#include "tests/gui/DarkPalette.h"
#include "tests/gui/ProbeFile.h"
#include "ui/base/Hooks.h"
#include "ui/main/AssociationsForm.h"
#include "ui/main/MainStartup.h"
#include "ui/program/WindowModules.h"

namespace {

QString Rect(const QRect& rect) {
  return QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString Id(const QWidget* widget) { return QString::number(reinterpret_cast<quintptr>(widget), 16); }

QString OneLine(QString text) { return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')); }

// What the checker needs to know of a widget beyond its place: whether it shows a line of text that
// must fit (a label or a button), and whether its children may lie anywhere (a scrolled content, the
// document area).
QString Kind(const QWidget* widget, QString& text) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (!label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull()) {
      text = label->text();
      return QStringLiteral("text");
    }
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    // A tool button that shows only its icon keeps its text for the tool tip.
    const auto* tool = qobject_cast<const QToolButton*>(widget);
    if (!button->text().isEmpty() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())) {
      text = button->text();
      return QStringLiteral("text");
    }
  }
  const QWidget* parent = widget->parentWidget();
  if (qobject_cast<const QMdiArea*>(widget->parentWidget() ? widget->parentWidget()->parentWidget() : nullptr) ||
      qobject_cast<const QMdiArea*>(parent))
    return QStringLiteral("document");
  if (const auto* area = qobject_cast<const QAbstractScrollArea*>(widget); area && area->viewport())
    return QStringLiteral("scrollarea");
  if (parent)
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()); area && area->viewport() == parent)
      return QStringLiteral("scrolled");
  return QStringLiteral("-");
}

// What a widget paints on: a label's text, as wide as it needs, where its alignment puts it; a whole
// widget otherwise. A label may sit in a wider column with a marker beside its text.
QRect Content(const QWidget* widget, const QString& kind) {
  const auto* label = qobject_cast<const QLabel*>(widget);
  if (!label || kind != QStringLiteral("text")) return widget->rect();
  const QRect inner = label->contentsRect();
  const QSize margins = label->size() - inner.size();
  const QSize needed = (label->sizeHint() - margins).boundedTo(inner.size());
  return QStyle::alignedRect(label->layoutDirection(), label->alignment(), needed, inner);
}

void DumpWidget(QString& text, const QWidget* widget) {
  QString label;
  const QString kind = Kind(widget, label);
  const QRect content = Content(widget, kind).translated(widget->mapToGlobal(QPoint(0, 0)));
  // The width of the text itself, without the mnemonic's "&".
  const int textWidth = label.isEmpty() ? 0 : widget->fontMetrics().horizontalAdvance(QString(label).remove(QLatin1Char('&')));
  text += QStringLiteral("w\t%1\t%2\t%3\t%4\t%5\t%6 %7\t%8 %9\t%10\t%11\t%12\t%13\n")
              .arg(Id(widget), Id(widget->isWindow() ? nullptr : widget->parentWidget()),
                   QString::fromLatin1(widget->metaObject()->className()),
                   widget->objectName(), Rect(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())))
              .arg(widget->sizeHint().width())
              .arg(widget->sizeHint().height())
              .arg(widget->minimumSizeHint().width())
              .arg(widget->minimumSizeHint().height())
              .arg(kind)
              .arg(textWidth)
              .arg(Rect(content), OneLine(label));
  for (const QObject* child : widget->children())
    if (const auto* childWidget = qobject_cast<const QWidget*>(child); childWidget && !childWidget->isWindow() && childWidget->isVisible())
      DumpWidget(text, childWidget);
}

QString Probe(int seq, const QString& result) {
  QString text = QStringLiteral("seq\t%1\nresult\t%2\n").arg(seq).arg(result);
  const QWidget* modal = QApplication::activeModalWidget();
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip) continue;
    text += QStringLiteral("top\t%1\t%2\t%3\t%4\t%5\t%6\n")
                .arg(top->winId())
                .arg(QString::fromLatin1(top->metaObject()->className()))
                .arg(top == modal ? 1 : 0)
                .arg(OneLine(top->windowTitle()), Rect(top->frameGeometry()), Id(top));
    for (const QMdiArea* area : top->findChildren<QMdiArea*>())
      for (const QMdiSubWindow* sub : area->subWindowList())
        if (sub->isVisible() && sub->widget()) {
          // A document window may sit in a scroll area of its sub-window.
          const QWidget* form = sub->widget();
          if (const auto* scroll = qobject_cast<const QScrollArea*>(form); scroll && scroll->widget()) form = scroll->widget();
          text += QStringLiteral("doc\t%1\t%2\t%3\n")
                      .arg(QString::fromLatin1(sub->metaObject()->className()) + QLatin1Char(' ') +
                               QString::fromLatin1(form->metaObject()->className()),
                           OneLine(sub->windowTitle()),
                           sub == area->activeSubWindow() ? QStringLiteral("active") : QStringLiteral("-"));
        }
    DumpWidget(text, top);
  }
  return text;
}

// The command's action: the active document window's own first, so that a fractal command reaches the
// fractal window on top; then the first found in any window.
QAction* FindCommand(const std::string& id) {
  std::vector<const QWidget*> owners;
  for (const QWidget* top : QApplication::topLevelWidgets())
    for (const QMdiArea* area : top->findChildren<QMdiArea*>())
      if (area->activeSubWindow()) owners.push_back(area->activeSubWindow());
  if (QApplication::activeWindow()) owners.push_back(QApplication::activeWindow());
  for (const QWidget* top : QApplication::topLevelWidgets()) owners.push_back(top);
  for (const QWidget* owner : owners)
    for (QAction* action : owner->findChildren<QAction*>())
      if (zv::CommandIdOf(action) == id) return action;
  return nullptr;
}

// The object of the class named so (a button or an action tool-tipped so, as well) in any window, or in
// the object named OWNER for "OWNER/NAME"; a button only while it shows.
template <typename T>
T* FindNamed(const QString& path) {
  const QString name = path.section(QLatin1Char('/'), -1), owner = path.section(QLatin1Char('/'), 0, -2);
  std::vector<const QObject*> roots;
  for (const QWidget* top : QApplication::topLevelWidgets())
    if (owner.isEmpty())
      roots.push_back(top);
    else
      for (const QObject* object : top->findChildren<QObject*>(owner)) roots.push_back(object);
  constexpr bool tipped = std::is_same_v<T, QAbstractButton> || std::is_same_v<T, QAction>;
  for (const bool byTip : {false, true})
    for (const QObject* root : roots)
      for (T* object : root->findChildren<T*>()) {
        if constexpr (std::is_same_v<T, QAbstractButton>)
          if (!object->isVisible()) continue;
        if constexpr (tipped)
          if (byTip && object->toolTip() == name) return object;
        if (!byTip && object->objectName() == name) return object;
      }
  return nullptr;
}

// The opening of a dialog no command reaches: nothing when the word or its object is unknown.
std::function<void()> Opening(const QString& what, const QString& argument) {
  if (what == QStringLiteral("associations"))
    return [] {
      bool dontAsk = false;
      zv::AskAssociations(dontAsk);
    };
  if (what == QStringLiteral("color"))
    if (QPointer<zv::TAnimationColorSelector> selector = FindNamed<zv::TAnimationColorSelector>(argument))
      return [selector] {
        if (selector) selector->DoSelect();
      };
  if (what == QStringLiteral("explore"))
    if (QPointer<QWidget> widget = FindNamed<QWidget>(argument); dynamic_cast<zv::IEyedropControl*>(widget.data()))
      return [widget] {
        if (auto* control = dynamic_cast<zv::IEyedropControl*>(widget.data())) control->ToggleExplore();
      };
  if (what == QStringLiteral("parameters") && QFile::exists(argument))
    return [file = argument.toStdString()] { zv::Hooks().RenderParameterFile(file); };
  return nullptr;
}

QString Run(const QString& verb, const QString& argument) {
  if (verb == QStringLiteral("command")) {
    QAction* action = FindCommand(argument.toStdString());
    if (!action) return QStringLiteral("no command %1").arg(argument);
    if (!action->isEnabled()) return QStringLiteral("command %1 is disabled").arg(argument);
    QTimer::singleShot(0, action, &QAction::trigger);
    return QStringLiteral("ok");
  }
  if (verb == QStringLiteral("click")) {
    if (QAbstractButton* button = FindNamed<QAbstractButton>(argument)) {
      QTimer::singleShot(0, button, &QAbstractButton::click);
      return QStringLiteral("ok");
    }
    if (QAction* action = FindNamed<QAction>(argument)) {
      QTimer::singleShot(0, action, &QAction::trigger);
      return QStringLiteral("ok");
    }
    return QStringLiteral("no button %1").arg(argument);
  }
  if (verb == QStringLiteral("open")) {
    const int split = argument.indexOf(QLatin1Char(' '));
    const QString what = argument.left(split);
    std::function<void()> opening = Opening(what, split < 0 ? QString() : argument.mid(split + 1));
    if (!opening) return QStringLiteral("cannot open %1").arg(argument);
    // As a command runs: a modal dialog's own loop keeps polling, an error shows as the program shows it.
    QTimer::singleShot(0, qApp, [opening] { zv::RunCommand(opening); });
    return QStringLiteral("ok");
  }
  if (verb == QStringLiteral("tab")) {
    QWidget* window = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    if (!window) return QStringLiteral("no active window");
    const QStringList words = argument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() > 1) window = window->findChild<QWidget*>(words[1]);
    if (!window) return QStringLiteral("no widget %1").arg(words.value(1));
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
      if (tabs->isVisible()) {
        const int page = words.value(0).toInt();
        if (page < 0 || page >= tabs->count()) return QStringLiteral("no page %1").arg(page);
        tabs->setCurrentIndex(page);
        return QStringLiteral("ok %1 %2").arg(tabs->count()).arg(OneLine(tabs->tabText(page)));
      }
    return QStringLiteral("no tabs");
  }
  if (verb == QStringLiteral("close") && !argument.isEmpty()) {
    const QRegularExpression title(argument);
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && title.match(top->windowTitle()).hasMatch()) {
        QTimer::singleShot(0, top, &QWidget::close);
        return QStringLiteral("ok");
      }
    return QStringLiteral("no window %1").arg(argument);
  }
  if (verb == QStringLiteral("close")) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      QTimer::singleShot(0, modal, &QWidget::close);
      return QStringLiteral("ok");
    }
    for (const QWidget* top : QApplication::topLevelWidgets())
      for (const QMdiArea* area : top->findChildren<QMdiArea*>())
        if (QMdiSubWindow* sub = area->activeSubWindow()) {
          QTimer::singleShot(0, sub, &QWidget::close);
          return QStringLiteral("ok");
        }
    return QStringLiteral("nothing to close");
  }
  if (verb == QStringLiteral("commands")) {
    std::set<QString> ids;
    for (const QWidget* top : QApplication::topLevelWidgets())
      for (const QAction* action : top->findChildren<QAction*>())
        if (const QString id = QString::fromStdString(zv::CommandIdOf(action)); id.startsWith(argument))
          ids.insert(id + (action->isChecked() ? QStringLiteral(":1") : QStringLiteral(":0")));
    return QStringLiteral("ok ") + QStringList(ids.begin(), ids.end()).join(QLatin1Char(' '));
  }
  if (verb == QStringLiteral("dump")) return QStringLiteral("ok");
  return QStringLiteral("unknown request %1").arg(verb);
}

void Poll(const QString& probe, int& done) {
  QFile file(probe + QStringLiteral(".request"));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString line = QString::fromUtf8(file.readAll()).trimmed();
  const int space = line.indexOf(QLatin1Char(' '));
  bool number = false;
  const int seq = line.left(space).toInt(&number);
  if (!number || seq == done) return;
  done = seq;
  const QString request = space < 0 ? QString() : line.mid(space + 1);
  const int split = request.indexOf(QLatin1Char(' '));
  const QString result = Run(request.left(split), split < 0 ? QString() : request.mid(split + 1));
  zv::test::WriteProbeFile(probe, Probe(seq, result));
}

}  // namespace

int main(int argc, char** argv) {
  return zv::RunProgram(argc, argv, [](QApplication& application) {
    if (qEnvironmentVariable("ZV_DARK_PALETTE") == QStringLiteral("1")) application.setPalette(zv::test::DarkDesktopPalette());
    zv::InstallWindowModules();
    const QString probe = qEnvironmentVariable("ZV_PROBE_FILE");
    if (probe.isEmpty()) return;
    auto* timer = new QTimer(&application);
    auto done = std::make_shared<int>(-1);
    QObject::connect(timer, &QTimer::timeout, [probe, done] { Poll(probe, *done); });
    timer->start(50);
  });
}
