/*
 * Asks for an existing picture file in Qt's modal open dialog, which starts in the configured
 * image folder, and returns the path as UTF-8, empty on cancel.
 */
#include "ui/base/ImageFileDialog.h"

#include <QApplication>
#include <QFileDialog>

#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"

namespace zv {

std::string BrowseForImage(const std::string& title) {
  const std::string folder = ConfigManager().Folder->GetFolder(fkImage);
  const QString chosen = QFileDialog::getOpenFileName(
      QApplication::activeWindow(), ToQString(title.empty() ? "Open Image" : title), ToQString(folder),
      "Image files (*.bmp *.png *.jpg *.jpeg);;All files (*)");
  return chosen.toStdString();
}

}  // namespace zv
