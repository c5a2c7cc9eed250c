// Shows every control of the control set, for screenshots of what a person sees: one column enabled,
// one disabled, one read-only (controls without a read-only state show enabled there).
//   zv_control_gallery [--dark] [--menu] [--rects FILE]
//   --dark   a dark palette instead of the style's light one
//   --menu   also opens the edit menu on the first edit
//   --rects  once shown, writes where each scrolling control ("scroller X Y W H") and each of its rows
//            ("row N X Y W H") lie in the window, in the screen's pixels, one line each
// Run with QT_SCALE_FACTOR=2 for double scale. The window is titled "Control Gallery".
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/controls/AdvBars.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/AdvContainers.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/AdvImageList.h"
#include "framework/controls/AdvMenu.h"
#include "framework/controls/AdvSplitter.h"
#include "framework/controls/AdvViews.h"
#include "framework/controls/ControlCommands.h"
#include "framework/controls/UiFormulaHighlighterQt.h"

namespace {

using namespace zv;

// Builds one window of three columns, all made by Column from the same sequence of controls but
// with a different state. The main function reads the options, sets style and palette before it
// creates a widget, then calls Column once per state. The image lists made on the way collect in a
// vector that main owns, because the controls are handed only plain pointers to them. Writing the
// rectangles and opening the menu are left to timers, so both run inside the event loop, after the
// window is shown.
enum class TState { Enabled, Disabled, ReadOnly };

// The two-colour constructor derives a full palette from button and window colour, and the calls
// below replace single roles. setColor without a group writes the active, inactive and disabled
// groups alike.
QPalette DarkPalette() {
  const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xE6, 0xE6, 0xE6), dim(0x80, 0x80, 0x80);
  QPalette palette(window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, dim);
  palette.setColor(QPalette::Link, QColor(0x5A, 0xA8, 0xF0));
  palette.setColor(QPalette::Highlight, QColor(0x2A, 0x72, 0xC8));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // The disabled overrides have to follow the calls without a group, which would otherwise
  // overwrite this grey with the normal text colour.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, dim);
  palette.setColor(QPalette::Disabled, QPalette::Base, window);
  // Disabled text is not etched, as in the desktops' dark themes.
  palette.setColor(QPalette::Disabled, QPalette::Light, window);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
  return palette;
}

// The adjacent literals join into one text. It holds a comment after a semicolon, a string carried
// over a line end by a backslash, a number with an exponent and, as two UTF-8 bytes, one character
// outside ASCII.
const char* const kFormula =
    "Spiral(XAXIS) {\n"
    "init:\n"
    "  z = #pixel ; start\n"
    "  s = \"a long \\\n"
    "title\"\n"
    "loop:\n"
    "  z = sqr(z) + @seed * 1.5e-3\n"
    "  if |z| > 4 \xC3\xA9\n"
    "}\n";

// ReadOnly leaves the control enabled here; Column sets it on the controls that have such a state.
// Disabling a container also disables the children inside it.
void Apply(QWidget* control, TState state) { control->setEnabled(state != TState::Disabled); }

// Returns a widget without a parent, which the caller has to put into a layout. It appends exactly
// one image list to images, and that list must stay alive as long as the column uses it.
QWidget* Column(TState state, std::vector<std::unique_ptr<TAdvImageList>>& images) {
  auto* column = new QWidget;
  auto* grid = new QGridLayout(column);
  grid->setVerticalSpacing(6);
  int row = 0;
  // Puts a name and a control in the same grid row, then moves on to the next. A height of 0
  // leaves the height to the layout. Only the control gets the state, so the names stay enabled in
  // the disabled column.
  auto add = [&](const QString& name, QWidget* control, int height = 0) {
    if (height > 0) control->setFixedHeight(height);
    Apply(control, state);
    grid->addWidget(new QLabel(name), row, 0, Qt::AlignTop);
    grid->addWidget(control, row++, 1);
  };
  const bool readOnly = state == TState::ReadOnly;

  auto* labels = new QWidget;
  auto* labelRow = new QHBoxLayout(labels);
  labelRow->setContentsMargins(0, 0, 0, 0);
  auto* label = new TAdvLabel("&Iterations:");
  auto* path = new TAdvLabel("/home/user/Fractals/Spirals/Deep zoom.zfr");
  path->SetClipStyle(csPathEllipsis);
  // The width is held between 60 and 150 pixels, too little for the whole path, so the ellipsis
  // style has something to cut.
  path->setMinimumWidth(60);
  path->setMaximumWidth(150);
  labelRow->addWidget(label);
  labelRow->addWidget(path, 1);
  add("TAdvLabel", labels);

  auto* edit = new TAdvEdit;
  edit->setText("250");
  edit->setReadOnly(readOnly);
  add("TAdvEdit", edit);

  auto* combo = new TAdvComboBox;
  combo->setEditable(true);
  combo->addItems({"Linear", "Square root", "Logarithm"});
  // lineEdit() is null for a box that is not editable, so this depends on setEditable(true) above.
  if (readOnly) combo->lineEdit()->setReadOnly(true);
  add("TAdvComboBox", combo);
  auto* list = new TAdvComboBox;
  list->addItems({"Smooth", "Banded"});
  add("(list)", list);

  auto* buttons = new QWidget;
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addWidget(new TAdvButton("&Apply"));
  auto* check = new TAdvCheckBox("&Smooth");
  check->setChecked(true);
  buttonRow->addWidget(check);
  auto* radio = new TAdvRadioButton("&Fast");
  // Radio buttons exclude each other only under the same parent. Each column has its own buttons
  // widget, so all three columns can show theirs checked.
  radio->setChecked(true);
  buttonRow->addWidget(radio);
  add("Buttons", buttons);

  auto* memo = new TAdvMemo;
  memo->setPlainText(kFormula);
  memo->setReadOnly(readOnly);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  new TFormulaSyntaxHighlighter(memo);
  add("TAdvMemo", memo, 150);

  auto* listBox = new TAdvListBox;
  listBox->addItems({"Mandelbrot", "Julia", "Newton"});
  // Rows count from 0, so this selects "Julia".
  listBox->setCurrentRow(1);
  add("TAdvListBox", listBox, 64);

  auto* checks = new TAdvCheckListBox;
  checks->AddItem("Anti-aliasing", true);
  checks->AddItem("Symmetry");
  add("TAdvCheckListBox", checks, 48);

  auto* boxes = new QWidget;
  auto* boxRow = new QHBoxLayout(boxes);
  boxRow->setContentsMargins(0, 0, 0, 0);
  auto* colour = new TAdvColorBox;
  colour->SetColor(Qt::red);
  colour->SetOpacity(128);
  colour->SetCheckerSize(8);
  colour->setFixedSize(48, 24);
  auto* dual = new TAdvColorBox;
  dual->SetColor(QColor(0x20, 0x60, 0xE0));
  dual->SetOpacity(96);
  dual->SetDualView(true);
  dual->SetCheckerSize(6);
  dual->setFixedSize(80, 24);
  boxRow->addWidget(colour);
  boxRow->addWidget(dual);
  boxRow->addStretch();
  add("TAdvColorBox", boxes);

  auto* bevels = new QWidget;
  auto* bevelRow = new QHBoxLayout(bevels);
  bevelRow->setContentsMargins(0, 0, 0, 0);
  // These three vary the shape and keep the default style; the fourth bevel below does the
  // reverse.
  for (const auto shape : {bsBox, bsFrame, bsTopLine}) {
    auto* bevel = new TAdvBevel;
    bevel->SetShape(shape);
    bevel->setFixedSize(40, 20);
    bevelRow->addWidget(bevel);
  }
  auto* raised = new TAdvBevel;
  raised->SetStyle(bsRaised);
  raised->setFixedSize(40, 20);
  bevelRow->addWidget(raised);
  bevelRow->addStretch();
  add("TAdvBevel", bevels);

  auto* panel = new TAdvPanel;
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Raised);
  auto* inPanel = new QHBoxLayout(panel);
  inPanel->addWidget(new TAdvLabel("A panel"));
  add("TAdvPanel", panel);

  auto* groupBox = new TAdvGroupBox("Group");
  auto* inGroup = new QHBoxLayout(groupBox);
  inGroup->addWidget(new TAdvCheckBox("Inside"));
  add("TAdvGroupBox", groupBox);

  auto* pages = new TAdvPageControl;
  // The layout is created with page as its parent, so page owns it and no pointer to it is kept.
  auto* page = new QWidget;
  (new QHBoxLayout(page))->addWidget(new TAdvLabel("First page"));
  // The first tab added becomes the current one, so its label is what shows; the second page stays
  // empty.
  pages->addTab(page, "&Formula");
  pages->addTab(new QWidget, "&Colouring");
  add("TAdvPageControl", pages, 64);

  auto* tree = new TAdvTreeView;
  tree->setHeaderHidden(true);
  auto* root = new QTreeWidgetItem(tree, QStringList{"Layers"});
  new QTreeWidgetItem(root, QStringList{"Background"});
  new QTreeWidgetItem(root, QStringList{"Spiral"});
  // expandAll works on the items present at the time, so it comes after the children are added.
  // child(1) below is "Spiral".
  tree->expandAll();
  tree->setCurrentItem(root->child(1));
  add("TAdvTreeView", tree, 70);

  // A view does not take ownership of its model, so the column is made the parent and deletes it.
  auto* model = new QStandardItemModel(0, 2, column);
  model->setHorizontalHeaderLabels({"Pattern", "Description"});
  images.push_back(TAdvImageList::CreateFromResource(16, 16, "ADVCTRLS_MENU"));
  // The reference stays valid when later columns append to the vector: growth moves the
  // unique_ptr, not the list it points to.
  const TAdvImageList& glyphs = *images.back();
  for (const auto& [pattern, description] :
       std::vector<std::pair<const char*, const char*>>{{"if", "if statement"}, {"lw", "while loop"}, {"p", "param block"}}) {
    // The column has no parent yet, so its palette is the application's. A dark palette must
    // therefore be set before Column runs.
    auto* first = new QStandardItem(glyphs.Icon(2, column->palette()), pattern);
    // Only the "lw" row carries overlay data; the other two leave the role unset.
    if (std::strcmp(pattern, "lw") == 0) first->setData(0, TAdvListView::OverlayRole);
    model->appendRow({first, new QStandardItem(description)});
  }
  auto* listView = new TAdvListView;
  listView->setModel(model);
  listView->SetOverlayImages(&glyphs, {1});
  listView->SetSortColumn(0, sdAscending);
  // The patterns were added in ascending order, if, lw, p, so row 1 is "lw": the current row is
  // also the one with the overlay.
  listView->setCurrentIndex(model->index(1, 0));
  add("TAdvListView", listView, 90);

  auto* rich = new TAdvRichEdit;
  rich->setPlainText("Compiled with 1 warning.");
  rich->SetGutter(16);
  rich->setReadOnly(readOnly);
  add("TAdvRichEdit", rich, 40);

  auto* status = new TAdvStatusBar;
  status->AddPanel(80, "Ready");
  status->AddPanel(60, "42%");
  // A size grip resizes the whole window, which makes no sense for a bar in the middle of a grid.
  status->setSizeGripEnabled(false);
  add("TAdvStatusBar", status);

  auto* group = new TAdvGroup;
  for (int i = 0; i < 4; ++i) {
    // The edits are children of the viewport, placed by hand without a layout. Their tops are 4,
    // 30, 56 and 82, so the last ends at 104, well past the group's height of 60, and there is
    // something to scroll.
    auto* member = new TAdvEdit(group->viewport());
    member->setText(QString("Parameter %1").arg(i + 1));
    member->setGeometry(4, 4 + 26 * i, 120, 22);
  }
  group->SetScrollMargin(4);
  add("TAdvGroup", group, 60);

  auto* display = new TAdvScrollDisplay;
  display->SetBorderStyle(bsSingle);
  display->SetDisplayRect(QRect(30, 8, 90, 40));
  add("TAdvScrollDisplay", display, 60);

  auto* splitter = new TAdvSplitter;
  splitter->SetBeveled(true);
  splitter->addWidget(new TAdvLabel("Left pane"));
  splitter->addWidget(new TAdvLabel("Right pane"));
  add("TAdvSplitter", splitter);

  // A tool bar of speed buttons: plain, latched down in a group, and one with a menu beside its click.
  auto* toolBar = new TAdvToolBar;
  auto* tools = new QHBoxLayout(toolBar);
  tools->setContentsMargins(4, 1, 4, 1);
  tools->setSpacing(1);
  // The tool bar owns the menu; the button below gets only a pointer to it.
  auto* menu = new QMenu(toolBar);
  menu->addAction("Zoom in");
  for (int i = 0; i < 4; ++i) {
    auto* button = new TAdvSpeedButton;
    button->setFixedSize(24, 24);
    // Column appends only one list, so back() is still the one made for the list view.
    button->SetImages(images.back().get());
    button->SetImageIndex(i);
    // Buttons 1 and 2 share group 1, with button 1 down at the start; buttons 0 and 3 have group
    // index 0.
    button->SetGroupIndex(i == 1 || i == 2 ? 1 : 0);
    if (i == 1) button->SetDown(true);
    if (i == 3) {
      // The handler does nothing, but gives the button a click of its own next to the menu.
      button->OnClick = [] {};
      button->SetMenu(menu);
    }
    tools->addWidget(button);
  }
  tools->addStretch();
  add("TAdvToolBar", toolBar);

  auto* scroller = new TAdvScrollingWinControl;
  for (int i = 0; i < 3; ++i) {
    // As wide as its text: a row never needs the horizontal bar, which would cover the second row
    // wherever the column is narrow (at double scale the window is narrower in logical pixels).
    auto* member = new TAdvLabel(QString("Scrolled %1").arg(i + 1), scroller->Contents());
    // Tops are 4, 28 and 52, so the last row ends at 72, beyond the height of 50. The rows must
    // stay direct children of Contents(), since main looks for them only there when it writes the
    // rectangles.
    member->move(4, 4 + 24 * i);
    member->resize(member->sizeHint().width(), 20);
  }
  scroller->VertScrollBar().SetMargin(4);
  add("TAdvScrollingWinControl", scroller, 50);

  // By now row is one past the last used row. This empty row takes the spare height, so the
  // controls stay together at the top.
  grid->setRowStretch(row, 1);
  return column;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  RegisterControlCommands();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  bool menu = false;
  const char* rectsFile = nullptr;
  // Unknown arguments are ignored, and so is --rects as the last argument. The ++i skips the file
  // name, so it is not read as an option itself.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dark") == 0) QApplication::setPalette(DarkPalette());
    if (std::strcmp(argv[i], "--menu") == 0) menu = true;
    if (std::strcmp(argv[i], "--rects") == 0 && i + 1 < argc) rectsFile = argv[++i];
  }
  // Declared before window and so destroyed after it: the controls are gone before the image lists
  // they were given.
  std::vector<std::unique_ptr<TAdvImageList>> images;
  QWidget window;
  window.setWindowTitle("Control Gallery");
  auto* columns = new QHBoxLayout(&window);
  TAdvEdit* firstEdit = nullptr;
  // The titles differ in length, but pair deduces const char* for them, so the three pairs have
  // one type, as the braced list requires.
  for (const auto& [state, title] : {std::pair{TState::Enabled, "Enabled"}, std::pair{TState::Disabled, "Disabled"},
                                     std::pair{TState::ReadOnly, "Read-only"}}) {
    auto* box = new QVBoxLayout;
    auto* heading = new QLabel(QString("<b>%1</b>").arg(title));
    box->addWidget(heading);
    QWidget* column = Column(state, images);
    box->addWidget(column);
    columns->addLayout(box);
    // Set on the first pass only, so it lies in the enabled column. findChild prefers the nearest
    // match, which is the edit with "250" and not one nested in the TAdvGroup.
    if (!firstEdit) firstEdit = column->findChild<TAdvEdit*>();
  }
  window.show();
  if (rectsFile) {
    // A zero delay runs this once the event loop starts. rectsFile points into argv, which lasts
    // as long as the program. If the file can't be opened, nothing is written.
    QTimer::singleShot(0, &window, [&window, rectsFile] {
      std::FILE* file = std::fopen(rectsFile, "w");
      if (!file) return;
      const double scale = window.devicePixelRatioF();
      const auto write = [&](const std::string& what, const QWidget* widget) {
        // Positions are relative to the window in logical pixels, and are scaled when printed: at
        // a ratio of 2, x 10 becomes 20.
        const QRect r(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        std::fprintf(file, "%s %d %d %d %d\n", what.c_str(), qRound(r.x() * scale), qRound(r.y() * scale),
                     qRound(r.width() * scale), qRound(r.height() * scale));
      };
      for (const auto* scroller : window.findChildren<TAdvScrollingWinControl*>()) {
        write("scroller", scroller);
        // Numbering starts again at 1 for each scroller. Three columns with three rows each give
        // 12 lines, including rows that are scrolled out of view.
        int n = 0;
        for (const auto* row : scroller->Contents()->findChildren<TAdvLabel*>(Qt::FindDirectChildrenOnly))
          write("row " + std::to_string(++n), row);
      }
      std::fclose(file);
    });
  }
  if (menu && firstEdit) {
    QTimer::singleShot(300, firstEdit, [firstEdit] {
      firstEdit->setFocus();
      // Selects two characters from position 0, the "25" of "250", so the menu opens on an edit
      // with focus and a selection.
      firstEdit->setSelection(0, 2);
      EditPopupMenuHandler().Popup(firstEdit, firstEdit->mapToGlobal(QPoint(4, 4)));
    });
  }
  return QApplication::exec();
}
