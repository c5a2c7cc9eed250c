#pragma once
// The pages of the Fractal Properties tool window besides the layers: the image's size, resolution
// and gamma, the undo history as thumbnails, and the comments and credits. Each page owns its
// controls, fills them from the window's document and writes its edits into it; the window shows the
// pages, fills the one in view and keeps their settings.
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/controls/AdvCtrls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;

namespace zv {

class TCommandSet;
class TFractalToolForm;
class TInteractiveFractal;
class TStructuredSerializer;

// ---- image size arithmetic, in 64 bits

// Units of the size boxes and of the resolution box.
constexpr int puPixels = 0, puInch = 1, puCm = 2;
constexpr int rpPerInch = 0, rpPerCm = 1;

// A side in the unit, for the size boxes.
std::string ImageSideText(int32_t pixels, int unit, long double resolution);
// A typed side in pixels; nullopt for no number or a side outside 1 .. maximum.
std::optional<int32_t> ImageSideFromText(const std::string& text, int unit, long double resolution, int32_t maximum);
// The other side when one changes with the aspect kept: max(other x side div old, 1); nullopt when
// that lies beyond its maximum.
std::optional<int32_t> AspectKeptSide(int32_t side, int32_t oldSide, int32_t otherSide, int32_t otherMaximum);
// A typed resolution in pixels per inch; nullopt outside 1 .. 10000 pixels per inch.
std::optional<long double> ResolutionFromText(const std::string& text, int unit);
std::string ResolutionText(long double perInch, int unit);
// The memory the document's images take, "%.2f MB".
std::string ImageMemoryText(int32_t width, int32_t height, int32_t itemCount);

// ---- the pages

// The Image tab: width and height in a unit, the aspect kept or not, resolution, gamma and the memory
// the images take. A value out of range is refused and shown as it was.
class TFractalImagePage : public QWidget {
  Q_OBJECT
public:
  TFractalImagePage(TFractalToolForm& form, QWidget* parent);

  void Fill();
  // "MaintainAspect", "PixelUnits" and "ResolutionUnits" of the window's settings.
  void ReadSettings(TStructuredSerializer& reader);
  void WriteSettings(TStructuredSerializer& writer) const;
  void ApplyWidth();
  void ApplyHeight();
  void ApplyResolution();
  void ApplyGamma();

  QComboBox* WidthBox() const { return FWidthBox; }
  QComboBox* HeightBox() const { return FHeightBox; }
  QComboBox* UnitBox() const { return FUnitBox; }
  QCheckBox* AspectCheck() const { return FAspectCheck; }
  QComboBox* ResolutionBox() const { return FResolutionBox; }
  QComboBox* ResolutionUnitBox() const { return FResolutionUnitBox; }
  QComboBox* GammaBox() const { return FGammaBox; }
  QLabel* MemoryLabel() const { return FMemoryLabel; }
  // The input delay of the settings, for the typed boxes.
  void SetInputDelay(int delay);

private:
  // The document, while the window is not filling its controls.
  TInteractiveFractal* EditedDocument() const;
  // Width (true) or height from its box, the other side kept or following the aspect.
  void ApplySide(bool isWidth);
  // A typed side in pixels, within its maximum; nullopt without a document.
  std::optional<int32_t> SideOf(const QString& text, bool isWidth) const;
  static std::optional<long double> GammaOf(const QString& text);

  TFractalToolForm& FForm;
  TAdvComboBox* FWidthBox = nullptr;
  TAdvComboBox* FHeightBox = nullptr;
  QComboBox* FUnitBox = nullptr;
  QCheckBox* FAspectCheck = nullptr;
  TAdvComboBox* FResolutionBox = nullptr;
  QComboBox* FResolutionUnitBox = nullptr;
  TAdvComboBox* FGammaBox = nullptr;
  QLabel* FMemoryLabel = nullptr;
};

// The History tab: one row per undo state with its thumbnail, the current one highlighted; a click
// goes to a state, the pop-up undoes, redoes or clears the history.
class TFractalHistoryPage : public QWidget {
  Q_OBJECT
public:
  // The pop-up's commands are the window's.
  TFractalHistoryPage(TFractalToolForm& form, TCommandSet& commands, QWidget* parent);

  void Fill();
  QListWidget* HistoryList() const { return FHistoryList; }
  // The width of the thumbnail column: the widest thumbnail of the history and of the live preview.
  int ThumbnailWidth() const { return FThumbnailWidth; }

private:
  TFractalToolForm& FForm;
  QListWidget* FHistoryList = nullptr;
  int FThumbnailWidth = 0;
};

// The Comments tab: the credits above the comments, with the credits' reset and the comments' copyright
// notice and reset.
class TFractalCommentsPage : public QWidget {
  Q_OBJECT
public:
  TFractalCommentsPage(TFractalToolForm& form, QWidget* parent);

  void Fill();
  // "CreditsHeight" of the window's settings.
  void ReadSettings(TStructuredSerializer& reader);
  void WriteSettings(TStructuredSerializer& writer) const;
  // Stores the memo's text as the document's comments.
  void ApplyComments();

  QTreeWidget* CreditsList() const { return FCredits; }
  QPlainTextEdit* CommentsMemo() const { return FComments; }
  // The credits above, the comments below.
  QSplitter* Splitter() const { return FSplitter; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The credits panel's height as the settings or the user last set it, kept between the limits once
  // the splitter has its room.
  void PlaceSplitter();
  // The height the Reset Credits button takes below the credits list.
  int CreditsButtonRoom() const;
  TFractalToolForm& FForm;
  QTreeWidget* FCredits = nullptr;
  QPushButton* FResetCredits = nullptr;
  QPlainTextEdit* FComments = nullptr;
  QPushButton* FInsertCopyright = nullptr;
  QPushButton* FResetComments = nullptr;
  QSplitter* FSplitter = nullptr;
  QWidget* FCreditsPanel = nullptr;
  int FCreditsHeight = 0;
  bool FSplitterPlaced = false;
};

}  // namespace zv
