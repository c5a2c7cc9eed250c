/*
 * Shows crash reports in a modal box on the GUI thread and handles the text, saving and printing
 * behind them. ReportException gathers its report on the calling thread, then hands it to
 * ShowCrashReportBox, which opens the box or queues it. Fatal signals take two runs:
 * StartFatalSignalReport installs the reporting for a folder, and OfferFatalReports in a later run
 * reads what is pending there. A failure to save, install or mark goes to standard error and does
 * not stop the rest.
 */
#include "framework/controls/CrashReportBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "foundation/GenProgram.h"
#include "platform/CrashReport.h"

namespace zv {

namespace {

void ShowBox(const QString& intro, const QString& report) {
  QDialog box(QApplication::activeWindow());
  box.setObjectName(QStringLiteral("CrashReportBox"));
  box.setWindowTitle(QStringLiteral("Zarvex Orbita"));
  auto* layout = new QVBoxLayout(&box);
  auto* label = new QLabel(intro, &box);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  auto* text = new QPlainTextEdit(report, &box);
  text->setObjectName(QStringLiteral("ReportText"));
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setMinimumSize(560, 260);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("CopyButton"));
  // Copies the whole report, whatever part of it is selected.
  QObject::connect(copy, &QPushButton::clicked, &box, [report] { QApplication::clipboard()->setText(report); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}

// A file that cannot be opened gives an empty string, because the stream does not throw. Binary
// mode keeps the bytes as they were written.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string ReportProgramLine() {
  return ProgramInformation().GetProductName() + " " + ProgramInformation().GetVersion().ToString();
}

void ShowCrashReportBox(const QString& intro, const QString& report) {
  // Without an application object there is no GUI thread to show the box on, so the call does
  // nothing.
  if (!qApp) return;
  // Widgets may only be used on the GUI thread. The queued call returns before the box opens, so
  // its lambda holds copies of both texts.
  if (QThread::currentThread() == qApp->thread())
    ShowBox(intro, report);
  else
    QMetaObject::invokeMethod(qApp, [intro, report] { ShowBox(intro, report); }, Qt::QueuedConnection);
}

void ReportException(const std::string& className, const std::string& message) {
  // The frames of this function and of the hook that called it are left out.
  const std::string report = ExceptionReportText(ReportProgramLine(), className, message, CurrentBacktrace(2));
  // Standard error keeps the report when no box can show and no file can be written.
  std::fprintf(stderr, "%s\n", report.c_str());
  QString intro = QStringLiteral("An error occurred in Zarvex Orbita:\n%1").arg(QString::fromStdString(message));
  try {
    const std::string saved = SaveCrashReport(CrashReportFolder(), "exception", report);
    // The path goes into its own literal before the texts are joined, so a "%1" inside the message
    // stays as it is.
    intro += QStringLiteral("\n\nThe report was saved as %1.").arg(QString::fromStdString(saved));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  ShowCrashReportBox(intro, QString::fromStdString(report));
}

void StartFatalSignalReport() {
  try {
    InstallFatalSignalReport(CrashReportFolder(), ReportProgramLine());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
}

void OfferFatalReports() {
  for (const std::string& path : PendingFatalReports(CrashReportFolder())) {
    const std::string report = DemangleFrames(ReadText(path));
    // A report that cannot be marked is still shown.
    try {
      MarkReportOffered(path);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
    }
    ShowCrashReportBox(QStringLiteral("Zarvex Orbita ended unexpectedly when it last ran. This is the report it "
                                      "saved as %1; nothing was sent anywhere.")
                           .arg(QString::fromStdString(path)),
                       QString::fromStdString(report));
  }
}

}  // namespace zv
