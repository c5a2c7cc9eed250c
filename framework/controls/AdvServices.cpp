#include "framework/controls/AdvServices.h"

#include <atomic>

namespace zv {
namespace {

std::atomic<IClipboardMonitor*> installedMonitor{nullptr};

}  // namespace

void SetEditClipboardMonitor(IClipboardMonitor* monitor) { installedMonitor.store(monitor, std::memory_order_release); }

IClipboardMonitor* EditClipboardMonitor() { return installedMonitor.load(std::memory_order_acquire); }

void RefreshEditClipboardMonitor() {
  if (IClipboardMonitor* monitor = EditClipboardMonitor()) monitor->Refresh();
}

}  // namespace zv
