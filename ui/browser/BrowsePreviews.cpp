/*
 * Draws the icons for file types, view styles and ratings, and fills a browser list's thumbnails
 * and large preview from two worker threads. The tree widget's items hold the shared state: the
 * icon view uses the same model and selection, so an icon set on an item shows in both views.
 * RestartThumbnails puts a placeholder on each item, then NextThumbnail requests one item at a
 * time; the worker's callback queues ThumbnailChanged on the GUI thread, which sets the picture
 * and moves on. The large preview follows the same route through PreviewChanged, with a short
 * timer in front of it for selections. Requests, item icons and the cursor belong to the GUI
 * thread.
 */
#include "ui/browser/BrowsePreviews.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include "framework/GenFileTypes.h"
#include "framework/GenSetup.h"
#include "ui/browser/core/PreviewThread.h"

namespace zv {

using enum TFileTypeIndex;

namespace {

// Kept apart from the item's icon because that one is overwritten by marked icons, placeholders
// and thumbnails; Placeholder needs the original back.
constexpr int PlainIconRole = Qt::UserRole + 20;   // the item's icon without its overlay
constexpr int RatingGroupRole = Qt::UserRole + 21;  // the item's rating group

// The mark of a group in a square of the size at (x, y): a disc with a tick, or with a bar.
void DrawMark(QPainter& painter, int group, int x, int y, int size) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(group == rgRecommended ? RecommendedMarkColor() : NotRecommendedMarkColor());
  painter.drawEllipse(x, y, size, size);
  QPen pen(Qt::white);
  // A sixth of the disc, but at least one pixel: size 8 gives 1, size 24 gives 4.
  pen.setWidth(std::max(1, size / 6));
  painter.setPen(pen);
  const double s = size;
  // Every group other than rgRecommended gets the bar, so callers must filter out rgNone first, as
  // SetRatedIcon and DrawThumbnailOverlay do.
  if (group == rgRecommended) {
    painter.drawLine(QPointF(x + s * 0.25, y + s * 0.5), QPointF(x + s * 0.45, y + s * 0.7));
    painter.drawLine(QPointF(x + s * 0.45, y + s * 0.7), QPointF(x + s * 0.75, y + s * 0.3));
  } else {
    painter.drawLine(QPointF(x + s * 0.25, y + s * 0.5), QPointF(x + s * 0.75, y + s * 0.5));
  }
  painter.restore();
}

// Painting detaches the copy, so the plain pixmap stays unmarked. A 16 pixel icon gets an 8 pixel
// mark at (8, 8), its lower right quarter.
QPixmap SmallOverlay(const QPixmap& plain, int group) {
  QPixmap pixmap = plain;
  QPainter painter(&pixmap);
  const int size = std::max(6, pixmap.width() / 2);
  DrawMark(painter, group, pixmap.width() - size, pixmap.height() - size, size);
  return pixmap;
}

}  // namespace

// Only 0 and 2 carry a mark; 1 and any other value fall into rgNone.
int RatingGroup(int rating) {
  return rating == 0 ? rgRecommended : rating == 2 ? rgNotRecommended : rgNone;
}

// Positions follow FileTypeImagePosition: 0 is the plain page, 1 to 7 its roots in order, and
// anything outside is clamped, so 9 draws as 7. The static cache has no lock and holds pixmaps, so
// call this on the GUI thread only.
QIcon FileTypeImage(int boxPosition) {
  // Each kind's letter and colour on a page; the gradient kind shows a colour ramp.
  static const struct {
    const char* letter;
    QColor color;
  } kinds[] = {{"", QColor(128, 128, 128)},  {"F", QColor(40, 100, 200)}, {"P", QColor(0, 140, 90)},
               {"", QColor(0, 0, 0)},        {"T", QColor(150, 90, 0)},   {"f", QColor(120, 40, 170)},
               {"C", QColor(200, 60, 40)},   {"L", QColor(70, 70, 70)}};
  const int position = std::clamp(boxPosition, 0, 7);
  // Drawn once for each position and palette: a list of many results asks for them again and again.
  static QIcon made[8];
  static qint64 madeFor[8] = {};
  const QPalette palette = QApplication::palette();
  // A changed palette has another cache key, which makes the icon be drawn again in the new
  // colours.
  if (!made[position].isNull() && madeFor[position] == palette.cacheKey()) return made[position];
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Shapes are laid out on a 16 by 16 grid; at size 32 a unit is 2 pixels.
    const double unit = size / 16.0;
    const QRectF page(2 * unit + 0.5, 0.5, 12 * unit - 1, 16 * unit - 1);
    painter.setPen(QPen(palette.color(QPalette::Text), unit));
    painter.setBrush(palette.color(QPalette::Base));
    painter.drawRect(page);
    const QRectF mark(3 * unit, 5 * unit, 10 * unit, 9 * unit);
    if (position == 3) {
      QLinearGradient ramp(mark.topLeft(), mark.topRight());
      ramp.setColorAt(0, QColor(30, 30, 160));
      ramp.setColorAt(0.5, QColor(230, 200, 40));
      ramp.setColorAt(1, QColor(200, 30, 30));
      painter.fillRect(mark, ramp);
    } else if (position > 0) {
      painter.fillRect(mark, kinds[position].color);
      QFont font = QApplication::font();
      font.setPixelSize(static_cast<int>(8 * unit));
      font.setBold(true);
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(mark, Qt::AlignCenter, QString::fromLatin1(kinds[position].letter));
    } else {
      for (int line = 0; line < 3; ++line)
        painter.fillRect(QRectF(4 * unit, (5 + 3 * line) * unit, 8 * unit, unit), palette.color(QPalette::Text));
    }
    painter.end();
    icon.addPixmap(pixmap);
  }
  made[position] = icon;
  madeFor[position] = palette.cacheKey();
  return icon;
}

// Nothing is cached here: the ink is the palette's text colour at the time of the call, so an icon
// already handed out doesn't follow a later palette change.
QIcon ViewStyleImage(int style) {
  const QColor ink = QApplication::palette().color(QPalette::Text);
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const double u = size / 16.0;
    const auto box = [&](double x, double y, double w, double h) { painter.fillRect(QRectF(x * u, y * u, w * u, h * u), ink); };
    switch (std::clamp(style, vsThumbnails, vsDetails)) {
      case vsThumbnails:
        for (const int x : {1, 9})
          for (const int y : {1, 9}) box(x, y, 6, 6);
        break;
      case vsLargeIcons:
        for (const int x : {1, 9}) {
          box(x + 1, 2, 4, 6);
          box(x, 11, 6, 1);
        }
        break;
      case vsSmallIcons:
        for (const int x : {1, 9})
          for (const int y : {2, 7, 12}) {
            box(x, y, 2, 2);
            box(x + 3, y + 1, 3, 1);
          }
        break;
      case vsList:
        for (const int y : {2, 6, 10, 14}) {
          box(2, y - 1, 2, 2);
          box(5, y, 9, 1);
        }
        break;
      default:
        box(1, 1, 14, 2);
        for (const int y : {5, 9, 13}) {
          box(1, y, 7, 1);
          box(10, y, 5, 1);
        }
        break;
    }
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

int FileTypeImagePosition(const TFileType* type) {
  if (!type) return 0;
  static const TFileTypeIndex roots[] = {ftFractal, ftParameter, ftGradient, ftTransformation,
                                         ftFormula, ftColoring,  ftClassLibrary};
  // A derived type takes the image of its root. The index plus one is the position: ftGradient is
  // third in the table and gives 3, the colour ramp. A root not in the table gives the plain page.
  const TFileTypeIndex root = const_cast<TFileType*>(type)->RootType()->GetKind();
  for (int i = 0; i < 7; ++i)
    if (roots[i] == root) return i + 1;
  return 0;
}

QIcon FileImage(const std::string& fileName) {
  return FileTypeImage(FileTypeImagePosition(FileTypeList().FindByExtension(fileName)));
}

QColor RecommendedMarkColor() { return QColor(0, 150, 0); }
QColor NotRecommendedMarkColor() { return QColor(200, 0, 0); }

// Always starts from the unmarked icon passed in, so rating an item again replaces the mark
// instead of adding another. The group is stored too, for the thumbnails drawn later.
void SetRatedIcon(QTreeWidgetItem* item, const QIcon& icon, int group) {
  item->setData(0, PlainIconRole, icon);
  item->setData(0, RatingGroupRole, group);
  if (group == rgNone) {
    item->setIcon(0, icon);
    return;
  }
  QIcon rated;
  for (const int size : {16, 32}) rated.addPixmap(SmallOverlay(icon.pixmap(size, size), group));
  item->setIcon(0, rated);
}

int ItemRatingGroup(const QTreeWidgetItem* item) {
  const QVariant group = item->data(0, RatingGroupRole);
  // Items that never went through SetRatedIcon have no group stored and count as unrated.
  return group.isValid() ? group.toInt() : rgNone;
}

void DrawThumbnailOverlay(QPixmap& pixmap, int group) {
  if (group == rgNone) return;
  // A fifth of the shorter side, held between 8 and 24: 100 by 75 gives 15, 200 by 200 gives 24
  // instead of 40.
  const int size = std::clamp(std::min(pixmap.width(), pixmap.height()) / 5, 8, 24);
  if (group == rgRecommended) {
    QPainter painter(&pixmap);
    DrawMark(painter, group, pixmap.width() - 4 - size, 4, size);
    return;
  }
  // Every other pixel in the window colour: the picture shows through, faded.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  const QRgb veil = QApplication::palette().color(QPalette::Base).rgba();
  // Starting at y & 1 shifts every second row, giving a checkerboard: columns 0, 2, 4 in row 0 and
  // 1, 3, 5 in row 1. The mark is drawn after this so that it isn't faded itself.
  for (int y = 0; y < image.height(); ++y)
    for (int x = (y & 1); x < image.width(); x += 2) image.setPixel(x, y, veil);
  pixmap = QPixmap::fromImage(image);
  QPainter painter(&pixmap);
  DrawMark(painter, group, pixmap.width() - size, pixmap.height() - size, size);
}

namespace {

// Returns a null image while the thread has no pixels, which callers must check for. The row
// offset is computed in size_t so that large pictures don't overflow 32 bits.
QImage ImageOf(const TPreviewThread& thread) {
  int32_t width = 0, height = 0;
  const std::vector<uint32_t> pixels = thread.GetImage(width, height);
  if (pixels.empty()) return {};
  QImage image(width, height, QImage::Format_RGB32);
  for (int32_t y = 0; y < height; ++y)
    std::copy_n(&pixels[static_cast<size_t>(y) * static_cast<size_t>(width)], width,
                reinterpret_cast<uint32_t*>(image.scanLine(y)));
  return image;
}

}  // namespace

// ---- the icon view

TBrowseIconView::TBrowseIconView(QWidget* parent) : QListView(parent), TAdvDragControl(this) { EnableDrags(); }

// QListView switches dragging and dropping on or off by itself when its movement or view mode is
// set. That is why this runs again after those calls, in the TBrowsePreviews constructor and at
// the end of SetViewStyle.
void TBrowseIconView::EnableDrags() {
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragDrop);
}

void TBrowseIconView::startDrag(Qt::DropActions supportedActions) { ExecuteDrag(supportedActions); }

// RouteDragEvent gets the first look at each drag event; Qt's own handling runs only when it
// returns false. The viewport is passed because that is the widget the positions refer to.
void TBrowseIconView::dragEnterEvent(QDragEnterEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QListView::dragEnterEvent(event);
}

void TBrowseIconView::dragMoveEvent(QDragMoveEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QListView::dragMoveEvent(event);
}

void TBrowseIconView::dragLeaveEvent(QDragLeaveEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QListView::dragLeaveEvent(event);
}

void TBrowseIconView::dropEvent(QDropEvent* event) {
  if (!RouteDragEvent(viewport(), event)) QListView::dropEvent(event);
}

TBrowsePreviews::TBrowsePreviews(QTreeWidget* list, QStackedWidget* stack, QWidget* previewParent)
    : QObject(list), FList(list), FStack(stack) {
  const TBrowserConfiguration& browser = *ConfigManager().Browser;
  // A zero or negative setting becomes 1, so pixmaps and threads get a usable size.
  FWidth = std::max(browser.PreviewWidth, 1);
  FHeight = std::max(browser.PreviewHeight, 1);

  FIconView = new TBrowseIconView(stack);
  FIconView->setObjectName(QStringLiteral("IconView"));
  FIconView->setModel(list->model());
  // Has to follow setModel, which gives the view a new selection model of its own. Sharing the
  // list's one keeps the selection the same when the view style changes.
  FIconView->setSelectionModel(list->selectionModel());
  FIconView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FIconView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FIconView->setResizeMode(QListView::Adjust);
  FIconView->setMovement(QListView::Static);
  // Each item is sized by its own caption: a uniform size is one item's, kept from an earlier fill,
  // and cut every longer caption.
  FIconView->setUniformItemSizes(false);
  FIconView->setWordWrap(true);
  FIconView->EnableDrags();
  stack->addWidget(FIconView);

  FPreviewBox = new QScrollArea(previewParent);
  FPreviewBox->setObjectName(QStringLiteral("PreviewBox"));
  FPreviewBox->setAlignment(Qt::AlignCenter);
  FPreviewPanel = new QLabel(FPreviewBox);
  FPreviewPanel->setObjectName(QStringLiteral("Display"));
  FPreviewPanel->setAlignment(Qt::AlignCenter);
  FPreviewPanel->setMinimumSize(FWidth, FHeight);
  FPreviewBox->setWidget(FPreviewPanel);
  FPreviewBox->setMinimumWidth(FWidth + 8);

  FSelectionTimer = new QTimer(this);
  // ShowPreviewLater restarts the running timer, so moving quickly through the list requests only
  // the item where the selection rests for 150 ms.
  FSelectionTimer->setSingleShot(true);
  FSelectionTimer->setInterval(150);
  connect(FSelectionTimer, &QTimer::timeout, this, [this] { ShowPreviewNow(FPendingPreview); });

  TPreviewCache* cache = &PreviewCache();
  // Separate threads let a selected file's preview be requested without dropping the thumbnail in
  // progress. Both use the same cache.
  FThumbnailThread = std::make_unique<TPreviewThread>(cache, FWidth, FHeight);
  FPreviewThread = std::make_unique<TPreviewThread>(cache, FWidth, FHeight);
  // The threads only post: the GUI reads their result on its own thread, once per burst.
  FThumbnailThread->SetCallback([this] {
    // exchange returns the old value, so only the first change of a burst queues a call. The GUI
    // side clears the flag before it reads the result; a change that arrives during the reading
    // then queues another call and isn't lost.
    if (!FThumbnailPending.exchange(true))
      QMetaObject::invokeMethod(this, [this] { ThumbnailChanged(); }, Qt::QueuedConnection);
  });
  FPreviewThread->SetCallback([this] {
    if (!FPreviewPending.exchange(true))
      QMetaObject::invokeMethod(this, [this] { PreviewChanged(); }, Qt::QueuedConnection);
  });
  ConfigManager().Add(MakeMethod<&TBrowsePreviews::SettingsChanged>(this));
}

void TBrowsePreviews::SettingsChanged(TObject*) {
  const TBrowserConfiguration& browser = *ConfigManager().Browser;
  const int32_t width = std::max(browser.PreviewWidth, 1), height = std::max(browser.PreviewHeight, 1);
  // Configuration changes that leave the preview size alone must not throw away the thumbnails
  // already drawn.
  if (width == FWidth && height == FHeight) return;
  // New sizes: the thumbnails and the icon grid follow, and every preview is drawn again.
  FWidth = width;
  FHeight = height;
  FThumbnailThread->SetSize(width, height);
  FPreviewThread->SetSize(width, height);
  FPreviewPanel->setMinimumSize(width, height);
  FPreviewBox->setMinimumWidth(width + 8);
  // Applies the current style again because its icon and grid sizes come from FWidth and FHeight.
  // The threads have their new size by now, so the restarted requests use it.
  SetViewStyle(FViewStyle);
  RestartThumbnails();
  // What shows now is drawn again, not the last selection (the list may show another node since); a
  // selection still waiting for its moment shows when it comes.
  if (!FSelectionTimer->isActive()) ShowPreviewNow(FShownPreview);
}

TBrowsePreviews::~TBrowsePreviews() {
  ConfigManager().Remove(MakeMethod<&TBrowsePreviews::SettingsChanged>(this));
  // A thread may be blocked on a slow file: it frees itself when it gets back.
  TPreviewThread::Release(std::move(FThumbnailThread));
  TPreviewThread::Release(std::move(FPreviewThread));
}

QWidget* TBrowsePreviews::CurrentView() const {
  return FViewStyle == vsDetails ? static_cast<QWidget*>(FList) : FIconView;
}

void TBrowsePreviews::SetViewStyle(int style) {
  style = std::clamp(style, vsThumbnails, vsDetails);
  // Must be read before FViewStyle changes, since CurrentView depends on it; afterwards the focus
  // moves to whichever view is now in front.
  const bool hadFocus = CurrentView()->hasFocus();
  FViewStyle = style;
  switch (style) {
    case vsThumbnails:
      FIconView->setViewMode(QListView::IconMode);
      FIconView->setFlow(QListView::LeftToRight);
      // The 2 extra pixels hold the frame, and the taller grid cell leaves room for the caption: a
      // 120 by 90 preview gives icons of 122 by 92 in cells of 144 by 134.
      FIconView->setIconSize(QSize(FWidth + 2, FHeight + 2));
      FIconView->setGridSize(QSize(FWidth + 24, FHeight + 44));
      break;
    case vsLargeIcons:
      FIconView->setViewMode(QListView::IconMode);
      FIconView->setFlow(QListView::LeftToRight);
      FIconView->setIconSize(QSize(32, 32));
      FIconView->setGridSize(QSize(96, 72));
      break;
    case vsSmallIcons:
      FIconView->setViewMode(QListView::ListMode);
      FIconView->setFlow(QListView::LeftToRight);
      // ListMode doesn't wrap by default; without this the items would run on in a single line.
      FIconView->setWrapping(true);
      FIconView->setIconSize(QSize(16, 16));
      FIconView->setGridSize(QSize(180, 20));
      break;
    case vsList:
      FIconView->setViewMode(QListView::ListMode);
      FIconView->setFlow(QListView::TopToBottom);
      FIconView->setWrapping(true);
      FIconView->setIconSize(QSize(16, 16));
      // An empty size turns the grid off, which would otherwise remain from the style used before.
      FIconView->setGridSize(QSize());
      break;
    default:
      break;
  }
  FIconView->EnableDrags();
  FStack->setCurrentWidget(CurrentView());
  if (hadFocus) CurrentView()->setFocus();
}

// ---- thumbnails

QPixmap TBrowsePreviews::Placeholder(const QTreeWidgetItem* item) const {
  // The same size as a finished thumbnail, so the items don't move when the picture replaces it.
  QPixmap pixmap(FWidth + 2, FHeight + 2);
  pixmap.fill(QApplication::palette().color(QPalette::Base));
  QPainter painter(&pixmap);
  painter.setPen(QApplication::palette().color(QPalette::Mid));
  painter.drawRect(0, 0, FWidth + 1, FHeight + 1);
  // The item's own icon may already be a placeholder or thumbnail from an earlier run, so the
  // stored plain icon comes first.
  const QVariant plain = item->data(0, PlainIconRole);
  const QPixmap icon = (plain.isValid() ? plain.value<QIcon>() : item->icon(0)).pixmap(32, 32);
  painter.drawPixmap((FWidth + 2 - icon.width()) / 2, (FHeight + 2 - icon.height()) / 2, icon);
  // DrawThumbnailOverlay opens its own painter, and a pixmap can have only one active at a time.
  painter.end();
  DrawThumbnailOverlay(pixmap, ItemRatingGroup(item));
  return pixmap;
}

QPixmap TBrowsePreviews::Thumbnail(const QImage& image) const {
  // The image centred with a black frame; transparent around it.
  QPixmap pixmap(FWidth + 2, FHeight + 2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  // For an 80 pixel wide image in a width of 120, x is 20: the frame stands at columns 20 and 101,
  // the image fills 21 to 100, and 20 columns stay clear on either side.
  const int x = (FWidth - image.width()) / 2, y = (FHeight - image.height()) / 2;
  painter.setPen(Qt::black);
  painter.drawRect(x, y, image.width() + 1, image.height() + 1);
  painter.drawImage(x + 1, y + 1, image);
  return pixmap;
}

void TBrowsePreviews::CancelThumbnails() {
  // At -1, a ThumbnailChanged call still in the queue returns without touching an item, and the
  // next run starts at item 0.
  FCursor = -1;
  FThumbnailsDone = false;
  FThumbnailCount = 0;
  FThumbnailThread->Cancel();
}

void TBrowsePreviews::RestartThumbnails() {
  // Runs for every style, so switching away from thumbnails and calling this stops the work in
  // progress.
  CancelThumbnails();
  if (FViewStyle != vsThumbnails) return;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    item->setIcon(0, QIcon(Placeholder(item)));
  }
  NextThumbnail();
}

void TBrowsePreviews::NextThumbnail() {
  // Items without a request type are skipped and keep their placeholder. With no ThumbnailRequest
  // set that is all of them, and the run ends at once.
  while (++FCursor < FList->topLevelItemCount()) {
    const TPreviewRequest request = ThumbnailRequest ? ThumbnailRequest(FList->topLevelItem(FCursor)) : TPreviewRequest{};
    if (!request.Type) continue;
    FThumbnailThread->RequestFile(request.File, request.Entry, request.Type);
    return;
  }
  FCursor = -1;
  // Set before the callback, so that a listener asking about the state already finds the run
  // finished.
  FThumbnailsDone = true;
  if (OnThumbnailsDone) OnThumbnailsDone();
}

void TBrowsePreviews::ThumbnailChanged() {
  FThumbnailPending = false;
  if (FViewStyle != vsThumbnails || FCursor < 0 || FCursor >= FList->topLevelItemCount()) return;
  const TPreviewResult result = FThumbnailThread->GetResult();
  // A picture still being calculated is shown as far as it has come. The overlay is drawn each
  // time because every update replaces the whole icon.
  if (result.State == pvCalculating || result.State == pvFinished) {
    const QImage image = ImageOf(*FThumbnailThread);
    QTreeWidgetItem* item = FList->topLevelItem(FCursor);
    if (!image.isNull()) {
      QPixmap thumbnail = Thumbnail(image);
      DrawThumbnailOverlay(thumbnail, ItemRatingGroup(item));
      item->setIcon(0, QIcon(thumbnail));
    }
  }
  // Failed items aren't counted, but they do move the cursor on, so one bad file doesn't stop the
  // run. While a picture is calculating the cursor stays.
  if (result.State == pvFinished) ++FThumbnailCount;
  if (result.State == pvFinished || result.State == pvFailed) NextThumbnail();
}

// ---- the large preview

void TBrowsePreviews::ShowPreviewLater(const TPreviewRequest& request) {
  FPendingPreview = request;
  FSelectionTimer->start();
}

void TBrowsePreviews::ShowPreviewNow(const TPreviewRequest& request) {
  // An immediate request overrides a selection still waiting, which would otherwise replace it a
  // moment later.
  FSelectionTimer->stop();
  // Remembered so that SettingsChanged can request the same preview at the new size.
  FShownPreview = request;
  if (!request.Type) {
    FPreviewThread->Cancel();
    FPreviewPanel->clear();
    FPreviewPanel->setToolTip({});
    return;
  }
  FPreviewThread->RequestFile(request.File, request.Entry, request.Type);
}

void TBrowsePreviews::PreviewChanged() {
  FPreviewPending = false;
  const TPreviewResult result = FPreviewThread->GetResult();
  // A word posted before the last request (or its cancel) reached the thread: what the thread holds
  // is still the old preview, which must not come back. The request's own word follows.
  if (result.State == pvIdle) return;
  FPreviewPanel->setToolTip(QString::fromStdString(result.Detail));
  // A status text takes the place of the picture, even if the thread holds pixels.
  if (!result.Status.empty()) {
    FPreviewPanel->setPixmap({});
    FPreviewPanel->setText(QString::fromStdString(result.Status));
    return;
  }
  const QImage image = ImageOf(*FPreviewThread);
  if (image.isNull()) return;
  FPreviewPanel->setPixmap(QPixmap::fromImage(image));
  // The scroll area doesn't resize its widget, so the label has to take the picture's size itself
  // for scrolling to work; its minimum size still holds for smaller pictures.
  FPreviewPanel->resize(image.size());
}

}  // namespace zv
