#include "ui/browser/BrowsePreviews.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include "framework/GenSetup.h"
#include "ui/browser/core/PreviewThread.h"

namespace zv {
namespace {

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

TBrowsePreviews::TBrowsePreviews(QTreeWidget* list, QStackedWidget* stack, QWidget* previewParent)
    : QObject(list), FList(list), FStack(stack) {
  const TBrowserConfiguration& browser = *ConfigManager().Browser;
  FWidth = std::max(browser.PreviewWidth, 1);
  FHeight = std::max(browser.PreviewHeight, 1);

  FIconView = new QListView(stack);
  FIconView->setObjectName(QStringLiteral("IconView"));
  FIconView->setModel(list->model());
  FIconView->setSelectionModel(list->selectionModel());
  FIconView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FIconView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FIconView->setResizeMode(QListView::Adjust);
  FIconView->setMovement(QListView::Static);
  FIconView->setUniformItemSizes(true);
  FIconView->setWordWrap(true);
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
  FSelectionTimer->setSingleShot(true);
  FSelectionTimer->setInterval(150);
  connect(FSelectionTimer, &QTimer::timeout, this, [this] { ShowPreviewNow(FPendingPreview); });

  TPreviewCache* cache = &PreviewCache();
  FThumbnailThread = std::make_unique<TPreviewThread>(cache, FWidth, FHeight);
  FPreviewThread = std::make_unique<TPreviewThread>(cache, FWidth, FHeight);
  // The threads only post: the GUI reads their result on its own thread, once per burst.
  FThumbnailThread->SetCallback([this] {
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
  if (width == FWidth && height == FHeight) return;
  // New sizes: the thumbnails and the icon grid follow, and every preview is drawn again.
  FWidth = width;
  FHeight = height;
  FThumbnailThread->SetSize(width, height);
  FPreviewThread->SetSize(width, height);
  FPreviewPanel->setMinimumSize(width, height);
  FPreviewBox->setMinimumWidth(width + 8);
  SetViewStyle(FViewStyle);
  RestartThumbnails();
  ShowPreviewNow(FPendingPreview);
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
  const bool hadFocus = CurrentView()->hasFocus();
  FViewStyle = style;
  switch (style) {
    case vsThumbnails:
      FIconView->setViewMode(QListView::IconMode);
      FIconView->setIconSize(QSize(FWidth + 2, FHeight + 2));
      FIconView->setGridSize(QSize(FWidth + 24, FHeight + 44));
      break;
    case vsLargeIcons:
      FIconView->setViewMode(QListView::IconMode);
      FIconView->setIconSize(QSize(32, 32));
      FIconView->setGridSize(QSize(96, 72));
      break;
    case vsSmallIcons:
      FIconView->setViewMode(QListView::ListMode);
      FIconView->setFlow(QListView::LeftToRight);
      FIconView->setWrapping(true);
      FIconView->setIconSize(QSize(16, 16));
      FIconView->setGridSize(QSize(180, 20));
      break;
    case vsList:
      FIconView->setViewMode(QListView::ListMode);
      FIconView->setFlow(QListView::TopToBottom);
      FIconView->setWrapping(true);
      FIconView->setIconSize(QSize(16, 16));
      FIconView->setGridSize(QSize());
      break;
    default:
      break;
  }
  FStack->setCurrentWidget(CurrentView());
  if (hadFocus) CurrentView()->setFocus();
}

// ---- thumbnails

QPixmap TBrowsePreviews::Placeholder(const QTreeWidgetItem* item) const {
  QPixmap pixmap(FWidth + 2, FHeight + 2);
  pixmap.fill(QApplication::palette().color(QPalette::Base));
  QPainter painter(&pixmap);
  painter.setPen(QApplication::palette().color(QPalette::Mid));
  painter.drawRect(0, 0, FWidth + 1, FHeight + 1);
  const QPixmap icon = item->icon(0).pixmap(32, 32);
  painter.drawPixmap((FWidth + 2 - icon.width()) / 2, (FHeight + 2 - icon.height()) / 2, icon);
  return pixmap;
}

QPixmap TBrowsePreviews::Thumbnail(const QImage& image) const {
  // The image centred with a black frame; transparent around it.
  QPixmap pixmap(FWidth + 2, FHeight + 2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  const int x = (FWidth - image.width()) / 2, y = (FHeight - image.height()) / 2;
  painter.setPen(Qt::black);
  painter.drawRect(x, y, image.width() + 1, image.height() + 1);
  painter.drawImage(x + 1, y + 1, image);
  return pixmap;
}

void TBrowsePreviews::CancelThumbnails() {
  FCursor = -1;
  FThumbnailsDone = false;
  FThumbnailCount = 0;
  FThumbnailThread->Cancel();
}

void TBrowsePreviews::RestartThumbnails() {
  CancelThumbnails();
  if (FViewStyle != vsThumbnails) return;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList->topLevelItem(i);
    item->setIcon(0, QIcon(Placeholder(item)));
  }
  NextThumbnail();
}

void TBrowsePreviews::NextThumbnail() {
  while (++FCursor < FList->topLevelItemCount()) {
    const TPreviewRequest request = ThumbnailRequest ? ThumbnailRequest(FList->topLevelItem(FCursor)) : TPreviewRequest{};
    if (!request.Type) continue;
    FThumbnailThread->RequestFile(request.File, request.Entry, request.Type);
    return;
  }
  FCursor = -1;
  FThumbnailsDone = true;
  if (OnThumbnailsDone) OnThumbnailsDone();
}

void TBrowsePreviews::ThumbnailChanged() {
  FThumbnailPending = false;
  if (FViewStyle != vsThumbnails || FCursor < 0 || FCursor >= FList->topLevelItemCount()) return;
  const TPreviewResult result = FThumbnailThread->GetResult();
  if (result.State == pvCalculating || result.State == pvFinished) {
    const QImage image = ImageOf(*FThumbnailThread);
    if (!image.isNull()) FList->topLevelItem(FCursor)->setIcon(0, QIcon(Thumbnail(image)));
  }
  if (result.State == pvFinished) ++FThumbnailCount;
  if (result.State == pvFinished || result.State == pvFailed) NextThumbnail();
}

// ---- the large preview

void TBrowsePreviews::ShowPreviewLater(const TPreviewRequest& request) {
  FPendingPreview = request;
  FSelectionTimer->start();
}

void TBrowsePreviews::ShowPreviewNow(const TPreviewRequest& request) {
  FSelectionTimer->stop();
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
  FPreviewPanel->setToolTip(QString::fromStdString(result.Detail));
  if (!result.Status.empty()) {
    FPreviewPanel->setPixmap({});
    FPreviewPanel->setText(QString::fromStdString(result.Status));
    return;
  }
  const QImage image = ImageOf(*FPreviewThread);
  if (image.isNull()) return;
  FPreviewPanel->setPixmap(QPixmap::fromImage(image));
  FPreviewPanel->resize(image.size());
}

}  // namespace zv
