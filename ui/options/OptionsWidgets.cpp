#include "ui/options/OptionsWidgets.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <QTreeWidget>

#include "foundation/GenUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/controls/AdvColorBox.h"
#include "framework/controls/Commands.h"
#include "platform/DisplayText.h"
#include "ui/base/Hooks.h"

namespace zv {

QTreeWidget* NewReportList(const char* name, std::initializer_list<QString> columns) {
  auto* list = new QTreeWidget;
  list->setObjectName(QLatin1String(name));
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setHeaderLabels(QStringList(columns));
  list->header()->setStretchLastSection(true);
  list->header()->setSectionsMovable(false);
  return list;
}

namespace {

// Every column but the last as wide as its texts and a gap; the width they take.
int FitColumns(QTreeWidget* list) {
  const int gap = list->fontMetrics().horizontalAdvance(QLatin1Char('M'));
  int width = 0;
  for (int column = 0; column < list->columnCount() - 1; ++column) {
    list->resizeColumnToContents(column);
    list->setColumnWidth(column, list->columnWidth(column) + gap);
    width += list->columnWidth(column);
  }
  return width;
}

}  // namespace

void FitReportList(QTreeWidget* list, int rows, const QStringList& lastColumnTexts) {
  const int row = list->fontMetrics().height() + 6;
  list->setMinimumHeight(list->header()->sizeHint().height() + rows * row + 2 * list->frameWidth());
  const int gap = list->fontMetrics().horizontalAdvance(QLatin1Char('M'));
  int width = 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + FitColumns(list);
  // The last column is left to stretch over the room the others leave: a width set on it would stay
  // when the list is laid out narrower, and the list would scroll sideways. The list is made wide
  // enough for its texts (and those it may come to show), up to a limit for long folder names.
  const int last = list->columnCount() - 1;
  const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
  int lastWidth = std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(last), list->header()->sectionSizeHint(last));
  for (const QString& text : lastColumnTexts) lastWidth = std::max(lastWidth, list->fontMetrics().horizontalAdvance(text) + margin);
  width += std::min(lastWidth + gap, gap * 24);
  list->setMinimumWidth(width);
  // Texts filled in, typed or chosen later widen their columns as well.
  if (list->property("zvFitsColumns").toBool()) return;
  list->setProperty("zvFitsColumns", true);
  QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list, [list] { FitColumns(list); });
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [list] { FitColumns(list); });
}

QRadioButton* NewRadio(const QString& caption, const QString& name) {
  auto* radio = new QRadioButton(caption);
  radio->setObjectName(name);
  return radio;
}

QCheckBox* NewCheck(const QString& caption, const char* name) {
  auto* check = new QCheckBox(caption);
  check->setObjectName(QLatin1String(name));
  return check;
}

QLineEdit* NewNumberEdit(const char* name, int digits) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QLatin1String(name));
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(digits + 2, QLatin1Char('0'))) + 12);
  return edit;
}

QLineEdit* NewTextEdit(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QLatin1String(name));
  return edit;
}

QLabel* NewBuddyLabel(const QString& caption, QWidget* buddy) {
  auto* label = new QLabel(caption);
  label->setBuddy(buddy);
  return label;
}

namespace {

class TClickPresser : public QObject {
public:
  TClickPresser(QWidget* widget, QAbstractButton* button) : QObject(widget), FButton(button) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* release = static_cast<QMouseEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
    if (release->button() != Qt::LeftButton || !widget->rect().contains(release->position().toPoint())) return false;
    if (FButton && FButton->isEnabled()) FButton->click();
    return true;
  }

private:
  QPointer<QAbstractButton> FButton;
};

}  // namespace

void ClickPresses(QWidget* widget, QAbstractButton* button) {
  widget->installEventFilter(new TClickPresser(widget, button));
  widget->setCursor(Qt::PointingHandCursor);
}

TAdvColorBox* NewColorBox(const char* name, QObject* clickFilter) {
  auto* box = new TAdvColorBox;
  box->setObjectName(QLatin1String(name));
  const int height = QFontMetrics(box->font()).height() + 8;
  box->setFixedSize(height * 2, height);
  box->setCursor(Qt::PointingHandCursor);
  box->installEventFilter(clickFilter);
  return box;
}

namespace {

// A font panel's width for a text in a font, with room at its ends.
int FontPanelWidth(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text) + 24; }

}  // namespace

QLabel* NewFontPanel(const char* name, const QString& sample) {
  auto* panel = new QLabel(sample);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setAlignment(Qt::AlignCenter);
  panel->setMinimumWidth(FontPanelWidth(panel->font(), QStringLiteral("Courier New, 10 pt")));
  return panel;
}

void ShowFont(QLabel* panel, const QFont& font, const QString& sample) {
  panel->setFont(font);
  panel->setText(sample.isEmpty() ? QStringLiteral("%1, %2 pt").arg(font.family()).arg(font.pointSize()) : sample);
  panel->setToolTip(QStringLiteral("%1, %2 pt").arg(font.family()).arg(font.pointSize()));
  panel->setMinimumHeight(QFontMetrics(font).height() + 8);
  // As much room at the ends as the panel has for the application's font, whatever the font's size.
  panel->setMinimumWidth(std::max(FontPanelWidth(QApplication::font(), QStringLiteral("Courier New, 10 pt")),
                                  FontPanelWidth(font, panel->text())));
}

bool ChooseFont(QWidget* parent, QFont& font, bool monospacedOnly) {
  // A family that is not installed, or a face named otherwise than the dialog guesses ("Book" for
  // the regular one), would start the dialog at the first one it lists, and OK alone would take
  // that: it starts at the face shown.
  QFont start = font;
  const QFontInfo shown(font);
  start.setFamily(shown.family());
  start.setStyleName(shown.styleName());
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, start, parent, QStringLiteral("Font"),
                                            monospacedOnly ? QFontDialog::MonospacedFonts : QFontDialog::FontDialogOptions());
  if (!ok || FontToSettings(chosen) == FontToSettings(start)) return false;
  // The settings keep a family, a size and style bits, not the dialog's style name (which would also
  // override the bold and italic of the syntax highlighting): the font is shown as it is kept.
  font = FontFromSettings(FontToSettings(chosen), chosen);
  return true;
}

QString FolderCell(const std::string& folder) { return QString::fromStdString(AbbreviateFolder(folder)); }

void BrowseEntryInto(QWidget* parent, TFileTypeIndex fileKind, QLineEdit* fileEdit, QLineEdit* entryEdit) {
  std::string file = ExpandFolder(Text(fileEdit)), entry = Text(entryEdit);
  if (!OptionsBrowseForEntry(parent, fileKind, file, entry)) return;
  fileEdit->setText(FolderCell(file));
  entryEdit->setText(QString::fromStdString(entry));
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

std::string DisplayText(const std::string& stored) { return DisplayTextToUtf8(stored); }

QColor OptionsSelectSimpleColor(QWidget* parent, const QColor& color) {
  std::uint32_t value = static_cast<std::uint32_t>(color.red()) | static_cast<std::uint32_t>(color.green()) << 8 |
                        static_cast<std::uint32_t>(color.blue()) << 16;
  if (!Hooks().SelectSimpleColor(value, parent)) return color;
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>(value >> 8 & 0xFF), static_cast<int>(value >> 16 & 0xFF));
}

bool PickBoxColor(QWidget* parent, TAdvColorBox* box) {
  const QColor chosen = OptionsSelectSimpleColor(parent, box->Color());
  if (chosen == box->Color()) return false;
  box->SetColor(chosen);
  return true;
}

bool OptionsBrowseForEntry(QWidget*, TFileTypeIndex fileKind, std::string& fileName, std::string& entryName) {
  return Hooks().BrowseForEntry(fileKind, fileName, entryName, std::string(), std::string());
}

void OptionsClearPreviewCache() {
  if (Hooks().ClearPreviewCache.Installed()) Hooks().ClearPreviewCache();
}

void ShowOptionsError(const std::string& message) { AdvMessageDlg(ErrorBoxText(message), mtError, MsgDlgButtons({mbOK}), 0); }

}  // namespace zv
