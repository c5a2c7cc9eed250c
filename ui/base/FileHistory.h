#pragma once
// The documents opened and saved most recently, each with its window's place on the screen: listed in
// every File menu, and giving a window that opens a remembered document its old place. Also the
// program-wide Open dialog and the opening of any file by its name in the window that suits its type.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "foundation/GenClasses.h"
#include "ui/base/Documents.h"

class QMenu;
class QWidget;

namespace zv {

class TStructuredSerializer;

class TFileHistoryItem : public TObject {
public:
  std::string FileName;  // empty for an untitled document
  std::string Entry;     // the entry inside a parameter or gradient file
  std::string Title;
  std::int32_t Flags = -1;
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // its window's normal place
  IDocument* Document = nullptr;  // the document that shows the item now; not stored

  bool Untitled() const { return FileName.empty() && Entry.empty(); }
  void Serialize(TStructuredSerializer& serializer);
};

class TFileHistoryManager : public TNotificationManager {
public:
  static constexpr int MaxItems = 32;
  static constexpr const char* Key = "FileHistory";

  TFileHistoryManager();
  ~TFileHistoryManager() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  const TFileHistoryItem& Item(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }

  void AddDocument(const std::string& fileName, const std::string& entry);
  void AddUntitled();
  // The document stops showing its item: a remembered item keeps the window's place and the flags; an
  // untitled one leaves the list. Every document detaches before it goes.
  void DetachDocument(IDocument& document, std::int32_t flags);
  void DocumentSaved(IDocument& document, const std::string& fileName, const std::string& entry,
                     const std::string& title);
  // Binds a newly opened document to the front item while it waits for one, and puts its window at the
  // item's place.
  // Whether the document took a stored place.
  bool RestorePlacement(IDocument& document);
  void KeepSize() { FKeepSize = true; }
  void SetTitle(const std::string& title);
  // The front item's flags while it waits for its window, else -1.
  std::int32_t GetFlags() const;
  // Fills the history items of a File menu (actions named "HistoryItem1".."HistoryItem9" and the
  // separator "HistorySeparator").
  void FillMenu(QMenu* fileMenu) const;
  // Opens the item as its menu entry does.
  void OpenItem(int index);

  void Load();
  void Save();
  void Serialize(TStructuredSerializer& serializer);

private:
  void PutFront(const std::string& fileName, const std::string& entry, bool untitled);
  void ConfigurationChanged(TObject* sender);

  std::vector<std::unique_ptr<TFileHistoryItem>> FItems;
  bool FFrontPending = false;
  bool FKeepSize = false;
};

// Made and loaded on first use.
TFileHistoryManager& FileHistoryManager();

// Opens a file by its name in the window that suits its type, through the hooks registry: fractal
// files, parameter and gradient files (the browser), palettes, render jobs, and any other file as text.
void OpenDocumentFile(const std::string& fileName);
// Opens an entry of a collection file in the window that suits the file's type: a parameter set in a
// fractal window, any other entry as a gradient. A new document kind is added to the opener beside both.
void OpenDocumentEntry(const std::string& fileName, const std::string& entry);
// The program-wide Open dialog ("Open"); every chosen file is opened in order.
void ShowOpenDialog(QWidget* parent);

}  // namespace zv
