// The editor's printing, with Qt Print Support: built into the print module that the program opens
// at the first Printer Setup or Print (EditPrintModule.h), and linked directly by the editor's tests.
// It needs nothing of the program but the editor window's inline members and Qt.
#include <QAbstractTextDocumentLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>

#include "ui/editor/EditForm.h"
#include "ui/editor/EditPrintModule.h"

namespace zv {

QPrinter& TEditForm::EditPrinter() {
  if (!FPrinter) {
    FPrinter = std::make_shared<QPrinter>();
    FPrinter->setPageMargins(QMarginsF(25, 25, 15, 25), QPageLayout::Millimeter);
  }
  return *FPrinter;
}

namespace {

// Header and footer: a line of their own font, 15 mm from the text.
constexpr double PrintBandMillimetres = 15;

QFont PrintBandFont(QPaintDevice* device) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(10);
  return QFont(font, device);
}

double BandHeight(QPaintDevice* device) {
  return QFontMetricsF(PrintBandFont(device)).height() + PrintBandMillimetres * device->logicalDpiY() / 25.4;
}

}  // namespace

std::unique_ptr<QTextDocument> TEditForm::PrintLayout(const QRectF& page, QPaintDevice* device) const {
  std::unique_ptr<QTextDocument> text(FEdit->document()->clone());
  text->documentLayout()->setPaintDevice(device);
  QFont font = FEdit->font();
  text->setDefaultFont(QFont(font, device));
  text->setDocumentMargin(0);
  const double band = BandHeight(device);
  text->setPageSize(QSizeF(page.width(), std::max(page.height() - 2 * band, 10.0)));
  return text;
}

void TEditForm::PaintPrintPage(QPainter& painter, QTextDocument& text, const QRectF& page, int index, int count) const {
  painter.save();
  QPaintDevice* device = painter.device();
  const QFont band = PrintBandFont(device);
  const double bandHeight = BandHeight(device);
  const double line = QFontMetricsF(band).height();
  painter.setFont(band);
  painter.setPen(Qt::black);
  // The header: the document's name and a rule under it; the footer: a rule and the page number.
  const QRectF header(page.left(), page.top(), page.width(), line);
  painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
  painter.drawLine(QPointF(page.left(), header.bottom() + 2), QPointF(page.right(), header.bottom() + 2));
  const QRectF footer(page.left(), page.bottom() - line, page.width(), line);
  painter.drawLine(QPointF(page.left(), footer.top() - 2), QPointF(page.right(), footer.top() - 2));
  painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Page %1 of %2").arg(index + 1).arg(count));
  // The page's part of the text.
  const double height = text.pageSize().height();
  painter.translate(page.left(), page.top() + bandHeight - index * height);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(0, index * height, page.width(), height);
  context.palette.setColor(QPalette::Text, Qt::black);
  painter.setClipRect(context.clip);
  text.documentLayout()->draw(&painter, context);
  painter.restore();
}

void TEditForm::Print(QPrinter& printer) {
  printer.setDocName(windowTitle());
  QPainter painter;
  if (!painter.begin(&printer)) throw Exception("The printer could not be started");
  const QRectF page = printer.pageLayout()
                          .paintRectPixels(printer.resolution())
                          .translated(-printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
  std::unique_ptr<QTextDocument> text = PrintLayout(page, &printer);
  const int count = std::max(text->pageCount(), 1);
  for (int i = 0; i < count; ++i) {
    if (i > 0) printer.newPage();
    PaintPrintPage(painter, *text, page, i, count);
  }
  painter.end();
}

namespace {

// The module's entry points: no exception leaves them, it becomes the text they return.
const char* RunReportingError(const std::function<void()>& action) {
  static std::string error;
  try {
    action();
    return nullptr;
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  return error.c_str();
}

}  // namespace

}  // namespace zv

extern "C" __attribute__((visibility("default"))) const char* ZvEditorPrinterSetup(zv::TEditForm& form) {
  return zv::RunReportingError([&] { QPageSetupDialog(&form.EditPrinter(), &form).exec(); });
}

extern "C" __attribute__((visibility("default"))) const char* ZvEditorPrint(zv::TEditForm& form) {
  return zv::RunReportingError([&] {
    QPrintDialog dialog(&form.EditPrinter(), &form);
    if (dialog.exec() == QDialog::Accepted) form.Print(form.EditPrinter());
  });
}

static_assert(std::is_same_v<decltype(ZvEditorPrinterSetup), zv::TEditorPrintFunction>);
static_assert(std::is_same_v<decltype(ZvEditorPrint), zv::TEditorPrintFunction>);
