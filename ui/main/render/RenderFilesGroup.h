#pragma once
// "Files" of the render dialog in parameter-file mode: the parameter file, the destination folder, the
// format row the dialog moves here, and which of the file's parameter sets are rendered (All, Skip
// existing, Select:).
#include <string>
#include <vector>

#include "ui/main/render/RenderGroup.h"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QListWidget;

namespace zv {

class TRenderFilesGroup : public TRenderGroup {
  Q_OBJECT
public:
  TRenderFilesGroup(TRenderSettings& values, const TRenderSource& source, QWidget* parent);

  // The file whose sets are listed; the folder proposed is a subfolder of the Export folder named after it.
  void Open(const std::string& fileName);
  // Takes the format box and its Options button as its third row.
  void AddFormatRow(QWidget* format, QWidget* options);
  const std::string& ParameterFile() const { return FParameterFile; }
  const std::string& Folder() const { return FFolder; }
  int32_t TickedSets() const;
  // Ticks the sets after the selection choice: Skip existing looks again for the images of the format.
  void UpdateSelection();
  // The checks of OK for the file, the sets and the folder (made when missing); false keeps the dialog.
  bool CanClose();
  // The ticked sets copied as stored, then the file's embedded formula entries.
  std::string JobParameterText() const;

  void BrowseParameterFile();
  void BrowseDestinationFolder();

protected:
  void Fill() override;

private:
  // A parameter set of the file: its entry name and title.
  struct TParameterSet {
    std::string Name, Title;
  };
  void LoadParameterSets();
  // The image of a set; position: its place among the ticked sets, which names an untitled one.
  std::string SetImageFile(size_t set, int32_t position) const;

  std::string FParameterFile;
  std::string FFolder;
  std::vector<TParameterSet> FSets;

  QGridLayout* FGrid = nullptr;
  QLineEdit* FParameterFileInput = nullptr;
  QLineEdit* FDestinationFolderInput = nullptr;
  QComboBox* FFileSelectInput = nullptr;
  QComboBox* FFileTypeInput = nullptr;
  QListWidget* FImagesList = nullptr;
};

}  // namespace zv
