/*
 * Keeps the destination file and the export format in step with each other. FDestination holds the
 * expanded path, while the edit box shows it with its folder abbreviated. A format chosen in the
 * list changes the extension through SetFormat, and an extension typed in the box changes the
 * format through DestinationEdited; both go through ShowFormat, which holds off the list's handler
 * so that the two do not call each other. CanClose makes the final checks and settles the name
 * that is written.
 */
#include "ui/main/render/RenderDestinationGroup.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <algorithm>
#include <filesystem>

#include "document/ui/ExportFormatList.h"
#include "document/ui/FracExportForm.h"
#include "foundation/GenUtils.h"
#include "framework/GenSetup.h"
#include "framework/controls/QtStrings.h"
#include "ui/main/render/RenderSettings.h"

namespace zv {

TRenderDestinationGroup::TRenderDestinationGroup(TRenderSettings& values, const TRenderSource& source,
                                                 QWidget* parent)
    : TRenderGroup(QStringLiteral("Destination"), values, source, parent) {
  auto* grid = new QGridLayout(this);
  FDestinationInput = new QLineEdit(this);
  FDestinationInput->setObjectName(QStringLiteral("DestinationFileInput"));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  browse->setObjectName(QStringLiteral("BrowseDestinationFileButton"));
  browse->setToolTip(QStringLiteral("Browse (Ctrl+B)"));
  QStringList formats;
  for (int32_t format = 0; format < ExportFormatCount; ++format) formats << ExportFormatCaption(format);
  FFormatInput = MakeCombo("FormatInput", formats, false);
  FOptionsButton = new QPushButton(QStringLiteral("&Options..."), this);
  FOptionsButton->setObjectName(QStringLiteral("OptionsButton"));
  FOptionsButton->setToolTip(QStringLiteral("Options (Ctrl+O)"));
  grid->addWidget(new QLabel(QStringLiteral("File:"), this), 0, 0);
  grid->addWidget(FDestinationInput, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Format:"), this), 1, 0);
  grid->addWidget(FFormatInput, 1, 1);
  grid->addWidget(FOptionsButton, 1, 2);
  grid->setColumnStretch(1, 1);
  FDestinationInput->setMinimumWidth(360);

  connect(browse, &QPushButton::clicked, this, Guarded([this] { BrowseDestination(); }));
  connect(FOptionsButton, &QPushButton::clicked, this, Guarded([this] { ShowOptions(); }));
  connect(FFormatInput, &QComboBox::currentIndexChanged, this, Guarded([this] { SetFormat(FFormatInput->currentIndex()); }));
  // textEdited comes from the user's typing only, not from setText. The methods that set the text
  // themselves therefore have to update FDestination too.
  connect(FDestinationInput, &QLineEdit::textEdited, this, Guarded([this] { DestinationEdited(); }));
}

void TRenderDestinationGroup::Fill() {
  const std::string exportFolder = ConfigManager().Folder->GetFolder(fkExport);
  // A name is proposed only while there is none, so filling again does not replace the user's
  // destination. Without an export folder the box stays empty.
  if (!FSource.ParameterFileMode && FDestination.empty() && !exportFolder.empty())
    FDestination = (std::filesystem::path(exportFolder) / ReplaceInvalidFileNameChars(FSource.Title)).string() +
                   RenderExtension(FValues.FormatIndex);
  FDestinationInput->setText(ToQString(AbbreviateFolder(FDestination)));
  FFormatInput->setCurrentIndex(FValues.FormatIndex);
}

void TRenderDestinationGroup::SetFormat(int32_t index) {
  ShowFormat(std::clamp<int32_t>(index, 0, ExportFormatCount - 1));
  const std::string typed = FDestinationInput->text().toStdString();
  // An empty box stays empty, and a name already of this format keeps its extension as typed.
  if (!typed.empty() && ExportFormatOfFileName(typed) != FValues.FormatIndex) {
    const std::filesystem::path path(typed);
    // Cuts the extension from the typed text, not from FDestination, so the abbreviated folder
    // stays as shown: "a.xyz" has 5 characters, less 4 for ".xyz", which leaves "a" for the new
    // extension.
    std::string changed = path.has_extension() ? typed.substr(0, typed.size() - path.extension().string().size()) : typed;
    FDestinationInput->setText(ToQString(changed + RenderExtension(FValues.FormatIndex)));
    FDestination = ExpandFolder(FDestinationInput->text().toStdString());
  }
  emit FormatChanged();
}

void TRenderDestinationGroup::DestinationEdited() {
  FDestination = ExpandFolder(FDestinationInput->text().toStdString());
  const int32_t format = ExportFormatOfFileName(FDestination);
  // A negative format means that the name tells none, as happens while an extension is half typed;
  // the chosen format then stays.
  if (format >= 0 && format != FValues.FormatIndex) ShowFormat(format);
  emit DestinationChanged();
}

// Stores the format before the list shows it, and enables Options only for a format that has
// capabilities to set.
void TRenderDestinationGroup::ShowFormat(int32_t index) {
  FValues.FormatIndex = index;
  {
    const QScopedValueRollback filling(FFilling, true);
    FFormatInput->setCurrentIndex(index);
  }
  FOptionsButton->setEnabled(ExportFormat(index).Capabilities != 0);
}

// Ends in one of three ways: a refusal, the user's No to replacing files, or acceptance.
// FDestination and the box take the completed name only on acceptance, so a refused name stays as
// the user typed it.
bool TRenderDestinationGroup::CanClose() {
  // The name the job writes, with the format's extension when the typed one is not the format's.
  const std::string typed = ExpandFolder(FDestinationInput->text().trimmed().toStdString());
  // A path that ends in a separator has a folder but no file name.
  if (typed.empty() || !std::filesystem::path(typed).has_filename())
    return RefuseRender(FDestinationInput, "Please enter a valid destination file first.");
  const std::string destination = RenderDestinationName(typed, FValues.FormatIndex);
  // The validity check is made only for a destination that is not reported as possibly existing.
  if (RenderDestinationMayExist(destination)) {
    if (!AskRender("The destination file(s) might already exist.\nDo you want to replace them?", mtConfirmation)) {
      FDestinationInput->setFocus();
      return false;
    }
  } else if (!RenderDestinationValid(destination)) {
    return RefuseRender(FDestinationInput, "Please enter a valid destination file first.");
  }
  FDestination = destination;
  FDestinationInput->setText(ToQString(AbbreviateFolder(destination)));
  return true;
}

void TRenderDestinationGroup::BrowseDestination() {
  QFileDialog dialog(window(), QStringLiteral("Browse Destination File"));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // OK asks about every existing file of the destination's series, extension added or not.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const TExportFileFilters filters(true);
  dialog.setNameFilters(filters.Filters());
  dialog.selectNameFilter(filters.FilterOf(FValues.FormatIndex));
  if (!FDestination.empty()) {
    dialog.setDirectory(ToQString(std::filesystem::path(FDestination).parent_path().string()));
    dialog.selectFile(ToQString(std::filesystem::path(FDestination).filename().string()));
  } else {
    dialog.setDirectory(ToQString(ConfigManager().Folder->GetFolder(fkExport)));
    dialog.selectFile(ToQString(ReplaceInvalidFileNameChars(FSource.Title)));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // A filter that stands for no format gives a negative number, which std::max turns into format
  // 0.
  const int32_t format = filters.FormatOf(dialog.selectedNameFilter());
  FDestination = RenderDestinationName(dialog.selectedFiles().front().toStdString(), std::max(format, 0));
  FDestinationInput->setText(ToQString(AbbreviateFolder(FDestination)));
  // Comes after the box is filled because SetFormat compares the box's text with the new format.
  // It also emits FormatChanged, which tells listeners of the choice.
  SetFormat(std::max(format, 0));
}

void TRenderDestinationGroup::ShowOptions() {
  const int32_t capabilities = ExportFormat(FValues.FormatIndex).Capabilities;
  // The method is public and can be called without the button, whose disabled state would
  // otherwise prevent this.
  if (capabilities == 0) return;
  TExportSettings settings;
  settings.Assign(FValues.Export);
  // The form edits the copy, so a cancelled form leaves FValues.Export as it was. Changed is
  // emitted in both cases.
  if (ExecuteExportForm(capabilities, settings, window())) FValues.Export.Assign(settings);
  emit Changed();
}

}  // namespace zv
