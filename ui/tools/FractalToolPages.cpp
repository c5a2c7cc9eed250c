/*
 * Fills the three pages of the fractal tool, for image size, history and comments, and carries the
 * user's edits back to the document. Each page asks the shared form for the current document. Its
 * Fill method copies the document into the controls, or empties and disables them when there is
 * none. On the image page an edit is parsed and range-checked by the free functions at the top,
 * written to the document, and followed by a form refresh. While the form reports that it is
 * filling, the image edits and the comments handler do nothing, so showing a value does not write
 * it back.
 */
#include "ui/tools/FractalToolPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/InteractiveFractal.h"
#include "foundation/GenUtils.h"
#include "foundation/Serializers.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/AdvCtrls.h"
#include "framework/controls/Commands.h"
#include "framework/controls/QtStrings.h"
#include "foundation/CommonUtils.h"
#include "platform/DisplayText.h"
#include "ui/tools/FractalToolForm.h"

namespace zv {

// ---- image size arithmetic

namespace {

// Gives nothing for text that is not a number, and also for "inf" and "nan", which Qt's conversion
// accepts. Ranges are left to the callers, which each have their own.
std::optional<long double> ParseNumber(const std::string& text) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  bool ok = false;
  const double value = trimmed.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string FormatNumber(long double value) {
  // Up to four decimals, trailing zeros dropped, as a user types them.
  char text[64];
  std::snprintf(text, sizeof text, "%.4Lf", value);
  std::string result = text;
  while (!result.empty() && result.back() == '0') result.pop_back();
  // The point stops the loop above, so 300.0000 has become "300." here and loses only the point.
  // The zeros of the whole part are never reached.
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

}  // namespace

// Turns a side in pixels into the chosen unit: 640 pixels at 72 per inch give "8.8889" in inches
// and "22.5778" in centimetres. Without a positive resolution there is nothing to divide by, and
// the plain pixel count is returned whatever the unit.
std::string ImageSideText(int32_t pixels, int unit, long double resolution) {
  if (unit == puInch && resolution > 0) return FormatNumber(pixels / resolution);
  if (unit == puCm && resolution > 0) return FormatNumber(pixels * 2.54L / resolution);
  return std::to_string(pixels);
}

// The reverse of ImageSideText. Pixels must be a whole number, so "640.5" is refused in that unit,
// while inches and centimetres may have decimals. Any unit other than pixels and inches is taken
// as centimetres.
std::optional<int32_t> ImageSideFromText(const std::string& text, int unit, long double resolution, int32_t maximum) {
  long double pixels = 0;
  if (unit == puPixels) {
    bool ok = false;
    const qlonglong value = QString::fromStdString(text).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    pixels = static_cast<long double>(value);
  } else {
    const std::optional<long double> value = ParseNumber(text);
    if (!value) return std::nullopt;
    // Rounding undoes the four-decimal display: "8.8889" inches at 72 is 640.0008, which becomes
    // 640 again. It comes before the range test, so a value that rounds up to 1 is accepted.
    pixels = std::round(unit == puInch ? *value * resolution : *value * resolution / 2.54L);
  }
  // The test is done on the floating-point value because converting one that does not fit an
  // int32_t is undefined. Both ends, 1 and the maximum, are allowed.
  if (!(pixels >= 1 && pixels <= maximum)) return std::nullopt;
  return static_cast<int32_t>(pixels);
}

// Scales the other side by the same factor: going from 800 to 1024 wide takes a height of 600 to
// 600 * 1024 / 800 = 768. An old side of zero or less has no ratio to keep and gives nothing.
std::optional<int32_t> AspectKeptSide(int32_t side, int32_t oldSide, int32_t otherSide, int32_t otherMaximum) {
  if (oldSide <= 0) return std::nullopt;
  // The product is formed in 64 bits, as two large sides would overflow 32. The division drops the
  // fraction, so a very flat image could reach 0; the lower bound of 1 prevents that.
  const int64_t other = std::max<int64_t>(int64_t{otherSide} * side / oldSide, 1);
  // A result over the limit is refused, not cut down, since cutting it down would break the ratio.
  if (other > otherMaximum) return std::nullopt;
  return static_cast<int32_t>(other);
}

// The result is in pixels per inch, whichever unit was typed.
std::optional<long double> ResolutionFromText(const std::string& text, int unit) {
  std::optional<long double> value = ParseNumber(text);
  if (!value) return std::nullopt;
  if (unit == rpPerCm) *value *= 2.54L;
  // The limits apply after the conversion to inches: 100 per cm is 254 and passes, 4000 per cm is
  // 10160 and does not.
  if (!(*value >= 1 && *value <= 10000)) return std::nullopt;
  return value;
}

std::string ResolutionText(long double perInch, int unit) {
  return FormatNumber(unit == rpPerCm ? perInch / 2.54L : perInch);
}

// Each pixel counts two bytes per item plus five, and a megabyte is a million bytes. For 640 x 480
// and one item that is 307200 * 7 = 2150400 bytes, shown as "2.15 MB".
std::string ImageMemoryText(int32_t width, int32_t height, int32_t itemCount) {
  const int64_t bytes = int64_t{width} * height * (2 * int64_t{itemCount} + 5);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1000000.0);
  return text;
}

namespace {

// Copies the pixels into an image that owns its memory, so the source buffer may go away
// afterwards. The source must hold width * height values with no gap between rows; THistory pages
// check this before calling. The destination address is asked for row by row, as QImage decides
// its own row layout.
QImage PictureImage(const uint32_t* pixels, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    std::copy(pixels + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y + 1) * width,
              reinterpret_cast<uint32_t*>(image.scanLine(y)));
  return image;
}

}  // namespace

// ---- the image page

TFractalImagePage::TFractalImagePage(TFractalToolForm& form, QWidget* parent) : QWidget(parent), FForm(form) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 6, 6, 6);
  // A typed value applies once the input delay has passed after the last key, or at Enter; a value out
  // of range never applies, and Enter or leaving the box puts the last good one back.
  const auto editableBox = [this](const char* name, const QStringList& items, std::function<bool(const QString&)> valid,
                                   void (TFractalImagePage::*apply)()) {
    auto* box = new TAdvComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->addItems(items);
    box->SetDelay(ConfigManager().General->ToolInputDelay);
    // The validator is copied into the hook because the function's parameter is gone by the time
    // the user types. Both hooks are attached after the items are added, so filling the list
    // cannot run them.
    box->OnValidate = [box, valid](bool& isValid) { isValid = valid(box->currentText()); };
    box->OnInput = [this, apply] { (this->*apply)(); };
    return box;
  };
  // Makes a validator for one side. It looks up the unit and the document when it runs, not now:
  // FUnitBox is created only further down, and the meaning of the same text changes with the unit.
  const auto validSide = [this](bool isWidth) {
    return [this, isWidth](const QString& text) { return SideOf(text, isWidth).has_value(); };
  };
  FWidthBox = editableBox("WidthBox", {"320", "640", "800", "1024", "1280", "1600", "2048"}, validSide(true),
                          &TFractalImagePage::ApplyWidth);
  FHeightBox = editableBox("HeightBox", {"200", "240", "480", "600", "768", "1024", "1200", "2048"}, validSide(false),
                           &TFractalImagePage::ApplyHeight);
  FUnitBox = new QComboBox(this);
  FUnitBox->setObjectName(QStringLiteral("UnitBox"));
  FUnitBox->addItems({"pixels", "inch", "cm"});
  FAspectCheck = new QCheckBox(QStringLiteral("&Maintain aspect ratio"), this);
  FAspectCheck->setObjectName(QStringLiteral("AspectCheck"));
  FAspectCheck->setChecked(true);
  FResolutionBox = editableBox(
      "ResolutionBox", {"72", "150", "180", "300", "360", "600", "720"},
      [this](const QString& text) {
        return ResolutionFromText(text.toStdString(), FResolutionUnitBox->currentIndex()).has_value();
      },
      &TFractalImagePage::ApplyResolution);
  FResolutionUnitBox = new QComboBox(this);
  FResolutionUnitBox->setObjectName(QStringLiteral("ResolutionUnitBox"));
  FResolutionUnitBox->addItems({"pixels / inch", "pixels / cm"});
  FGammaBox = editableBox("GammaBox", {"1.0", "2.5"}, [](const QString& text) { return GammaOf(text).has_value(); },
                          &TFractalImagePage::ApplyGamma);
  FMemoryLabel = new QLabel(this);
  FMemoryLabel->setObjectName(QStringLiteral("MemoryLabel"));
  grid->addWidget(new QLabel(QStringLiteral("Width:"), this), 0, 0);
  grid->addWidget(FWidthBox, 0, 1);
  grid->addWidget(FUnitBox, 0, 2, 2, 1, Qt::AlignVCenter);
  grid->addWidget(new QLabel(QStringLiteral("Height:"), this), 1, 0);
  grid->addWidget(FHeightBox, 1, 1);
  grid->addWidget(FAspectCheck, 2, 0, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Resolution:"), this), 3, 0);
  grid->addWidget(FResolutionBox, 3, 1);
  grid->addWidget(FResolutionUnitBox, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("Gamma:"), this), 4, 0);
  grid->addWidget(FGammaBox, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("Memory allocated:"), this), 5, 0);
  grid->addWidget(FMemoryLabel, 5, 1, 1, 2);
  grid->setRowStretch(6, 1);
  // Changing a unit leaves the document as it is and only asks for its values to be shown again.
  // Both connections come after the items are added, because adding the first item moves the index
  // from -1 to 0 and would call Refresh during construction.
  connect(FUnitBox, &QComboBox::currentIndexChanged, this, [this] { FForm.Refresh(); });
  connect(FResolutionUnitBox, &QComboBox::currentIndexChanged, this, [this] { FForm.Refresh(); });
}

void TFractalImagePage::ReadSettings(TStructuredSerializer& reader) {
  // A stored index may lie outside the list. It is brought to the nearest entry, so 7 becomes 2
  // for the three pixel units and -1 becomes 0, where QComboBox would otherwise be left with no
  // choice.
  const auto clampedIndex = [](int32_t value, const QComboBox* box) { return std::clamp(value, 0, box->count() - 1); };
  FAspectCheck->setChecked(reader.SerializeIntegerValue("MaintainAspect", 1, 1) != 0);
  FUnitBox->setCurrentIndex(clampedIndex(reader.SerializeIntegerValue("PixelUnits", 0, 0), FUnitBox));
  FResolutionUnitBox->setCurrentIndex(clampedIndex(reader.SerializeIntegerValue("ResolutionUnits", 0, 0), FResolutionUnitBox));
}

void TFractalImagePage::WriteSettings(TStructuredSerializer& writer) const {
  // The names and the last arguments are the same as in ReadSettings and have to be changed in
  // both places together.
  writer.SerializeIntegerValue("MaintainAspect", FAspectCheck->isChecked() ? 1 : 0, 1);
  writer.SerializeIntegerValue("PixelUnits", FUnitBox->currentIndex(), 0);
  writer.SerializeIntegerValue("ResolutionUnits", FResolutionUnitBox->currentIndex(), 0);
}

// The document for an edit, or null while the form is filling. The Apply methods start from this,
// so text placed in a box by Fill is not taken for something the user entered.
TInteractiveFractal* TFractalImagePage::EditedDocument() const { return FForm.Filling() ? nullptr : FForm.Document(); }

void TFractalImagePage::Fill() {
  TInteractiveFractal* document = FForm.Document();
  for (QWidget* control : std::initializer_list<QWidget*>{FWidthBox, FHeightBox, FUnitBox, FAspectCheck, FResolutionBox,
                                                          FResolutionUnitBox, FGammaBox})
    control->setEnabled(document != nullptr);
  if (!document) {
    for (TAdvComboBox* box : {FWidthBox, FHeightBox, FResolutionBox, FGammaBox}) box->SetTextQuiet({});
    FMemoryLabel->clear();
    return;
  }
  // A box being typed in keeps its text while that text means the value shown ("1." is 1 inch): the
  // delayed input of its first keys would otherwise rewrite what the user is still typing.
  const auto show = [](TAdvComboBox* box, const std::string& text, bool same) {
    if (same && (box->hasFocus() || box->lineEdit()->hasFocus())) return;
    box->SetTextQuiet(QString::fromStdString(text));
  };
  const long double resolution = document->Resolution().GetValue();
  // An empty result from SideOf is unequal to any number. Text that cannot be read, or is out of
  // range, is therefore replaced even while its box has the focus.
  show(FWidthBox, ImageSideText(document->GetWidth(), FUnitBox->currentIndex(), resolution),
       SideOf(FWidthBox->currentText(), true) == document->GetWidth());
  show(FHeightBox, ImageSideText(document->GetHeight(), FUnitBox->currentIndex(), resolution),
       SideOf(FHeightBox->currentText(), false) == document->GetHeight());
  const std::optional<long double> typedResolution =
      ResolutionFromText(FResolutionBox->currentText().toStdString(), FResolutionUnitBox->currentIndex());
  // The two resolutions are compared as four-decimal text in pixels per inch, so "72" and "72.0"
  // count as the same and tiny floating-point differences do not matter.
  show(FResolutionBox, ResolutionText(resolution, FResolutionUnitBox->currentIndex()),
       typedResolution && ResolutionText(*typedResolution, rpPerInch) == ResolutionText(resolution, rpPerInch));
  // Gamma is compared by spelling, not by value: another way to write the same number is replaced
  // by the document's own text.
  show(FGammaBox, document->Gamma().GetText(), FGammaBox->currentText().trimmed().toStdString() == document->Gamma().GetText());
  FMemoryLabel->setText(QString::fromStdString(
      ImageMemoryText(document->GetWidth(), document->GetHeight(), document->GetFlatList().Count())));
}

// The one place where typed text becomes a width or height, shared by the validators, Fill and
// ApplySide so that they agree on what is acceptable. It needs a document even for pixels, because
// the resolution comes from there. The limits are read from the configuration at each call.
std::optional<int32_t> TFractalImagePage::SideOf(const QString& text, bool isWidth) const {
  TInteractiveFractal* document = FForm.Document();
  if (!document) return std::nullopt;
  const TFractalConfiguration& config = *ConfigManager().Fractal;
  return ImageSideFromText(text.toStdString(), FUnitBox->currentIndex(), document->Resolution().GetValue(),
                           isWidth ? config.MaxWidth : config.MaxHeight);
}

// Accepts 0.1 to 10, both ends included. Callers only ask whether there is a value; the document
// is given the text itself.
std::optional<long double> TFractalImagePage::GammaOf(const QString& text) {
  const std::optional<long double> gamma = ParseNumber(text.trimmed().toStdString());
  if (!gamma || *gamma < 0.1L || *gamma > 10) return std::nullopt;
  return gamma;
}

void TFractalImagePage::SetInputDelay(int delay) {
  for (TAdvComboBox* box : {FWidthBox, FHeightBox, FResolutionBox, FGammaBox}) box->SetDelay(delay);
}

void TFractalImagePage::ApplyWidth() { ApplySide(true); }
void TFractalImagePage::ApplyHeight() { ApplySide(false); }

// Applies a typed width or height, with the other side following if the aspect ratio is kept. With
// the box checked, typing 1024 over a width of 800 turns 800 x 600 into 1024 x 768.
void TFractalImagePage::ApplySide(bool isWidth) {
  TInteractiveFractal* document = EditedDocument();
  if (!document) return;
  const TFractalConfiguration& config = *ConfigManager().Fractal;
  const int32_t oldSide = isWidth ? document->GetWidth() : document->GetHeight();
  const int32_t otherSide = isWidth ? document->GetHeight() : document->GetWidth();
  const std::optional<int32_t> side = SideOf((isWidth ? FWidthBox : FHeightBox)->currentText(), isWidth);
  // An unchanged side is skipped. The box can fire its input with the text it already showed, and
  // that must not resize the image.
  if (side && *side != oldSide) {
    // Starts with the present other side, so without the aspect check the change always goes
    // through. With it, an empty result from AspectKeptSide cancels the whole change and neither
    // side is altered.
    std::optional<int32_t> other = otherSide;
    if (FAspectCheck->isChecked())
      other = AspectKeptSide(*side, oldSide, otherSide, isWidth ? config.MaxHeight : config.MaxWidth);
    if (other) document->SetImageSize(isWidth ? *side : *other, isWidth ? *other : *side);
  }
  // Done even when nothing was applied, so that a refused entry can give way to the document's
  // value.
  FForm.Refresh();
}

void TFractalImagePage::ApplyResolution() {
  TInteractiveFractal* document = EditedDocument();
  if (!document) return;
  const std::optional<long double> perInch =
      ResolutionFromText(FResolutionBox->currentText().toStdString(), FResolutionUnitBox->currentIndex());
  // Compared at the precision the user sees, so entering the shown pixels-per-inch value again
  // adds no history step.
  if (perInch && ResolutionText(*perInch, rpPerInch) != ResolutionText(document->Resolution().GetValue(), rpPerInch))
    // The document hears nothing from its own values: the step is asked for, or an undo would take the
    // value back with the step before it and a redo would lose it.
    InsideFractalUpdate(*document, {}, [&] {
      document->Resolution().SetValue(*perInch);
      document->Changed(clNewStep, "Resolution");
    });
  FForm.Refresh();
}

void TFractalImagePage::ApplyGamma() {
  TInteractiveFractal* document = EditedDocument();
  if (!document) return;
  const std::string text = FGammaBox->currentText().trimmed().toStdString();
  // The text must pass both this page's range and the document's own check. It is handed over as
  // text, so the document receives what was typed and not a number formatted anew.
  if (GammaOf(FGammaBox->currentText()) && text != document->Gamma().GetText() && document->Gamma().IsValidText(text))
    InsideFractalUpdate(*document, {}, [&] {
      document->Gamma().SetText(text);
      document->Changed(clNewStep, "Gamma");
    });
  FForm.Refresh();
}

// ---- the history page

namespace {

// Where a history row stands: before the current state, the current one, or after it (redoable).
constexpr int HistoryPlaceRole = Qt::UserRole + 1;
constexpr int hpBefore = 0, hpCurrent = 1, hpAfter = 2;

// A row: the thumbnail framed in the thumbnail column from x 13, the current state's marker left of it,
// the caption after the column, and a dotted line below. States before the current one in the window's
// colours, the current one in the selection's, the redoable ones on the button face.
class THistoryRowDelegate final : public QStyledItemDelegate {
public:
  THistoryRowDelegate(const TFractalHistoryPage& page, QObject* parent) : QStyledItemDelegate(parent), FPage(page) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const QPalette& palette = option.palette;
    const int place = index.data(HistoryPlaceRole).toInt();
    // The painter is shared by all rows, so the pen, brush, font and render hint changed below are
    // put back at the end.
    painter->save();
    painter->fillRect(r, place == hpCurrent ? palette.highlight() : place == hpAfter ? palette.button() : palette.base());
    const int column = FPage.ThumbnailWidth();
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    // Fill builds each icon from one pixmap, so the first size is the thumbnail's true size and it
    // is drawn unscaled. A state without a picture has an empty icon, and its row gets neither
    // picture nor frame.
    const QList<QSize> sizes = icon.availableSizes();
    if (!sizes.isEmpty()) {
      const QSize size = sizes.front();
      // Smaller thumbnails are centred in the common column: with a column of 100, one 60 wide
      // starts at 13 + (100 - 60) / 2 = 33 from the left edge.
      const QPoint at(r.left() + 13 + (column - size.width()) / 2, r.top() + (r.height() - size.height()) / 2);
      painter->drawPixmap(at, icon.pixmap(size));
      painter->setPen(palette.color(QPalette::Dark));
      painter->setBrush(Qt::NoBrush);
      // With a one-pixel pen, drawRect reaches one pixel beyond the rectangle's right and bottom.
      // Starting one pixel early and adding one to the size thus puts the line just outside the
      // picture on all four sides.
      painter->drawRect(QRect(at - QPoint(1, 1), size + QSize(1, 1)));
    }
    if (place == hpCurrent) {
      // The marker: a small arrow pointing at the current state's thumbnail.
      const int mid = r.top() + r.height() / 2;
      const QPolygon arrow({QPoint(r.left() + 3, mid - 4), QPoint(r.left() + 8, mid), QPoint(r.left() + 3, mid + 4)});
      painter->setRenderHint(QPainter::Antialiasing, false);
      painter->setPen(palette.color(QPalette::Dark));
      painter->setBrush(palette.color(QPalette::HighlightedText));
      painter->drawPolygon(arrow);
    }
    QFont font = option.font;
    font.setBold(place == hpCurrent);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    // Measured on a capital and a letter with a descender instead of the caption itself, so
    // captions keep the same height and position whatever letters they contain.
    const int textHeight = metrics.boundingRect(QStringLiteral("Pg")).height();
    const QRect text(r.left() + column + 21, r.top() + (r.height() - textHeight) / 2, r.width() - column - 21, textHeight);
    painter->setPen(palette.color(place == hpCurrent ? QPalette::HighlightedText : place == hpAfter ? QPalette::ButtonText
                                                                                                : QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(index.data().toString(), Qt::ElideRight,
                                                                                 text.width()));
    painter->setPen(QPen(palette.color(QPalette::Dark), 1, Qt::DotLine));
    // The bottom line still belongs to this row, so the background of the next one does not cover
    // it.
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QFont font = option.font;
    // Measured in bold for every row, since any of them can become the current one and its caption
    // must still fit. The 21 pixels before the text are the same as in paint and have to stay
    // equal to it.
    font.setBold(true);
    const int textWidth = QFontMetrics(font).horizontalAdvance(index.data().toString());
    // The height comes from the size hint that Fill stores in the item; the width stored there is
    // 0 and is not used.
    return {FPage.ThumbnailWidth() + 21 + textWidth + 4, index.data(Qt::SizeHintRole).toSize().height()};
  }

private:
  // Read at each paint and measurement for the column width, which Fill may have changed since the
  // last one.
  const TFractalHistoryPage& FPage;
};

}  // namespace

TFractalHistoryPage::TFractalHistoryPage(TFractalToolForm& form, TCommandSet& commands, QWidget* parent)
    : QWidget(parent), FForm(form) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  FHistoryList = new QListWidget(this);
  FHistoryList->setObjectName(QStringLiteral("HistoryList"));
  FHistoryList->setContextMenuPolicy(Qt::CustomContextMenu);
  // A click goes to a state; the current one is the list's highlight, not a selection.
  FHistoryList->setSelectionMode(QAbstractItemView::NoSelection);
  FHistoryList->setItemDelegate(new THistoryRowDelegate(*this, FHistoryList));
  column->addWidget(FHistoryList);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("HistoryMenu"));
  // The actions are enabled or disabled by this page only when the menu opens, so each handler
  // checks again that there is a document and a step to take.
  QAction* undo = commands.Add("FractalProperties.HistoryUndo", [this] {
    if (TInteractiveFractal* document = FForm.Document(); document && document->CanUndo()) document->Undo();
  });
  QAction* redo = commands.Add("FractalProperties.HistoryRedo", [this] {
    if (TInteractiveFractal* document = FForm.Document(); document && document->CanRedo()) document->Redo();
  });
  QAction* clear = commands.Add("FractalProperties.ClearHistory", [this] {
    if (TInteractiveFractal* document = FForm.Document()) document->ClearHistory();
    FForm.Refresh();
  });
  menu->addActions({undo, redo});
  menu->addSeparator();
  menu->addAction(clear);
  connect(FHistoryList, &QWidget::customContextMenuRequested, this, [this, menu, undo, redo, clear](const QPoint& point) {
    TInteractiveFractal* document = FForm.Document();
    undo->setEnabled(document && document->CanUndo());
    redo->setEnabled(document && document->CanRedo());
    // Clearing is offered from two states on; with a single one there is nothing besides it to
    // remove.
    clear->setEnabled(document && document->GetHistoryCount() > 1);
    // The point arrives in the coordinates of the list's viewport, as in every Qt scroll area, not
    // in those of the list itself.
    menu->popup(FHistoryList->viewport()->mapToGlobal(point));
  });
  connect(FHistoryList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    TInteractiveFractal* document = FForm.Document();
    const int row = FHistoryList->row(item);
    // Row numbers are the same as history positions. The range is tested because the history may
    // have changed since the list was filled, and a click on the current state does nothing.
    if (document && row >= 0 && row < document->GetHistoryCount() && row != document->GetHistoryIndex())
      document->GoToHistoryState(row);
  });
}

// Brings the list in line with the history, one row per state in the same order. The delegate
// draws from what is stored here: caption, place, icon and height in the items, and the column
// width in FThumbnailWidth.
void TFractalHistoryPage::Fill() {
  TInteractiveFractal* document = FForm.Document();
  FHistoryList->setEnabled(document != nullptr);
  if (!document) {
    FHistoryList->clear();
    return;
  }
  THistoryList& history = document->GetHistory();
  const int count = history.Count();
  // With an empty history no row may count as current, and -1 matches none.
  const int current = count > 0 ? history.Current() : -1;
  std::vector<uint32_t> live;
  int32_t liveWidth = 0, liveHeight = 0;
  // The current state is shown with the live preview, where there is one, so its row follows the
  // image as it is now and not as it was stored.
  if (TUpdateManager* updates = document->GetUpdateManager()) {
    std::vector<TPackedColor> pixels;
    updates->CopyPreviewTo(pixels, liveWidth, liveHeight);
    live.assign(pixels.begin(), pixels.end());
  }
  // The column takes the largest width and the largest height separately, over the preview and all
  // stored pictures: 100 x 75 and 120 x 60 give 120 x 75.
  int thumbWidth = liveWidth, thumbHeight = liveHeight;
  for (int i = 0; i < count; ++i)
    if (const THistoryDataList* data = history.Items(i).Data.get()) {
      thumbWidth = std::max(thumbWidth, data->Picture.Width);
      thumbHeight = std::max(thumbHeight, data->Picture.Height);
    }
  FThumbnailWidth = thumbWidth;
  FHistoryList->setIconSize(QSize(std::max(thumbWidth, 1), std::max(thumbHeight, 1)));
  // Rows are made anew only when their number changes. Otherwise the existing items are updated in
  // place, which keeps the scroll position during frequent refreshes.
  const bool rebuilt = FHistoryList->count() != count;
  if (rebuilt) {
    FHistoryList->clear();
    for (int i = 0; i < count; ++i) FHistoryList->addItem(QString());
  }
  for (int i = 0; i < count; ++i) {
    QListWidgetItem* item = FHistoryList->item(i);
    item->setText(QString::fromStdString(history.Items(i).Caption));
    QFont font = FHistoryList->font();
    font.setBold(i == current);
    item->setFont(font);
    item->setData(HistoryPlaceRole, i < current ? hpBefore : i == current ? hpCurrent : hpAfter);
    // Leaves five pixels around the tallest thumbnail for the frame and the dotted line. Without
    // any thumbnails, 23 is the height of a row.
    item->setSizeHint(QSize(0, std::max(thumbHeight + 5, 23)));
    QImage image;
    const THistoryDataList* data = history.Items(i).Data.get();
    // The live preview comes first for the current row. Otherwise the stored picture is used, but
    // only if its buffer holds at least width * height pixels, because PictureImage reads that
    // many without checking.
    if (i == current && !live.empty() && liveWidth > 0 && liveHeight > 0)
      image = PictureImage(live.data(), liveWidth, liveHeight);
    else if (data && data->Picture.Width > 0 && data->Picture.Height > 0 &&
             data->Picture.Pixels.size() >= static_cast<size_t>(data->Picture.Width) * data->Picture.Height)
      image = PictureImage(data->Picture.Pixels.data(), data->Picture.Width, data->Picture.Height);
    item->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  }
  // Scrolls only after a rebuild; doing it each time would pull the list away from where the user
  // has scrolled.
  if (rebuilt && current >= 0) FHistoryList->scrollToItem(FHistoryList->item(current), QAbstractItemView::PositionAtCenter);
  // The column width is not item data, so a change of it alone would not make the list repaint.
  FHistoryList->viewport()->update();
}

// ---- the comments page

TFractalCommentsPage::TFractalCommentsPage(TFractalToolForm& form, QWidget* parent) : QWidget(parent), FForm(form) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  auto* splitter = FSplitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("CommentsSplitter"));
  auto* creditsPanel = new QWidget(splitter);
  auto* creditsColumn = new QVBoxLayout(creditsPanel);
  creditsColumn->setContentsMargins(0, 0, 0, 0);
  FCredits = new QTreeWidget(creditsPanel);
  FCredits->setObjectName(QStringLiteral("CreditsList"));
  FCredits->setRootIsDecorated(false);
  FCredits->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date")});
  creditsColumn->addWidget(FCredits);
  FResetCredits = new QPushButton(QStringLiteral("Reset Credits"), creditsPanel);
  FResetCredits->setObjectName(QStringLiteral("ResetCreditsButton"));
  creditsColumn->addWidget(FResetCredits, 0, Qt::AlignRight);
  auto* commentsPanel = new QWidget(splitter);
  auto* commentsColumn = new QVBoxLayout(commentsPanel);
  commentsColumn->setContentsMargins(0, 0, 0, 0);
  FComments = new QPlainTextEdit(commentsPanel);
  FComments->setObjectName(QStringLiteral("CommentsMemo"));
  // What the user types is the document's at once, not only when the memo is left: another window
  // made active first would take the memo with it.
  connect(FComments, &QPlainTextEdit::textChanged, this, [this] {
    // Fill sets the memo's text too, which raises the same signal, and that must not be stored as
    // an edit.
    if (!FForm.Filling()) ApplyComments();
  });
  commentsColumn->addWidget(FComments);
  auto* row = new QHBoxLayout;
  FInsertCopyright = new QPushButton(QStringLiteral("Insert Copyright"), commentsPanel);
  FInsertCopyright->setObjectName(QStringLiteral("InsertCopyrightButton"));
  FResetComments = new QPushButton(QStringLiteral("Reset Comments"), commentsPanel);
  FResetComments->setObjectName(QStringLiteral("ResetCommentsButton"));
  row->addWidget(FInsertCopyright);
  row->addStretch(1);
  row->addWidget(FResetComments);
  commentsColumn->addLayout(row);
  splitter->addWidget(creditsPanel);
  splitter->addWidget(commentsPanel);
  // The credits keep their height when the window changes size; neither side folds away.
  splitter->setChildrenCollapsible(false);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  // The limits and the stored height are the credits list's; its panel adds the Reset Credits button.
  FCreditsPanel = creditsPanel;
  // The credits list may shrink to 55 scaled pixels. The button and the gap above it are added
  // because the limit is set on the whole panel.
  creditsPanel->setMinimumHeight(ScaleForDpi(55) + CreditsButtonRoom());
  commentsPanel->setMinimumHeight(ScaleForDpi(90));
  // The height used until ReadSettings supplies another.
  FCreditsHeight = ScaleForDpi(79);
  // The splitter's own size events show when there is room to place the handle; see eventFilter.
  splitter->installEventFilter(this);
  // Keeps the height the user drags to, which WriteSettings then saves.
  connect(splitter, &QSplitter::splitterMoved, this, [this] { FCreditsHeight = FCredits->height(); });
  column->addWidget(splitter);
  connect(FResetCredits, &QPushButton::clicked, this, [this] {
    TInteractiveFractal* document = FForm.Document();
    if (!document) return;
    const char* question =
        "You are about to clear the credits list.\r\rIf you are modifying a fractal created by someone else, \ryou "
        "should not clear the list, because you should give \rproper credit to the other authors. Only clear the list "
        "\rif you created the fractal from scratch yourself.\r\rDo you still want to clear the credits list?";
    // Anything but an explicit Yes, closing the dialog included, leaves the credits alone.
    if (AdvMessageDlg(question, mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0) != mrYes) return;
    document->ResetCredits();
    FForm.Refresh();
  });
  connect(FInsertCopyright, &QPushButton::clicked, this, [this] {
    if (!FForm.Document()) return;
    // The notice goes in at the cursor and replaces any selection. The memo's change signal then
    // passes the new text to the document, so no separate store is needed.
    FComments->insertPlainText(ToQString(DisplayTextToUtf8(ConfigManager().Fractal->GetCopyrightNotice())));
  });
  connect(FResetComments, &QPushButton::clicked, this, [this] {
    if (TInteractiveFractal* document = FForm.Document()) document->ResetComments();
    FForm.Refresh();
  });
}

void TFractalCommentsPage::ReadSettings(TStructuredSerializer& reader) {
  FCreditsHeight = reader.SerializeIntegerValue("CreditsHeight", FCreditsHeight, FCreditsHeight);
  // Allows one more placement, so the height just read takes effect even if the splitter was
  // placed before. If it is not visible yet, the call below does nothing and a later show or
  // resize event completes it.
  FSplitterPlaced = false;
  PlaceSplitter();
}

void TFractalCommentsPage::WriteSettings(TStructuredSerializer& writer) const {
  writer.SerializeIntegerValue("CreditsHeight", FCreditsHeight, ScaleForDpi(79));
}

// The part of the credits panel that is not the list: the button and the gap above it. It converts
// between the list's height, which is stored, and the panel's, which the splitter works with.
int TFractalCommentsPage::CreditsButtonRoom() const {
  return FResetCredits->sizeHint().height() + FCreditsPanel->layout()->spacing();
}

void TFractalCommentsPage::PlaceSplitter() {
  // A splitter not laid out yet has no room to divide: the height is placed when it gets some.
  const int total = FSplitter->height() - FSplitter->handleWidth() - CreditsButtonRoom();
  // Placement happens once. Later resizes leave the division to the splitter's stretch factors and
  // to the user.
  if (FSplitterPlaced || !FSplitter->isVisible() || total <= 0) return;
  FSplitterPlaced = true;
  // Leaves 70 for the comments if possible, but never less than 55 for the credits. Unscaled, with
  // a total of 300 a height of 79 stays and 250 becomes 230. With a total of 100 the upper limit
  // would be 30, so it is raised to 55, as std::clamp requires the lower bound not to exceed the
  // upper.
  const int credits = std::clamp(FCreditsHeight, ScaleForDpi(55), std::max(total - ScaleForDpi(70), ScaleForDpi(55)));
  // The button's room was taken off the total and is added back to the credits panel here. With
  // 300 and 79 the comments get the other 221.
  FSplitter->setSizes({credits + CreditsButtonRoom(), std::max(total - credits, 1)});
  FCreditsHeight = credits;
}

// The filter sees the event before the splitter has handled it, when its panels still have their
// old layout. The placement is therefore queued until control returns to the event loop. The event
// itself is passed on as usual.
bool TFractalCommentsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FSplitter && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    QMetaObject::invokeMethod(this, [this] { PlaceSplitter(); }, Qt::QueuedConnection);
  return QWidget::eventFilter(watched, event);
}

void TFractalCommentsPage::Fill() {
  TInteractiveFractal* document = FForm.Document();
  for (QWidget* control : std::initializer_list<QWidget*>{FCredits, FResetCredits, FComments, FInsertCopyright, FResetComments})
    control->setEnabled(document != nullptr);
  // The credits are listed anew at every fill, in the document's order.
  FCredits->clear();
  if (!document) {
    FComments->clear();
    return;
  }
  for (int i = 0; i < document->GetCreditCount(); ++i) {
    const TFractalCredit& credit = document->GetCredit(i);
    FCredits->addTopLevelItem(new QTreeWidgetItem(
        {QString::fromStdString(credit.Name), QString::fromStdString(FormatDateLong(credit.Date))}));
  }
  // Comments of older files or the default comments may hold a copyright sign of the settings' code page.
  const QString comments = ToQString(DisplayTextToUtf8(document->GetComments()));
  // Setting the text moves the cursor to the start and empties the memo's undo list, so it is done
  // only when the text differs. Otherwise a refresh during typing would throw the user out of
  // place.
  if (FComments->toPlainText() != comments) FComments->setPlainText(comments);
}

// Called at every change of the memo outside a fill. The text is passed as UTF-8, and text the
// document already holds is not set again.
void TFractalCommentsPage::ApplyComments() {
  TInteractiveFractal* document = FForm.Document();
  if (!document) return;
  const std::string text = FComments->toPlainText().toStdString();
  if (text != document->GetComments()) document->SetComments(text);
}

}  // namespace zv
