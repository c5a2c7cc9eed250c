#pragma once
// A document as the windows around it see it, apart from the window that shows it: its name, whether
// it has unsaved changes, and the three ways to save it. The close question, Save All and the shared
// File menu's save commands work on this interface.
#include <string>

namespace zv {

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
};

// Asks "Save changes to '...'?" for a modified document: Yes saves it, No lets it go, Cancel keeps it.
// True when the document may close; a failed save shows its error and keeps the document.
bool QuerySaveBeforeClose(IDocument& document);

}  // namespace zv
