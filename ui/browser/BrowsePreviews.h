#pragma once
// The browser's views of its item list and its rendered previews: the five view styles (one model shown
// by the details list or by an icon view), the thumbnails of the Thumbnails style, drawn by one preview
// thread one item after another in list order, and the large preview of the selected entry, requested
// once the selection has been still for 150 ms.
#include <QColor>
#include <QIcon>
#include <QListView>
#include <QObject>
#include <QPixmap>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "framework/controls/AdvDrag.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace zv {

class TFileType;
class TPreviewThread;

// The icon view of the list (every style but Details): it drags and takes drops as the details list does.
class TBrowseIconView final : public QListView, public TAdvDragControl {
  Q_OBJECT
public:
  explicit TBrowseIconView(QWidget* parent);
  // Qt turns drags off with every change of the view mode or movement: this turns them on again.
  void EnableDrags();

protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

// View styles.
constexpr int vsThumbnails = 0, vsLargeIcons = 1, vsSmallIcons = 2, vsList = 3, vsDetails = 4;

// Rating groups, the overlays of icons and thumbnails.
constexpr int rgNone = -1, rgRecommended = 0, rgNotRecommended = 1;
// A rating number's group: recommended and not recommended have one, average and unrated none.
int RatingGroup(int rating);
// The colours of the two marks.
QColor RecommendedMarkColor();
QColor NotRecommendedMarkColor();
// Gives a list item its icon with the small overlay of its rating group; the plain icon and the group
// stay with the item for the thumbnails.
void SetRatedIcon(QTreeWidgetItem* item, const QIcon& icon, int group);
// The rating group SetRatedIcon gave the item; rgNone without one.
int ItemRatingGroup(const QTreeWidgetItem* item);
// The image of a position of the file-type box (0 all files, 1 fractal, 2 parameter, 3 gradient,
// 4 transformation, 5 formula, 6 colouring, 7 class library): a page with its kind's mark, drawn in the
// palette's colours at 16 and 32 pixels. The box, the find dialog's results and the tree use it.
QIcon FileTypeImage(int boxPosition);
// The image of a view style for the View buttons: four thumbnails, two large icons with their captions,
// rows of small icons, a column of lines, or lines with columns under a header; drawn in the palette's
// text colour at 16 and 32 pixels.
QIcon ViewStyleImage(int style);
// The box position of a type (its root type's); 0 for none.
int FileTypeImagePosition(const TFileType* type);
// The image of a document file's kind, by its extension: the file-type box's image of that kind.
QIcon FileImage(const std::string& fileName);
// A thumbnail's large overlay: the recommended mark 4 pixels from the top right corner, or a veil of
// window-coloured pixels over everything with the not-recommended mark at the bottom right corner.
void DrawThumbnailOverlay(QPixmap& pixmap, int group);

// What a preview shows: a file, an entry of it and its type; no type shows nothing.
struct TPreviewRequest {
  std::string File;
  std::string Entry;
  TFileType* Type = nullptr;
};

class TBrowsePreviews final : public QObject {
  Q_OBJECT
public:
  // The icon view joins the details list in the stack, on the same model and selection.
  TBrowsePreviews(QTreeWidget* list, QStackedWidget* stack, QWidget* previewParent);
  ~TBrowsePreviews() override;

  TBrowseIconView* IconView() const { return FIconView; }
  QScrollArea* PreviewBox() const { return FPreviewBox; }
  QLabel* PreviewPanel() const { return FPreviewPanel; }
  // The view that shows the items now: the details list or the icon view.
  QWidget* CurrentView() const;
  int ViewStyle() const { return FViewStyle; }
  void SetViewStyle(int style);

  // What the thumbnail of an item shows; false for none (the item keeps its placeholder).
  std::function<TPreviewRequest(QTreeWidgetItem* item)> ThumbnailRequest;
  // From the first item again (after a fill); nothing outside the Thumbnails style.
  void RestartThumbnails();
  void CancelThumbnails();
  // Whether the run has visited every item, and how many thumbnails it drew.
  bool ThumbnailsDone() const { return FThumbnailsDone; }
  int ThumbnailCount() const { return FThumbnailCount; }
  // Called when the run has visited every item.
  std::function<void()> OnThumbnailsDone;

  // The large preview, after the selection has been still for 150 ms; a request without a type clears it.
  void ShowPreviewLater(const TPreviewRequest& request);
  void ShowPreviewNow(const TPreviewRequest& request);

private:
  // The browser settings: a new preview size draws every thumbnail again at that size.
  void SettingsChanged(class TObject*);
  void NextThumbnail();
  void ThumbnailChanged();
  void PreviewChanged();
  QPixmap Placeholder(const QTreeWidgetItem* item) const;
  QPixmap Thumbnail(const QImage& image) const;

  QTreeWidget* FList;
  QStackedWidget* FStack;
  TBrowseIconView* FIconView = nullptr;
  QScrollArea* FPreviewBox = nullptr;
  QLabel* FPreviewPanel = nullptr;
  QTimer* FSelectionTimer = nullptr;
  int FViewStyle = vsDetails;
  int32_t FWidth = 120;
  int32_t FHeight = 90;
  std::unique_ptr<TPreviewThread> FThumbnailThread;
  std::unique_ptr<TPreviewThread> FPreviewThread;
  std::atomic<bool> FThumbnailPending{false};
  std::atomic<bool> FPreviewPending{false};
  int FCursor = -1;
  bool FThumbnailsDone = false;
  int FThumbnailCount = 0;
  TPreviewRequest FPendingPreview;
  // What the large preview was last asked to show (nothing after a clear): a new size draws it again.
  TPreviewRequest FShownPreview;
};

}  // namespace zv
