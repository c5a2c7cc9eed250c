#pragma once
// The download of the public formula collection: a thread fetches the index text from the collection's
// server, picks the address of the chosen download and saves that download to a private temporary file.
// Only https is spoken, except with loopback addresses (tests and local mirrors); certificates are
// verified, redirects are not followed, and sizes, stalls and the time a transfer takes are bounded.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/GenThreads.h"
#include "platform/Exception.h"

namespace zv {

class EDownloadFormulasError : public Exception {
public:
  using Exception::Exception;
};

// Download modes: the lines of the index text.
constexpr int dmFull = 0, dmMonthly = 1, dmWeekly = 2, dmSingleFile = 3;
// Thread states.
constexpr int dsConnecting = 0, dsDownloading = 1, dsDone = 2, dsFileNotFound = 3, dsError = 4;

// Caps: the index text, and any download.
constexpr int64_t MaxIndexTextSize = 64 * 1024;
constexpr int64_t MaxFormulaDownloadSize = int64_t{512} << 20;

// A file of the caller's own in a folder: created with O_EXCL and mode 0600 under a fresh name, and
// removed when the object goes unless it was kept under another name. It stays locked while the object
// lives, so that the files of killed processes can be told from those in use.
class TPrivateTempFile {
public:
  // Raises EFCreateError with the folder when no file can be made there.
  TPrivateTempFile(const std::string& folder, const std::string& prefix);
  // Removes the files of the prefix's pattern in the folder that a killed process left: regular files of
  // this user that no object holds. Links and other names stay.
  static void RemoveStale(const std::string& folder, const std::string& prefix);
  ~TPrivateTempFile();
  TPrivateTempFile(const TPrivateTempFile&) = delete;
  TPrivateTempFile& operator=(const TPrivateTempFile&) = delete;

  const std::string& GetFileName() const { return FFileName; }
  int GetHandle() const { return FHandle; }
  void Close();
  // Renames the file to the path; it is then no longer removed.
  void Keep(const std::string& path);

private:
  std::string FFileName;
  int FHandle = -1;
  int FLockHandle = -1;  // the same open file, holding the lock after Close
};

// The index text's addresses: lines trimmed of blanks, empty lines dropped; fewer than four raise
// "Formula database URL not found".
std::vector<std::string> ParseFormulaIndex(const std::string& text);
// The address of a download: line 1 to 4 of the index by mode; in single-file mode every "%s" (any case)
// of the template becomes the percent-encoded file name.
std::string DownloadAddress(const std::vector<std::string>& addresses, int mode, const std::string& fileName);
// True for an address the download may fetch: https, or http to a loopback address.
bool IsAllowedDownloadAddress(const std::string& address);
// The index text's address under a server's base address.
std::string FormulaIndexAddress(const std::string& baseAddress);

class TDownloadFormulasThread : public TGeneralLockedThread {
public:
  // Created suspended. The temporary file goes in the folder; mode 3 needs a formula file name.
  TDownloadFormulasThread(const std::string& baseAddress, int mode, const std::string& fileName,
                          const std::string& tempFolder);
  ~TDownloadFormulasThread() override;

  // A file of certificates to trust instead of the system's; empty: the system's.
  void SetCaFile(const std::string& fileName) { FCaFile = fileName; }
  // Seconds: the connection's time-out, and how long the transfer may stay below one byte a second.
  void SetTimeouts(long connectSeconds, long lowSpeedSeconds);
  // Each transfer's deadline, scaled to its size: the grace period plus one second for every
  // minimumBytesPerSecond bytes that arrived. A server that trickles falls behind it and fails.
  void SetDeadline(double graceSeconds, double minimumBytesPerSecond);
  // Stops a running transfer at once: its connection is shut down.
  void Terminate() override;

  // Records the start time and lets the thread run.
  void Start();

  double Progress();
  int State();
  std::string ErrorMessage();
  uint32_t ElapsedMs();
  int GetMode() const { return FMode; }
  const std::string& GetFileName() const { return FFileName; }
  // After dsDone, the download, now the caller's; null before or when taken already.
  std::unique_ptr<TPrivateTempFile> TakeDownload();

protected:
  void Execute() override;

private:
  struct TTransfer;
  // GETs the address into the sink; the HTTP status must be 200.
  void Get(const std::string& address, TTransfer& transfer);
  static int TransferInfo(void* data, int64_t total, int64_t now, int64_t, int64_t);
  void SetState(int state);

  const std::string FBaseAddress;
  const int FMode;
  const std::string FFileName;
  const std::string FTempFolder;
  std::string FCaFile;
  long FConnectTimeout = 30;
  long FLowSpeedTime = 60;
  double FDeadlineGrace = 60;
  double FMinimumRate = 1024;
  // The connection of the running transfer, -1 without one; shut down by Terminate.
  std::mutex FSocketLock;
  int FSocket = -1;  // guarded by FSocketLock
  // Guarded by the thread's lock.
  int FState = dsConnecting;
  double FProgress = 0;
  std::string FErrorMessage;
  uint32_t FStartTime = 0;
  int64_t FExpectedSize = 0;
  std::unique_ptr<TPrivateTempFile> FDownload;
};

}  // namespace zv
