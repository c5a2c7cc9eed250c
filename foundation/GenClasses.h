#pragma once
// Listener lists, the file stream that saves through a temporary file, a stream over a caller's
// memory, the base of the image readers and the preview bitmap. The thread classes are in GenThreads.h.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/CommonClasses.h"
#include "foundation/GenColor.h"
#include "platform/Stream.h"

namespace zv {

// ---- notification lists

// Listeners are method pointers called with the manager as sender, in the order added.
class TNotificationManager : public TOwnedObject {
public:
  void Add(const TNotifyEvent& listener);
  void Remove(const TNotifyEvent& listener);
  // A listener's exception ends the pass and reaches the caller. The count is taken when the pass
  // starts, so a listener added meanwhile is first called in the next pass; a listener removed
  // meanwhile is not called again.
  void Notify();
  int Count() const { return static_cast<int>(FListeners.size()); }

  virtual void Lock() {}
  virtual void Unlock() {}

private:
  std::vector<TNotifyEvent> FListeners;
};

// Holds its own re-entrant lock while it adds, removes and notifies.
class TLockedNotificationManager : public TNotificationManager {
public:
  void Lock() override { FLock.lock(); }
  void Unlock() override { FLock.unlock(); }

private:
  std::recursive_mutex FLock;
};

// ---- the safe file stream

class ESafeSaveError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// Opened with fmCreate, the stream writes a temporary file beside the target ("Picture.$00" for
// "Picture.zfr") and replaces the target only on Commit: flush, fsync, rename over the target and
// fsync the folder. A failure raises with the file name. A stream freed without Commit removes
// its temporary file and leaves the target as it was. A commit also removes the temporary files of the
// target's name that killed saves left: regular files of this user that no live save holds (a save
// keeps its own locked). Other modes open the named file directly.
class TSafeFileStream : public TFileStream {
public:
  TSafeFileStream(const std::string& fileName, uint32_t mode);
  ~TSafeFileStream() override;

  void Commit();
  const std::string& GetTargetName() const { return FTargetName; }
  const std::string& GetTempName() const { return FTempName; }

  // The name with its extension replaced by ".$" and two hexadecimal digits, the first of 00..FF
  // that does not exist (FF when all do).
  static std::string MakeTempName(const std::string& fileName);
  // The temporary name with the given index (0..255), taken or not.
  static std::string TempName(const std::string& fileName, int index);

  // Tests only: called with the temporary name once that file is complete and synced, right before
  // it replaces the target.
  static void (*BeforeReplace)(const std::string& tempName);

protected:
  [[noreturn]] void RaiseWriteError() override;

private:
  std::string FTargetName;
  std::string FTempName;
  bool FCommitted = false;
};

// Where the save of a document the user opened under that name goes: when the name is a symbolic
// link to a regular file, the file it leads to (so the link stays a link); else the name itself. A
// TSafeFileStream given the name alone replaces a link there with the new file.
std::string DocumentSaveTarget(const std::string& fileName);

// A regular file that a save must not replace: no write permission bit, or none for this user.
bool IsReadOnlyFile(const std::string& fileName);
// "Could not save 'NAME': the file is read-only."
std::string ReadOnlyFileMessage(const std::string& fileName);

// Reads a caller's memory; writes copy into it, clipped at its end. Neither grows nor frees it.
class TAccessMemoryStream : public TCustomMemoryStream {
public:
  TAccessMemoryStream(void* buffer, int64_t size) { SetPointer(buffer, size); }
  int64_t Write(const void* buffer, int64_t count) override;
};

// ---- image readers

// The base of the image file readers; a subclass's constructor reads the header and sets the
// size and the valid flag. ReadLine fills one row of width colours, top row first.
class TGenericImageReader : public TObject {
public:
  explicit TGenericImageReader(const std::string& fileName);
  virtual void ReadLine(TPackedColor* row) = 0;

  int32_t GetHeight() const { return FHeight; }
  int32_t GetWidth() const { return FWidth; }
  bool IsValid() const { return FValid; }

protected:
  int32_t FHeight = 0;
  bool FValid = false;
  std::unique_ptr<TFileStream> FStream;
  int32_t FWidth = 0;
};

// ---- the preview bitmap

// A 32-bit bitmap (rows top down, each pixel a TPackedColor) that draws a downscaled preview of
// a pixel source. The GUI wraps its memory in an image of the same layout to draw it.
class TPreviewBitmap : public TObject {
public:
  void SetSize(int width, int height);
  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  TPackedColor* GetScanLine(int row) { return FPixels.data() + static_cast<size_t>(row) * FWidth; }
  const TPackedColor* GetScanLine(int row) const { return FPixels.data() + static_cast<size_t>(row) * FWidth; }
  void Render();

protected:
  virtual TPackedColor GetPixel(int x, int y) = 0;
  virtual void GetSourceSize(int& width, int& height) = 0;

private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<TPackedColor> FPixels;
};

}  // namespace zv
