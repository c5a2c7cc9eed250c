/*
 * Fetches a short index text over HTTP, takes one address from it by mode and saves what that
 * address serves to a locked temporary file. Execute drives this on the worker thread: Get runs
 * once for the index into memory and once for the download into the file, and a TTransfer carries
 * limits and results between Get and the curl callbacks. State, progress, error text and the
 * finished file pass to the owner under the thread's lock. A second lock guards the socket, so
 * that Terminate can break a blocked transfer. Settings are read without a lock, so they must be
 * in place before Start.
 */
#include "update/FormulaDownload.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "foundation/CommonClasses.h"
#include "foundation/CommonUtils.h"
#include "foundation/GenProgram.h"
#include "framework/GenSetup.h"
#include "platform/AsciiText.h"
#include "platform/SharedLibrary.h"
#include "update/FormulaInstaller.h"
#include "update/FormulaZip.h"

namespace zv {
namespace {

// An HTTP answer other than 200: the status line is the message, the code decides what it means.
class EHttpStatusError : public EDownloadFormulasError {
public:
  // The code is kept apart from the text so that Execute can tell a redirect from other failures.
  EHttpStatusError(long code, const std::string& message) : EDownloadFormulasError(message), Code(code) {}
  long Code;
};

// The early return matters: for a text of blanks only, the position would be npos and substr would
// throw. For "  a b " the first is 2 and the last 4, so 3 characters remain: "a b".
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string PercentEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : text) {
    // A plain char may be negative, and shifting it would index before the digits. As an unsigned
    // byte, 0xE9 gives 14 and 9, so "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~')
      result += c;
    else
      result += {'%', hex[byte >> 4], hex[byte & 15]};
  }
  return result;
}

bool IsLoopbackHost(const std::string& host) {
  if (SameTextAscii(host, "localhost") || host == "[::1]") return true;
  in_addr address;
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// libcurl, opened on the first download rather than linked: it and the many libraries it needs would
// otherwise load with every start of the program.
struct TCurl {
  // Must stay the first member: members are initialised in the order of declaration, and each
  // pointer below is looked up through it.
  TSharedLibrary Library{"libcurl.so.4", "Downloading formulas"};
// A function of the library, as a member of its own name and type.
#define ZV_CURL_FUNCTION(name) decltype(&::name) name = Library.Function<decltype(::name)>(#name)
  ZV_CURL_FUNCTION(curl_global_init);
  ZV_CURL_FUNCTION(curl_easy_init);
  ZV_CURL_FUNCTION(curl_easy_cleanup);
  ZV_CURL_FUNCTION(curl_easy_setopt);
  ZV_CURL_FUNCTION(curl_easy_perform);
  ZV_CURL_FUNCTION(curl_easy_getinfo);
  ZV_CURL_FUNCTION(curl_easy_strerror);
  ZV_CURL_FUNCTION(curl_url);
  ZV_CURL_FUNCTION(curl_url_cleanup);
  ZV_CURL_FUNCTION(curl_url_set);
  ZV_CURL_FUNCTION(curl_url_get);
  ZV_CURL_FUNCTION(curl_free);
#undef ZV_CURL_FUNCTION

  // Runs after the pointers are resolved; the name here means the member, not the function
  // declared by curl's header.
  TCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The library, opened and initialised once; raises EDownloadFormulasError with the loader's reason
// when it cannot be, each time it is asked for.
const TCurl& Curl() {
  // Serialises the first use, since curl's global initialisation must not run in two threads at
  // once.
  static std::mutex lock;
  static std::unique_ptr<TCurl> curl;
  const std::lock_guard<std::mutex> guard(lock);
  if (!curl) {
    try {
      // If this throws, the pointer stays null, so the next call tries again.
      curl = std::make_unique<TCurl>();
    } catch (const ESharedLibraryError& error) {
      throw EDownloadFormulasError(error.Message());
    }
  }
  // The reference outlives the lock because nothing replaces the object once it is set.
  return *curl;
}

struct TCurlDeleter {
  void operator()(CURL* curl) const { Curl().curl_easy_cleanup(curl); }
};

}  // namespace

// ---- TPrivateTempFile

TPrivateTempFile::TPrivateTempFile(const std::string& folder, const std::string& prefix) {
  // mkostemps overwrites the six X's in place and needs the length of the suffix behind them, 4
  // for ".tmp".
  std::string pattern = JoinPath(folder, prefix + "XXXXXX.tmp");
  // mkostemps opens with O_CREAT | O_EXCL and mode 0600.
  FHandle = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (FHandle < 0) throw EFCreateError("Cannot create file \"" + pattern + "\". " + SystemErrorText(errno));
  // Set only once the file exists, since the destructor and Keep act on this name.
  FFileName = pattern;
  // The lock belongs to the open file, which the duplicate keeps open once the writer closes its handle.
  FLockHandle = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
  ::flock(FHandle, LOCK_EX | LOCK_NB);
}

// The name is removed while the duplicate still holds the lock, so RemoveStale in another process
// cannot take the file for an abandoned one in between. After Keep the name is empty and nothing
// is unlinked.
TPrivateTempFile::~TPrivateTempFile() {
  Close();
  if (!FFileName.empty()) ::unlink(FFileName.c_str());
  if (FLockHandle >= 0) ::close(FLockHandle);
}

// Tells abandoned files from live ones by the lock: the system drops a flock when its process
// dies, so a lock that can be taken has no holder.
void TPrivateTempFile::RemoveStale(const std::string& folder, const std::string& prefix) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return;
  while (const dirent* item = ::readdir(dir.get())) {
    // With the prefix "Zvdb-" a match has 5 + 10 = 15 characters, as in "Zvdb-a1B2c3.tmp".
    const std::string name = item->d_name;
    // The names mkostemps makes: the prefix, six characters, ".tmp".
    if (name.size() != prefix.size() + 10 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO of a matching
    // name from blocking it.
    const int fd = ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // The tests run in this order on purpose. The name is looked up again after the lock is held,
    // because it may have passed to another file since the open; only the same device and inode
    // prove that unlinking hits the file that was locked.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(::dirfd(dir.get()), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      ::unlinkat(::dirfd(dir.get()), name.c_str(), 0);
    ::close(fd);
  }
}

// May be called repeatedly. The lock survives, as FLockHandle still refers to the same open file.
void TPrivateTempFile::Close() {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
}

// rename replaces an existing target in one step but works only within one file system. When it
// fails, the name is still set, so the destructor removes the file.
void TPrivateTempFile::Keep(const std::string& path) {
  Close();
  if (::rename(FFileName.c_str(), path.c_str()) != 0)
    throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(errno));
  // From here the destructor has nothing to unlink, and the lock is no longer needed.
  FFileName.clear();
  if (FLockHandle >= 0) ::close(FLockHandle);
  FLockHandle = -1;
}

// ---- addresses

std::vector<std::string> ParseFormulaIndex(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound includes text.size(), where substr still yields an empty string. For "a\r\nb" the
  // pieces are "a", an empty one between CR and LF, and "b"; then start is 5 and the loop ends.
  while (start <= text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    std::string line = TrimBlanks(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  // Each mode indexes one of the first four lines, so a shorter index is refused whole, even if
  // the wanted line is there.
  if (lines.size() < 4) throw EDownloadFormulasError("Formula database URL not found");
  return lines;
}

std::string DownloadAddress(const std::vector<std::string>& addresses, int mode, const std::string& fileName) {
  if (mode < dmFull || mode > dmSingleFile || addresses.size() < 4)
    throw EDownloadFormulasError("Formula database URL not found");
  std::string address = addresses[static_cast<size_t>(mode)];
  if (mode != dmSingleFile) return address;
  const std::string encoded = PercentEncode(fileName);
  // With the name "a b.txt", "get?f=%s" becomes "get?f=a%20b.txt". The search resumes behind the
  // inserted text, so the name itself is never scanned, and other escapes such as "%20" in the
  // template stay as they are.
  for (size_t at = 0; (at = address.find('%', at)) != std::string::npos;) {
    if (at + 1 < address.size() && LowerAscii(address[at + 1]) == 's') {
      address.replace(at, 2, encoded);
      at += encoded.size();
    } else {
      ++at;
    }
  }
  return address;
}

// Uses curl's own URL parser, so that the check and the later transfer split the address the same
// way. An address without a scheme is refused, because flags of 0 let curl neither guess nor
// assume one.
bool IsAllowedDownloadAddress(const std::string& address) {
  const TCurl& api = Curl();
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(api.curl_url(), api.curl_url_cleanup);
  if (!url || api.curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool allowed = false;
  if (api.curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      api.curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0') {
    if (SameTextAscii(scheme, "https"))
      allowed = true;
    else if (SameTextAscii(scheme, "http"))
      allowed = IsLoopbackHost(host);
  }
  // curl hands over both strings to the caller. One that was never fetched is still null, which
  // curl_free accepts.
  api.curl_free(scheme);
  api.curl_free(host);
  return allowed;
}

// Major version 7 asks for "formuladb-v7.txt"; the slash is added only if the base does not end
// with one.
std::string FormulaIndexAddress(const std::string& baseAddress) {
  const std::string base = baseAddress.empty() ? std::string(DefaultFormulaServer) : baseAddress;
  char name[32];
  std::snprintf(name, sizeof name, "formuladb-v%d.txt", ProgramInformation().GetVersion().FMajor);
  return base + (base.back() == '/' ? "" : "/") + name;
}

// ---- TDownloadFormulasThread

struct TDownloadFormulasThread::TTransfer {
  // Set by Get, since the curl callbacks receive only a pointer to this struct.
  TDownloadFormulasThread* Thread = nullptr;
  // The largest body accepted, in bytes.
  int64_t Cap = 0;
  bool TrackProgress = false;
  // Either into the text or into the file.
  std::string Text;
  // Below zero the body goes to Text. The descriptor is borrowed from the temporary file and not
  // closed here.
  int Handle = -1;
  std::string Path;
  // Body bytes accepted so far; the cap, the deadline and the signature check in Execute rest on
  // it.
  int64_t Received = 0;
  std::chrono::steady_clock::time_point Start;
  // A callback can only tell curl to stop, not why. These flags and WriteError keep the reason for
  // Get to raise.
  bool TooLate = false;
  bool TooLarge = false;
  int WriteError = 0;
  std::string StatusLine;
};

// The four values are const members, so both threads can read them without the lock.
TDownloadFormulasThread::TDownloadFormulasThread(const std::string& baseAddress, int mode, const std::string& fileName,
                                                 const std::string& tempFolder)
    : TGeneralLockedThread(true), FBaseAddress(baseAddress), FMode(mode), FFileName(fileName), FTempFolder(tempFolder) {}

// The thread has to be ended here: Execute uses this class's members, which are gone once the base
// destructor runs.
TDownloadFormulasThread::~TDownloadFormulasThread() {
  Terminate();  // this class's own, which also ends a transfer at once
  TerminateAndWait();
}

// Takes no lock, and Get reads the values on the worker thread, so call it before Start. The same
// goes for SetDeadline and SetCaFile.
void TDownloadFormulasThread::SetTimeouts(long connectSeconds, long lowSpeedSeconds) {
  FConnectTimeout = connectSeconds;
  FLowSpeedTime = lowSpeedSeconds;
}

void TDownloadFormulasThread::SetDeadline(double graceSeconds, double minimumBytesPerSecond) {
  FDeadlineGrace = graceSeconds;
  FMinimumRate = minimumBytesPerSecond;
}

// The request is set before the socket is looked at. The open callback tests it under the same
// lock, so it either refuses a new socket or has already stored one for the shutdown here.
void TDownloadFormulasThread::Terminate() {
  TGeneralLockedThread::Terminate();
  // curl looks at the stop request only between pieces, or once a second when none come.
  const std::lock_guard<std::mutex> guard(FSocketLock);
  // Shuts down without closing: the descriptor stays reserved until curl closes it, so its number
  // cannot be reused meanwhile.
  if (FSocket >= 0) ::shutdown(FSocket, SHUT_RDWR);
}

void TDownloadFormulasThread::Start() {
  {
    TLocker<TDownloadFormulasThread> lock(*this);
    // Set before the thread runs, in a block of its own so that the lock is released before
    // Resume.
    FStartTime = MillisecondCounter();
  }
  Resume();
}

double TDownloadFormulasThread::Progress() {
  TLocker<TDownloadFormulasThread> lock(*this);
  return FProgress;
}

int TDownloadFormulasThread::State() {
  TLocker<TDownloadFormulasThread> lock(*this);
  return FState;
}

std::string TDownloadFormulasThread::ErrorMessage() {
  TLocker<TDownloadFormulasThread> lock(*this);
  return FErrorMessage;
}

uint32_t TDownloadFormulasThread::ElapsedMs() {
  TLocker<TDownloadFormulasThread> lock(*this);
  // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 gives 32 ms.
  return MillisecondCounter() - FStartTime;
}

// Moving under the lock leaves null behind, so a second call gets nothing. Execute stores the file
// and sets dsDone in one locked step, so whoever sees dsDone finds it here.
std::unique_ptr<TPrivateTempFile> TDownloadFormulasThread::TakeDownload() {
  TLocker<TDownloadFormulasThread> lock(*this);
  return std::move(FDownload);
}

void TDownloadFormulasThread::SetState(int state) {
  TLocker<TDownloadFormulasThread> lock(*this);
  FState = state;
}

// curl calls this regularly during a transfer, also when no data arrives; a result other than 0
// aborts it.
int TDownloadFormulasThread::TransferInfo(void* data, int64_t total, int64_t now, int64_t, int64_t) {
  auto& transfer = *static_cast<TTransfer*>(data);
  TDownloadFormulasThread& thread = *transfer.Thread;
  if (thread.IsTerminated()) return 1;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - transfer.Start).count();
  // With the defaults of 60 s and 1024 bytes a second, a transfer that has received 1 MiB may have
  // run for 60 + 1024 = 1084 s.
  if (elapsed > thread.FDeadlineGrace + static_cast<double>(transfer.Received) / thread.FMinimumRate) {
    transfer.TooLate = true;
    return 1;
  }
  // The total is 0 while the size is unknown; progress then stays put until Execute sets it to 1.
  if (transfer.TrackProgress && total > 0) {
    TLocker<TDownloadFormulasThread> lock(thread);
    thread.FExpectedSize = total;
    thread.FProgress = std::clamp(static_cast<double>(now) / static_cast<double>(total), 0.0, 1.0);
  }
  return 0;
}

// Runs one request to its end on the calling thread. It returns only for status 200; every other
// outcome leaves as an exception.
void TDownloadFormulasThread::Get(const std::string& address, TTransfer& transfer) {
  if (!IsAllowedDownloadAddress(address)) throw EDownloadFormulasError("Only https addresses can be downloaded");
  const TCurl& api = Curl();
  std::unique_ptr<CURL, TCurlDeleter> curl(api.curl_easy_init());
  if (!curl) throw EDownloadFormulasError("Could not start the download");
  char errorText[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  transfer.Thread = this;
  api.curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  api.curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect therefore comes back as a plain 3xx status, which Execute reads as a missing file
  // in single-file mode.
  api.curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api.curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!FCaFile.empty()) api.curl_easy_setopt(c, CURLOPT_CAINFO, FCaFile.c_str());
  // Keeps curl from using signals for time-outs, which do not suit a program with several threads.
  api.curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, FConnectTimeout);
  api.curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, FLowSpeedTime);
  // Catches only a size that is announced; the write callback enforces the same cap on the bytes
  // that really arrive.
  api.curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.Cap));
  api.curl_easy_setopt(c, CURLOPT_USERAGENT, "Zarvex Orbita");
  api.curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  // Despite its name, 0 is what switches the progress callback on, and cancelling and the deadline
  // depend on it.
  api.curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api.curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  using TInfo = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  // setopt is variadic, so a lambda must be cast to a function pointer; otherwise the closure
  // object itself would be passed.
  api.curl_easy_setopt(
      c, CURLOPT_XFERINFOFUNCTION,
      static_cast<TInfo>([](void* data, curl_off_t total, curl_off_t now, curl_off_t upTotal, curl_off_t upNow) {
        return TransferInfo(data, total, now, upTotal, upNow);
      }));
  // The connection is ours to open and close, so that Terminate can shut it down.
  api.curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
  using TOpen = curl_socket_t (*)(void*, curlsocktype, curl_sockaddr*);
  api.curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION,
                       static_cast<TOpen>([](void* data, curlsocktype, curl_sockaddr* address) -> curl_socket_t {
                         auto& thread = *static_cast<TDownloadFormulasThread*>(data);
                         const std::lock_guard<std::mutex> guard(thread.FSocketLock);
                         // Tested under the lock: a stop request that came before there was a
                         // socket to shut down is noticed here.
                         if (thread.IsTerminated()) return CURL_SOCKET_BAD;
                         const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
                         if (fd >= 0) thread.FSocket = fd;
                         return fd >= 0 ? fd : CURL_SOCKET_BAD;
                       }));
  api.curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
  using TClose = int (*)(void*, curl_socket_t);
  api.curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, static_cast<TClose>([](void* data, curl_socket_t fd) {
                         auto& thread = *static_cast<TDownloadFormulasThread*>(data);
                         const std::lock_guard<std::mutex> guard(thread.FSocketLock);
                         // Forgotten before it is closed, under the lock, so that Terminate cannot
                         // shut down a number that has since gone to another file.
                         if (thread.FSocket == fd) thread.FSocket = -1;
                         return ::close(fd);
                       }));
  api.curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  using TCallback = size_t (*)(char*, size_t, size_t, void*);
  api.curl_easy_setopt(c, CURLOPT_HEADERFUNCTION,
                       static_cast<TCallback>([](char* data, size_t, size_t count, void* user) {
                         auto& t = *static_cast<TTransfer*>(user);
                         const std::string line(data, count);
                         // Each status line replaces the one before, so after an interim answer
                         // such as 100 the final one remains.
                         if (line.compare(0, 5, "HTTP/") == 0)
                           t.StatusLine = TrimBlanks(line.substr(0, line.find_first_of("\r\n")));
                         return count;
                       }));
  api.curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  api.curl_easy_setopt(c, CURLOPT_WRITEFUNCTION,
                       static_cast<TCallback>([](char* data, size_t, size_t count, void* user) {
                         auto& t = *static_cast<TTransfer*>(user);
                         // Checked before anything is stored, so the sink never exceeds the cap.
                         // Returning less than count makes curl fail the transfer.
                         if (t.Received + static_cast<int64_t>(count) > t.Cap) {
                           t.TooLarge = true;
                           return size_t{0};
                         }
                         t.Received += static_cast<int64_t>(count);
                         if (t.Handle < 0) {
                           t.Text.append(data, count);
                           return count;
                         }
                         // write may take only part of the data, so the loop goes on from where it
                         // stopped and repeats a call interrupted by a signal.
                         for (size_t done = 0; done < count;) {
                           const ssize_t n = ::write(t.Handle, data + done, count - done);
                           if (n < 0 && errno == EINTR) continue;
                           if (n <= 0) {
                             // A write of 0 bytes sets no errno, so it is reported as a full disk.
                             t.WriteError = n < 0 ? errno : ENOSPC;
                             return size_t{0};
                           }
                           done += static_cast<size_t>(n);
                         }
                         return count;
                       }));
  transfer.Start = std::chrono::steady_clock::now();
  const CURLcode result = api.curl_easy_perform(c);
  // The order matters: a stop, a missed deadline or a failed write also makes curl return an
  // error, so the exact reasons are tested before its general one.
  if (IsTerminated()) throw EAbort();
  if (transfer.TooLate) throw EDownloadFormulasError("The download took too long");
  if (transfer.TooLarge || result == CURLE_FILESIZE_EXCEEDED) throw EDownloadFormulasError("The download is too large");
  if (transfer.WriteError != 0)
    throw EWriteError("Could not write '" + transfer.Path + "'. " + SystemErrorText(transfer.WriteError));
  if (result != CURLE_OK)
    throw EDownloadFormulasError(errorText[0] != '\0' ? errorText : api.curl_easy_strerror(result));
  long code = 0;
  api.curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // curl counts any complete answer as success, a 404 included, so the status needs its own test.
  if (code != 200)
    throw EHttpStatusError(code, transfer.StatusLine.empty() ? "HTTP error " + std::to_string(code) : transfer.StatusLine);
}

void TDownloadFormulasThread::Execute() {
  // What is being worked on; the handlers append it to the message after a "\r", so it must be
  // updated before each step that can fail.
  std::string working = FormulaIndexAddress(FBaseAddress);
  bool fetchingFile = false;
  try {
    // Tested before any request, as the name goes into the address.
    if (FMode == dmSingleFile && !IsFormulaFileName(FFileName))
      throw EDownloadFormulasError("Invalid formula file name");
    TTransfer index;
    index.Cap = MaxIndexTextSize;
    Get(working, index);
    const std::string address = DownloadAddress(ParseFormulaIndex(index.Text), FMode, FFileName);

    SetState(dsDownloading);
    // Stands for the temporary file in messages until its real name exists.
    working = JoinPath(FTempFolder, "Zvdb.tmp");
    TPrivateTempFile::RemoveStale(FTempFolder, "Zvdb-");  // what killed downloads left
    // Owned by this block until it is handed over, so any exception below also removes the partial
    // file.
    auto file = std::make_unique<TPrivateTempFile>(FTempFolder, "Zvdb-");
    working = address;
    // From here a 3xx status concerns the file itself and not the index.
    fetchingFile = true;
    TTransfer download;
    download.Cap = MaxFormulaDownloadSize;
    download.TrackProgress = true;
    download.Handle = file->GetHandle();
    download.Path = file->GetFileName();
    Get(address, download);
    // Brings out write errors that the system reports late, before the download is declared done.
    if (::fsync(file->GetHandle()) != 0)
      throw EWriteError("Could not write '" + file->GetFileName() + "'. " + SystemErrorText(errno));
    file->Close();
    // An archive must begin as one: an error page served in its place is not a successful update.
    if (FMode != dmSingleFile) {
      // Stays 0 for a download under 4 bytes, which then fails the test below.
      uint32_t signature = 0;
      if (download.Received >= 4) {
        TFileStream check(file->GetFileName(), fmOpenRead);
        check.ReadBuffer(&signature, 4);
      }
      // An archive without entries consists of the end record alone, so that signature is accepted
      // too.
      if (signature != ZipLocalHeaderSignature && signature != ZipEndRecordSignature)
        throw EZipError("Invalid ZIP file");
    }
    // One lock covers all three, so a poll cannot see dsDone without the file.
    TLocker<TDownloadFormulasThread> lock(*this);
    FDownload = std::move(file);
    FProgress = 1;
    FState = dsDone;
  } catch (const EHttpStatusError& error) {
    TLocker<TDownloadFormulasThread> lock(*this);
    // 302 / 100 is 3, so a redirect in answer to the single file means that it does not exist; 404
    // / 100 is 4 and remains an error.
    if (FMode == dmSingleFile && fetchingFile && error.Code / 100 == 3) {
      FState = dsFileNotFound;
    } else {
      FErrorMessage = error.Message() + "\r" + working;
      FState = dsError;
    }
  } catch (const std::exception& error) {
    TLocker<TDownloadFormulasThread> lock(*this);
    FErrorMessage = std::string(error.what()) + "\r" + working;
    FState = dsError;
  }
}

}  // namespace zv
