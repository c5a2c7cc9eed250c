#pragma once
// What kind of content the system clipboard holds, so Paste commands are enabled only for content they
// accept; and the one place through which the windows put parameter texts on the clipboard and read
// text from it. Subscribers hear of every change of the kind. Main thread only.
#include <string>

#include "foundation/GenClasses.h"
#include "foundation/entries/ClipboardKinds.h"
#include "framework/controls/AdvServices.h"

namespace zv {

class EClipboardError : public Exception {
public:
  using Exception::Exception;
};

class TClipboardManager : public TNotificationManager, public IClipboardMonitor {
public:
  // The data format that carries the kind beside the text, so kinds 13 to 15 (which text alone cannot
  // tell) survive a refresh.
  static const char* const KindFormat;

  TClipboardKind Kind() const { return FKind; }
  // Classifies the clipboard again; notifies when the kind changed.
  void Refresh() override;
  // Puts the text on the clipboard; notifies when the kind changed, and always for files (kind 11).
  void SetText(const std::string& text, TClipboardKind kind);
  // Raises "Clipboard does not contain suitable data" when the clipboard holds no text.
  std::string GetText();
  // Empties the clipboard; kind 0.
  void Clear();

  // What the edit controls ask.
  bool HasText() override { return FKind != ckNone; }
  bool HasColor() override { return FKind == ckInteger; }
  bool HasComplex() override { return FKind == ckSlashText; }
  void ColorCopied() override { SetKind(ckInteger); }
  void ComplexCopied() override { SetKind(ckSlashText); }

private:
  void SetKind(TClipboardKind kind);

  TClipboardKind FKind = ckNone;
};

// The process-wide manager, made on first use (with the application object existing); it classifies
// the clipboard then. The program's start-up function installs it as the controls' clipboard monitor.
TClipboardManager& ClipboardManager();

}  // namespace zv
