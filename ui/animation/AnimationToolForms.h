#pragma once
// The Statistics tool window (calculation progress of the active document, statistics and the
// iteration histogram of its active layer) and the Color Cycling tool window (starts and stops the
// animation manager's colour cycling and sets its speed).
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/base/ToolWindows.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTabWidget;
class QToolButton;

namespace zv {

class TAdvTrackBar;
class TLayerEngine;

// "Title - Subject" as a tool window's caption, or the title alone without a subject.
void SetToolWindowCaption(QWidget& form, const QString& title, const std::string& subject);

// The active document's active layer when it is calculated; none without a window.
TLayerEngine* ActiveLayerEngine();

// The histogram panel of the Iterations tab.
class THistogramPanel : public QWidget {
  Q_OBJECT
public:
  explicit THistogramPanel(QWidget* parent);
  bool LogScale() const { return FLogScale; }
  void SetLogScale(bool on);
  // The bin under a panel point, -1 without an active layer's bins.
  int BinAt(int x) const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool FLogScale = false;
};

class TStatisticsToolForm : public TDocumentToolForm {
  Q_OBJECT
public:
  explicit TStatisticsToolForm(TToolPanel* panel);
  ~TStatisticsToolForm() override;

  QString ValueText(const char* name) const;
  QTabWidget* Pages() const { return FPages; }
  THistogramPanel* Histogram() const { return FHistogram; }
  QComboBox* DisplayBox() const { return FDisplay; }
  QLabel* BinLabel() const { return FBinLabel; }
  // What the hover timer does: the label follows the bin under the cursor.
  void FollowCursor();
  void Refresh();

protected:
  void ActiveDocumentChanged(const TFractalNotice&) override { Refresh(); }
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  QLabel* AddValue(QGroupBox* group, int row, const char* caption, const char* name);

  QTabWidget* FPages;
  QGroupBox* FProgressGroup;
  QGroupBox* FLayerGroup;
  QProgressBar* FProgressBar;
  THistogramPanel* FHistogram;
  QLabel* FBinLabel;
  QComboBox* FDisplay;
  QTimer FHoverTimer;
};

class TCyclingToolForm : public TDocumentToolForm {
  Q_OBJECT
public:
  explicit TCyclingToolForm(TToolPanel* panel);
  ~TCyclingToolForm() override;

  QToolButton* BackwardButton() const { return FBackward; }
  QToolButton* ForwardButton() const { return FForward; }
  TAdvTrackBar* SpeedBar() const { return FSpeed; }
  void Refresh();

protected:
  void ActiveDocumentChanged(const TFractalNotice&) override { Refresh(); }

private:
  void ManagerChanged(TObject*) { Refresh(); }
  void DirectionClicked(QToolButton* button, bool forward);

  QWidget* FPanel;
  QToolButton* FBackward;
  QToolButton* FForward;
  TAdvTrackBar* FSpeed;
};

}  // namespace zv
