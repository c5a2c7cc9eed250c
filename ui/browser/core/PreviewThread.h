#pragma once
// The browser's preview threads: each renders the entry last asked for into a small document of at most
// W x H pixels on low-priority calculation threads, takes finished parameter-set previews from the
// preview cache and stores new ones there. The browser asks on its own thread, is told of progress
// through a callback on the preview thread, and reads the image and the state back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/browser/core/PreviewCache.h"

namespace zv {

class TFileType;
class TPreviewDocument;
class TPreviewPolicy;

// Preview states.
constexpr int pvIdle = 0, pvStarted = 1, pvLoading = 2, pvCalculating = 3, pvFinished = 4, pvFailed = 5;

constexpr const char* PreviewLoadingText = "Loading...";
constexpr const char* PreviewErrorText = "Contains errors.";

struct TPreviewResult {
  int State = pvIdle;
  int32_t Width = 0;
  int32_t Height = 0;
  std::string Status;  // "Loading...", "Contains errors." or empty
  std::string Detail;  // an error message
};

class TPreviewThread {
public:
  // Starts at once. The cache may be null (no cache).
  TPreviewThread(TPreviewCache* cache, int32_t width, int32_t height);
  // Waits for the thread; a window that may close while a file blocks the thread calls Release instead.
  ~TPreviewThread();
  TPreviewThread(const TPreviewThread&) = delete;
  TPreviewThread& operator=(const TPreviewThread&) = delete;

  // A preview of an entry of a file: a parameter set, a fractal file's parameters, a gradient, or a
  // formula, colouring or transformation shown on the kind's preview parameter set. A gradient type
  // without an entry reads the whole file as a MAP palette.
  void RequestFile(const std::string& fileName, const std::string& entry, TFileType* type);
  // A preview of entry text: the body of a parameter or gradient entry.
  void RequestText(const std::string& text, TFileType* type);
  // Drops the preview.
  void Cancel();
  // New preview size: the next request starts afresh.
  void SetSize(int32_t width, int32_t height);

  TPreviewResult GetResult() const;
  // The current image as 32-bit pixels (blue, green, red, 255), rows top first; empty without one.
  std::vector<uint32_t> GetImage(int32_t& width, int32_t& height) const;
  // Called on the preview thread (or a calculation thread) whenever something changed; it may only post.
  void SetCallback(std::function<void()> callback);
  // Whether the last request went through the calculation (false for a cache hit).
  bool Calculated() const;

  // Clears the callback and lets the thread free itself when its body returns; the object must not be
  // used afterwards. A thread blocked on a slow file therefore never holds up a closing window.
  static void Release(std::unique_ptr<TPreviewThread> thread);

private:
  struct TRequest {
    std::string FileName, Entry, Text;
    TFileType* Type = nullptr;
    // The kind's preview parameter set and whether formula previews are cached, taken from the settings
    // when the request is made.
    std::string PreviewFile, PreviewEntry;
    bool CacheFormulas = true;
  };

  void Execute();
  // Takes the settings the request needs, then posts it.
  void Request(TRequest request);
  void Post(const TRequest& request);
  void TakeRequest();
  void PreviewParameter(const TRequest& request);
  void PreviewGradient(const TRequest& request);
  void PreviewFormula(const TRequest& request);
  std::unique_ptr<TPreviewDocument> CreatePreviewDocument();
  // A new document with its update open, holding the kind's preview parameter set (none for gradients);
  // loadFailed runs when the set does not load.
  std::unique_ptr<TPreviewDocument> PreparePreviewDocument(const TRequest& request,
                                                           const std::function<void(TPreviewDocument&)>& loadFailed);
  // Closes the document's update, which starts its calculation (layer 0 in one pass with onePass), and
  // shows it; false when a newer request came meanwhile.
  bool AdoptDocument(std::unique_ptr<TPreviewDocument> document, bool onePass, std::string reuseKey = {});
  // What a formula preview's document was prepared for (the kind, its preview set and the size); empty
  // for other kinds, whose documents are never reused.
  std::string ReuseKey(const TRequest& request) const;
  void SetState(int state, const std::string& detail = {});
  void Notify();
  void WakeToCheck();
  bool TryCache(const std::string& key);

  TPreviewCache* FCache;
  // Outlives every document of the thread, whose calculations share its manager.
  std::unique_ptr<TPreviewPolicy> FPolicy;
  mutable std::mutex FRequestLock;  // guards the fields below up to the callback
  std::condition_variable FWake;
  bool FWoken = false;  // a new request
  bool FCheck = false;  // the document may have completed
  bool FTerminated = false;
  bool FReleased = false;
  TRequest FRequest;
  int32_t FWidth, FHeight;
  int FState = pvIdle;
  std::string FStatus, FDetail;
  std::unique_ptr<TPreviewDocument> FDocument;
  std::string FDocumentKey;  // the document's reuse key
  // Only on the preview thread: the last formula preview's document, kept for the next request of the
  // same kind, which selects its entry into it instead of loading the preview set again.
  std::unique_ptr<TPreviewDocument> FReusable;
  std::string FReusableKey;
  std::unique_ptr<TPreviewImage> FCachedImage;
  std::string FPendingKey;
  bool FCalculated = false;
  std::atomic<bool> FAbort{false};

  mutable std::mutex FCallbackLock;  // guards FCallback
  std::function<void()> FCallback;

  std::thread FThread;
};

// Ends every live preview thread at program end: waits up to 10 seconds for them, then closes the cache
// so that a thread still blocked on a slow file finds it closed. True when every thread had ended.
bool ShutDownPreviewThreads(TPreviewCache* cache, std::chrono::milliseconds wait = std::chrono::seconds(10));

// Called by a preview thread before it reads a file; tests stand in a slow disk here. Null: none.
void SetPreviewReadHook(std::function<void(const std::string& fileName)> hook);

}  // namespace zv
