/*
 * Takes the finished picture out of a fractal window, either to the clipboard or to a file. Both
 * ways refuse an incomplete document. Copying merges the picture line by line into a bitmap file
 * held in memory and, in the same pass, into a QImage, so that other programs can pick either
 * form. Exporting goes from file dialog to format, final name, replace question and format
 * settings before the exporter runs, and a refusal at any step writes no file.
 */
#include "ui/main/FractalImage.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "document/FracExporter.h"
#include "document/ui/ExportFormatList.h"
#include "document/ui/FracExportForm.h"
#include "foundation/CommonUtils.h"
#include "framework/AdvMessageHook.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "ui/base/ClipboardManager.h"
#include "ui/main/FractalForm.h"
#include "ui/main/RenderDialog.h"

namespace zv {

TFractalImage::TFractalImage(TFractalForm& form) : FForm(form) {}

void TFractalImage::Copy() {
  TInteractiveFractal& document = FForm.Document();
  if (!document.IsComplete()) return;
  TUpdateManager* manager = document.GetUpdateManager();
  const int32_t width = document.GetWidth(), height = document.GetHeight();
  if (!manager || width <= 0 || height <= 0) return;
  // A device-independent bitmap: 24 bits, rows from the bottom up, each padded to 4 bytes.
  const int64_t rowBytes = (int64_t{width} * 3 + 3) / 4 * 4;
  const int64_t imageBytes = rowBytes * height;
  // Converts pixels per inch to the pixels per metre the header wants: 300 becomes 11811.
  const uint32_t perMetre =
      static_cast<uint32_t>(std::lround(static_cast<double>(document.Resolution().GetValue()) * 39.3701));
  // The zero fill matters: row padding and the header fields not set below stay zero.
  QByteArray file(static_cast<qsizetype>(14 + 40 + imageBytes), '\0');
  // Copied with memcpy because offsets such as 2 are not aligned for the type written.
  auto put16 = [&](int at, uint16_t v) { std::memcpy(file.data() + at, &v, 2); };
  auto put32 = [&](int at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
  // The file header that image/bmp readers expect before the bitmap's own header.
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 14 + 40);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  // A positive height marks the rows as stored bottom-up, which the row offsets below rely on.
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(30, 0);
  put32(34, static_cast<uint32_t>(imageBytes));
  put32(38, perMetre);
  put32(42, perMetre);
  QImage image(width, height, QImage::Format_RGB888);
  for (int32_t row = 0; row < height; ++row) {
    // Pixels start after the 54 header bytes. With a height of 3, row 0 goes to 54 + 2 * rowBytes,
    // the last place, and row 2 to 54.
    uint8_t* out = reinterpret_cast<uint8_t*>(file.data()) + 54 + (height - 1 - row) * rowBytes;
    manager->MergeLine(row, out, true);
    uint8_t* rgb = image.scanLine(row);
    for (int32_t x = 0; x < width; ++x) {
      // The bitmap stores blue, green, red while RGB888 wants red first, so the outer two bytes
      // change places.
      rgb[3 * x] = out[3 * x + 2];
      rgb[3 * x + 1] = out[3 * x + 1];
      rgb[3 * x + 2] = out[3 * x];
    }
  }
  auto* data = new QMimeData;
  data->setImageData(image);
  data->setData(QStringLiteral("image/bmp"), file);
  // The clipboard takes ownership of the data object, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
  // The parameters that were there are gone: no Paste may offer them.
  ClipboardManager().Refresh();
}

bool ConfirmReplacingFile(const std::string& typed, const std::string& final) {
  // An unchanged name needs no question, since the save dialog itself asks about overwriting. If
  // "a" was typed and became "a.png", the dialog never checked the second name.
  if (final == typed || !std::filesystem::exists(final)) return true;
  return AdvMessageDlg(final + " already exists." + "\nDo you want to replace it?", mtConfirmation,
                       MsgDlgButtons({mbYes, mbNo}), 0) == mrYes;
}

void TFractalImage::Export() {
  TInteractiveFractal& document = FForm.Document();
  if (!document.IsComplete()) return;
  TGeneralConfiguration& general = *ConfigManager().General;
  // Still images only: a filter's place in the list is not its format's index.
  const TExportFileFilters filters(false);
  QFileDialog dialog(&FForm, QStringLiteral("Export Image"));
  dialog.setObjectName(QStringLiteral("ExportDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters.Filters());
  dialog.selectNameFilter(filters.FilterOf(general.ExportFormat));
  dialog.setDirectory(ToQString(ConfigManager().Folder->GetFolder(fkExport)));
  dialog.selectFile(ToQString(ReplaceInvalidFileNameChars(document.GetTitle())));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  int32_t formatIndex = filters.FormatOf(dialog.selectedNameFilter());
  // A filter that maps to no format falls back to the default one, keeping the index valid for the
  // lookups below.
  if (formatIndex < 0) formatIndex = ExportFormatIndex(DefaultExportFormat);
  // Stored before the remaining questions, so the choice is remembered even when the export is
  // then cancelled.
  general.ExportFormat = formatIndex;
  const std::string typed = dialog.selectedFiles().front().toStdString();
  if (ConfigManager().Folder->RememberExportFolder)
    ConfigManager().Folder->SetFolder(fkExport, std::filesystem::path(typed).parent_path().string());
  const std::string fileName = RenderDestinationName(typed, formatIndex);
  if (!ConfirmReplacingFile(typed, fileName)) return;
  TExportSettings settings;
  LoadLastExportSettings(settings);
  settings.AdjustToFormat(formatIndex);
  const int32_t capabilities = ExportFormat(formatIndex).Capabilities;
  // A format without capabilities has nothing to set, so its form is skipped.
  if (capabilities != 0 && !ExecuteExportForm(capabilities, settings, &FForm)) return;
  TFractalExporter exporter(document, formatIndex, fileName);
  exporter.Export(settings);
}

}  // namespace zv
