#pragma once
// The documents opened and saved most recently, each with its window's place on the screen: listed in
// every File menu, and giving a window that opens a remembered document its old place. Also the
// program-wide Open dialog and the opening of any file by its name in the window that suits its type.
// Main thread only.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GenClasses.h"

class QMenu;

namespace zv {

class TStructuredSerializer;

class TFileHistoryItem : public TObject {
public:
  std::string FileName;  // empty for an untitled document
  std::string Entry;     // the entry inside a parameter or gradient file
  std::string Title;
  std::int32_t Flags = -1;
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // the window's normal place
  QPointer<QWidget> Window;  // the document window that shows the item now; not stored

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
  // The window stops showing its item: a remembered document keeps the window's place and the flags;
  // an untitled one leaves the list.
  void DetachWindow(QWidget* window, std::int32_t flags);
  void DocumentSaved(QWidget* window, const std::string& fileName, const std::string& entry, const std::string& title);
  // Binds a newly opened window to the front item while it waits for one, and moves it to the item's place.
  void RestorePlacement(QWidget* window);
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
// The program-wide Open dialog ("Open"); every chosen file is opened in order.
void ShowOpenDialog(QWidget* parent);

}  // namespace zv
