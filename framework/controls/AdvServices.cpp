/*
 * Answers the controls' clipboard questions through one replaceable monitor, which is at first a
 * plain reader that looks at the live clipboard for each question and ignores notices of copies.
 */
#include "framework/controls/AdvServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/Hook.h"

namespace zv {

QString ClipboardText() { return QGuiApplication::clipboard()->text(); }

namespace {

// Without the clipboard manager every question reads the clipboard; copies need no bookkeeping.
class TClipboardReader final : public IClipboardMonitor {
public:
  bool HasText() override {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
  }
  void Refresh() override {}
  bool HasColor() override { return ParseColorText(ClipboardText()).has_value(); }
  bool HasComplex() override { return ClipboardText().contains('/'); }
  void ColorCopied() override {}
  void ComplexCopied() override {}
};

IClipboardMonitor& ClipboardReader() {
  // Built on the first call. The hook below starts with only this function's address, which is
  // what lets it be initialised at compile time.
  static TClipboardReader reader;
  return reader;
}

constinit THook<IClipboardMonitor> monitorHook{&ClipboardReader};

}  // namespace

IClipboardMonitor& ClipboardMonitor() { return monitorHook.Get(); }

IClipboardMonitor* InstallClipboardMonitor(IClipboardMonitor* monitor) { return monitorHook.Install(monitor); }

void RefreshEditClipboardMonitor() { ClipboardMonitor().Refresh(); }

}  // namespace zv
