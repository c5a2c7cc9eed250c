#pragma once
// A document as the windows around it see it, apart from the window that shows it: its name, whether
// it has unsaved changes, and the three ways to save it. The close question, Save All and the shared
// File menu's save commands work on this interface.
#include <cstdint>
#include <string>

namespace zv {

// Where a document's window stands while neither maximized nor minimized, in its parent's coordinates.
struct TDocumentPlace {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class IDocument {
public:
  virtual ~IDocument() = default;
  // The name the window's caption shows.
  virtual std::string DocumentName() const = 0;
  // The file the document was loaded from or saved to; empty while untitled.
  virtual std::string DocumentFileName() const = 0;
  virtual bool DocumentModified() const = 0;
  // Each returns whether the document was written (false when the user cancelled).
  virtual bool Save() = 0;
  virtual bool SaveAs() = 0;
  virtual bool SaveCopy() = 0;
  // The window's normal place, which the file history keeps for the next opening; false while the
  // window is maximized or minimized, or the document has no window.
  virtual bool GetNormalPlace(TDocumentPlace& /*place*/) const { return false; }
  // Puts the window at the place; with keepSize it only moves.
  virtual void SetPlace(const TDocumentPlace& /*place*/, bool /*keepSize*/) {}
};

// Asks "Save changes to '...'?" for a modified document: Yes saves it, No lets it go, Cancel keeps it.
// True when the document may close; a failed save shows its error and keeps the document.
bool QuerySaveBeforeClose(IDocument& document);

}  // namespace zv
