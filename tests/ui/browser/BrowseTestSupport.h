#pragma once
// What the browser's offscreen suites share: a fixture of formula and parameter folders with the
// configuration pointing at them, and helpers that select items, find tree nodes, read menus and type
// into an in-place editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "framework/controls/Commands.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/main/MainTestSupport.h"
#include "ui/browser/BrowseForm.h"
#include "ui/browser/BrowsePreviews.h"
#include "ui/browser/core/PreviewThread.h"

namespace zv::browsetest {

inline const char* const Formulas =
    "Mandel {\r\ndefault:\r\n  title = \"Mandelbrot Set\"\r\n}\r\n"
    "Julia {\r\n; The Julia set of z^2 + c\r\ndefault:\r\n  title = \"Julia Set\"\r\n}\r\n";
inline const char* const Parameters =
    "First {\r\nfractal:\r\n  title=\"My View\"\r\n}\r\n\r\nSecond {\r\nfractal:\r\n  title=\"Other\"\r\n}\r\n";

inline TFileType* Type(TFileTypeIndex kind) { return FileTypeList().GetFileType(kind); }

inline std::vector<std::string> ListNames(TBrowseForm& form) {
  std::vector<std::string> names;
  for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
    names.push_back(form.List()->topLevelItem(i)->text(form.ViewKind() >= vkParameters ? 1 : 0).toStdString());
  return names;
}

// The commands of a menu's items that show, with "-" for a disabled one.
inline std::vector<std::string> MenuItems(QMenu& menu) {
  std::vector<std::string> items;
  for (QAction* action : menu.actions())
    if (action->isVisible() && !action->isSeparator() && !action->menu())
      items.push_back((action->isEnabled() ? "" : "-") + CommandIdOf(action));
  return items;
}

// The submenu that holds the command.
inline QMenu* SubMenu(QMenu& menu, const char* id) {
  for (QAction* action : menu.actions())
    if (QMenu* sub = action->menu())
      for (QAction* item : sub->actions())
        if (CommandIdOf(item) == id) return sub;
  return nullptr;
}

struct BrowseFixture : ::testing::Test {
  test::TempFolder folder;
  void SetUp() override {
    test::EnsureApplication();
    ::mkdir((folder / "Formulas").c_str(), 0700);
    ::mkdir((folder / "Formulas/Docs").c_str(), 0700);
    ::mkdir((folder / "Formulas/docs").c_str(), 0700);
    ::mkdir((folder / "Formulas/Extra").c_str(), 0700);
    test::WriteFile(folder / "Formulas/Standard.zfm", Formulas);
    test::WriteFile(folder / "Formulas/Extra/More.zfm", Formulas);
    test::WriteFile(folder / "Formulas/README.ZFM", Formulas);
    test::WriteFile(folder / "Formulas/notes.txt", "not a document");
    ::mkdir((folder / "Parameters").c_str(), 0700);
    test::WriteFile(folder / "Parameters/set.zpr", Parameters);
    ConfigManager().Folder->SetFolder(fkFormula, folder / "Formulas");
    ConfigManager().Folder->SetFolder(fkParameter, folder / "Parameters");
    ConfigManager().Folder->SetFolder(fkGradient, folder / "Parameters");
  }
  // As the program does at its end: the preview threads of the closed forms finish before the
  // process's statics go.
  void TearDown() override { ShutDownPreviewThreads(nullptr); }
};
// Shows the window form at 800 x 600 as the active window, for what focus and keys do.
inline void ShowActive(TBrowseForm& form) {
  form.resize(800, 600);
  form.show();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
}
// Selects the list items of these names (file names or identifiers), the first one current.
inline void SelectItems(TBrowseForm& form, const std::vector<std::string>& names) {
  form.List()->clearSelection();
  for (int i = 0; i < form.List()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = form.List()->topLevelItem(i);
    const std::string name = item->text(form.ViewKind() >= vkParameters ? 1 : 0).toStdString();
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    if (!item->isSelected() && form.List()->selectedItems().isEmpty()) form.List()->setCurrentItem(item);
    item->setSelected(true);
  }
}
inline QTreeWidgetItem* TreeNode(TBrowseForm& form, const std::string& path) {
  std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* node) -> QTreeWidgetItem* {
    if (node->data(0, Qt::UserRole + 1).toString().toStdString() == path) return node;
    for (int i = 0; i < node->childCount(); ++i)
      if (QTreeWidgetItem* found = find(node->child(i))) return found;
    return nullptr;
  };
  return find(form.Tree()->topLevelItem(0));
}
// Qt's warnings while a test runs, such as an editor committed to a view that did not open it.
struct TWarnings {
  static inline std::vector<std::string> Texts;
  QtMessageHandler FOld;
  TWarnings() : FOld(qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) Texts.push_back(text.toStdString());
  })) {
    Texts.clear();
  }
  ~TWarnings() { qInstallMessageHandler(FOld); }
};

// Types a name into the open in-place editor and ends the edit with a key.
inline bool TypeIntoEditor(QWidget* view, const QString& text, int key) {
  QLineEdit* editor = nullptr;
  for (QLineEdit* edit : view->findChildren<QLineEdit*>())
    if (edit->isVisible()) editor = edit;
  if (!editor) return false;
  editor->setFocus();
  editor->selectAll();
  editor->insert(text);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(editor, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(editor, &release);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  return true;
}

}  // namespace zv::browsetest
