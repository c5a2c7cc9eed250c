// The entry-file cache, file-backed and virtual entry files, and the embedded-entry writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/CommonUtils.h"

#include "platform/AsciiText.h"
#include "foundation/entries/CompEntries.h"
#include "foundation/GenClasses.h"
#include "foundation/GenUtils.h"

namespace zv {
namespace {

// Folder walks stop at this depth: a deeper tree is a loop or a mistake, not a formula collection.
constexpr int MaxSearchDepth = 64;

// The file-name part of a path; "\" separates like "/" (names from clients and documents).
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CouldNotOpen(const std::string& fileName) { return "Could not open '" + fileName + "'"; }

// Offsets in entry files are 32-bit: a larger file is not an entry file, and is not read into memory.
bool IsTooLargeToEdit(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && info.st_size > INT32_MAX;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string HexName(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

// ---- file age

TFileAge TFileAge::Of(const std::string& fileName) {
  TFileAge age;
  struct stat info;
  if (stat(fileName.c_str(), &info) != 0) return age;
  age.Exists = true;
  age.Size = info.st_size;
  age.Seconds = info.st_mtim.tv_sec;
  age.Nanoseconds = info.st_mtim.tv_nsec;
  age.Inode = info.st_ino;
  age.Device = info.st_dev;
  return age;
}

// ---- entry files

TEntryFile::TEntryFile(const std::string& fileName) : FFileName(fileName) {}

TEntryFile::TEntryFile(const std::string& fileName, bool loadBodies, bool create) : FFileName(fileName) {
  if (create && access(fileName.c_str(), F_OK) != 0) {
    const int handle = open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle >= 0) close(handle);
  }
  Scan(loadBodies);
}

TEntryFile::~TEntryFile() = default;

void TEntryFile::BeginAccess() {
  Lock();
  ++FAccessDepth;
}

void TEntryFile::EndAccess() {
  const bool outermost = --FAccessDepth == 0;
  Unlock();
  if (outermost) FileManager().NotifyFileChanged(FFileName);
}

bool TEntryFile::IsModified() {
  const TFileAge now = TFileAge::Of(FFileName);
  const bool changed = !(now == FFileAge) || !FFileAge.Exists;
  FFileAge = now;
  return changed;
}

TStream& TEntryFile::OpenStream(int mode) {
  FStream.reset();
  FStreamMode = mode;
  const bool exists = access(FFileName.c_str(), F_OK) == 0;
  // Only regular files: a pipe or device named as an entry file must not block or flood a scan.
  if (exists && !IsRegularFile(FFileName)) throw EEntryError(CouldNotOpen(FFileName));
  try {
    if (mode == esmRead) {
      FStream = std::make_unique<TFileStream>(FFileName, WithShareDenyWrite(fmOpenRead));
    } else {
      if ((!exists && mode != esmAppend) || IsTooLargeToEdit(FFileName)) throw EEntryError(CouldNotOpen(FFileName));
      auto memory = std::make_unique<TMemoryStream>();
      if (exists) memory->LoadFromFile(FFileName);
      memory->Seek(0, TSeekOrigin::soBeginning);
      FStream = std::move(memory);
    }
  } catch (const EStreamError&) {
    throw EEntryError(CouldNotOpen(FFileName));
  }
  return *FStream;
}

void TEntryFile::CloseStream(bool commit) {
  std::unique_ptr<TStream> stream = std::move(FStream);
  if (!stream || FStreamMode == esmRead || !commit) return;
  // The edited text replaces the file in one step; a file opened through a link is saved where the
  // link leads, and the link stays.
  const std::string text = static_cast<TMemoryStream&>(*stream).ToString();
  TSafeFileStream file(DocumentSaveTarget(FFileName), fmCreate);
  file.WriteString(text);
  file.Commit();
}

bool TEntryFile::KeepsTitles() const {
  return FFileName.size() >= 4 && SameTextAscii(FFileName.substr(FFileName.size() - 4), ".par");
}

// ---- virtual files and accounts

TVirtualEntryFile::TVirtualEntryFile(const std::string& accountName, const std::string& number,
                                     const std::string& clientFileName)
    : TEntryFile("::" + accountName + ":" + number), FNumber(number), FClientFileName(clientFileName) {
  Scan(false);
}

TStream& TVirtualEntryFile::OpenStream(int) {
  FMemory.Seek(0, TSeekOrigin::soBeginning);
  return FMemory;
}

TVirtualAccount::TVirtualAccount(const std::string& name) : FName(name) {}

TVirtualAccount::~TVirtualAccount() {
  for (auto& file : FFiles) file->FReferenceCount = 0;
  FFiles.clear();
}

TVirtualEntryFile* TVirtualAccount::GetFile(const std::string& fileName) {
  for (auto& file : FFiles)
    if (SameTextAscii(file->GetClientFileName(), fileName)) return file.get();
  // A relative name ("Name.zfm", "./Name.zfm", "sub/Name.zfm": a client's formula folder may be
  // given in any form) matches by its file-name part.
  if (IsRelativePath(fileName))
    for (auto& file : FFiles)
      if (SameTextAscii(FileNamePart(file->GetClientFileName()), FileNamePart(fileName))) return file.get();
  FFiles.push_back(std::make_unique<TVirtualEntryFile>(FName, std::to_string(FFiles.size()), fileName));
  return FFiles.back().get();
}

TVirtualEntryFile* TVirtualAccount::FindFile(const std::string& number) {
  for (auto& file : FFiles)
    if (SameTextAscii(file->GetNumber(), number)) return file.get();
  return nullptr;
}

// ---- the file manager

TFileManager& FileManager() {
  static TFileManager manager;
  return manager;
}

TFileManager::TFileManager() = default;

TFileManager::~TFileManager() {
  std::vector<std::unique_ptr<TEntryFile>> files;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    files.swap(FFiles);
  }
  for (auto& file : files) file->FReferenceCount = 0;
  files.clear();
  FAccounts.clear();
}

bool TFileManager::IsVirtualName(const std::string& name) { return name.size() >= 2 && name[0] == ':' && name[1] == ':'; }

// Lock order: an entry file, then the manager. A compile holds its entry's file while its imports
// open others, so the manager never takes a file's lock while it holds its own: a new file is read,
// and an evicted one freed, outside it.
TEntryFileHandle TFileManager::OpenFileEx(const std::string& fileName, bool create, bool loadBodies) {
  if (IsVirtualName(fileName)) return OpenVirtualFile(fileName);
  std::unique_ptr<TEntryFile> made;
  std::unique_ptr<TEntryFile> evicted;
  for (;;) {
    TEntryFileHandle found;
    {
      std::lock_guard<std::recursive_mutex> guard(FLock);
      // File paths compare exactly, as the file system does.
      for (auto it = FFiles.rbegin(); it != FFiles.rend(); ++it) {
        if ((*it)->GetFileName() != fileName) continue;
        found = TEntryFileHandle(it->get());
        std::unique_ptr<TEntryFile> recent = std::move(*it);
        FFiles.erase(std::next(it).base());
        FFiles.push_back(std::move(recent));
        break;
      }
      // Another thread may have opened the file meanwhile: the first one in stays.
      if (!found && made) {
        if (static_cast<int>(FFiles.size()) >= MaxCachedFiles) {
          // References are only taken under this lock, so an unreferenced file stays unreferenced here.
          const auto unused = std::find_if(FFiles.begin(), FFiles.end(),
                                           [](const auto& file) { return file->GetReferenceCount() <= 0; });
          if (unused != FFiles.end()) {
            evicted = std::move(*unused);
            FFiles.erase(unused);
          }
        }
        FFiles.push_back(std::move(made));
        return TEntryFileHandle(FFiles.back().get());
      }
    }
    if (found) {
      found->Scan(loadBodies);
      return found;
    }
    made = std::make_unique<TEntryFile>(fileName, loadBodies, create);
  }
}

TEntryFileHandle TFileManager::OpenVirtualFile(const std::string& name) {
  const std::string rest = name.substr(2);
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    const std::string accountName = rest.substr(0, colon);
    const std::string number = rest.substr(colon + 1);
    std::lock_guard<std::recursive_mutex> guard(FLock);
    for (auto& account : FAccounts) {
      if (!SameTextAscii(account->GetName(), accountName)) continue;
      if (TVirtualEntryFile* file = account->FindFile(number)) return TEntryFileHandle(file);
      break;
    }
  }
  throw EEntryError(CouldNotOpen(name));
}

TFoundEntry TFileManager::FindEntry(const std::string& fileName, const std::string& entryName, bool isClass) {
  const std::string notFound = "Could not open " + FormatEntryReference(fileName, entryName, isClass);
  TEntryFileHandle file;
  try {
    file = OpenFile(fileName, false);
  } catch (const EEntryError&) {
    throw EEntryError(notFound);
  }
  TFoundEntry found(std::move(file));
  found.FIndex = found.File().IndexOfEntry(entryName, isClass);
  if (found.FIndex < 0) throw EEntryError(notFound);
  return found;
}

void TFileManager::ResolveFileName(const std::vector<std::string>& searchFolders, std::string& fileName, bool isClass,
                                   const std::string& entryName) {
  if (!IsRelativePath(fileName) || IsVirtualName(fileName)) return;
  for (const std::string& folder : searchFolders)
    if (SearchFolder(folder, fileName, isClass, entryName)) return;
  throw EEntryError("Could not open " + FormatEntryReference(fileName, entryName, isClass));
}

bool TFileManager::SearchFolder(const std::string& folder, std::string& fileName, bool isClass,
                                const std::string& entryName) {
  // An unset folder (the formula folder before it is configured) is not the current folder.
  if (folder.empty()) return false;
  std::string found;
  // A name from a document may separate its folders with "\".
  std::string name = fileName;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!SearchFolderTree(folder, name, isClass, entryName, found, 0)) return false;
  fileName = found;
  return true;
}

bool TFileManager::SearchFolderTree(const std::string& folder, const std::string& fileName, bool isClass,
                                    const std::string& entryName, std::string& found, int depth) {
  std::string candidate = JoinPath(folder, fileName);
  if (!IsRegularFile(candidate)) {
    // Names from formulas and documents: looked up exactly, then by case in the same folder.
    const size_t slash = candidate.rfind('/');
    const std::string parent = candidate.substr(0, slash + 1);
    candidate = parent + GetTrueCaseName(parent, candidate.substr(slash + 1));
  }
  if (IsRegularFile(candidate) && OpenFile(candidate, false)->IndexOfEntry(entryName, isClass) >= 0) {
    found = candidate;
    return true;
  }
  if (depth >= MaxSearchDepth) return false;
  // Subfolders in the order the file system lists them; links are never followed, so a loop
  // or a link out of the tree is not walked.
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code statusError;
    if (!it->is_directory(statusError) || it->is_symlink(statusError)) continue;
    const std::string name = it->path().filename().string();
    if (SearchFolderTree(JoinPath(folder, name), fileName, isClass, entryName, found, depth + 1)) return true;
  }
  return false;
}

TVirtualAccount* TFileManager::CreateVirtualAccount() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FAccounts.push_back(std::make_unique<TVirtualAccount>(HexName(FAccountCounter)));
  ++FAccountCounter;  // wraps from FFFFFFFF to 00000000
  return FAccounts.back().get();
}

void TFileManager::FreeVirtualAccount(TVirtualAccount* account) {
  std::unique_ptr<TVirtualAccount> freed;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (auto it = FAccounts.begin(); it != FAccounts.end(); ++it) {
    if (it->get() != account) continue;
    freed = std::move(*it);
    FAccounts.erase(it);
    break;
  }
}

std::vector<std::string> TFileManager::GetCachedFileNames() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  std::vector<std::string> names;
  for (const auto& file : FFiles) names.push_back(file->GetFileName());
  return names;
}

void TFileManager::BeginUpdate() {
  std::lock_guard<std::mutex> guard(FNotifyLock);
  ++FUpdateDepth;
}

void TFileManager::EndUpdate() {
  {
    std::lock_guard<std::mutex> guard(FNotifyLock);
    if (FUpdateDepth > 0) --FUpdateDepth;
  }
  SendNotifications();
}

void TFileManager::NotifyFileChanged(const std::string& fileName) {
  {
    std::lock_guard<std::mutex> guard(FNotifyLock);
    if (std::find(FChangedFiles.begin(), FChangedFiles.end(), fileName) != FChangedFiles.end()) return;
    FChangedFiles.push_back(fileName);
  }
  SendNotifications();
}

void TFileManager::SendNotifications() {
  std::vector<std::string> changed;
  std::vector<TSubscription> subscriptions;
  {
    std::lock_guard<std::mutex> guard(FNotifyLock);
    if (FUpdateDepth > 0 || FChangedFiles.empty()) return;
    // Taken before the calls, so a change a subscriber causes is announced, not dropped.
    changed.swap(FChangedFiles);
    subscriptions = FSubscriptions;
  }
  for (const TSubscription& subscription : subscriptions) {
    try {
      subscription.Callback(subscription.UserData, *this, changed);
    } catch (...) {
      ShowExceptionReport();
    }
  }
}

void TFileManager::Subscribe(TChangeCallback callback, void* userData) {
  std::lock_guard<std::mutex> guard(FNotifyLock);
  if (static_cast<int>(FSubscriptions.size()) >= MaxSubscriptions)
    throw EEntryError("TFileManager.Subscribe: Too many subscriptions");
  FSubscriptions.push_back({callback, userData});
}

void TFileManager::Unsubscribe(TChangeCallback callback, void* userData) {
  std::lock_guard<std::mutex> guard(FNotifyLock);
  const auto it = std::find_if(FSubscriptions.begin(), FSubscriptions.end(), [&](const TSubscription& s) {
    return s.Callback == callback && s.UserData == userData;
  });
  if (it == FSubscriptions.end()) throw Exception("TFileManager.Unsubscribe: Cannot find handler");
  FSubscriptions.erase(it);
}

// ---- embedded entries

TEmbeddedEntryWriter::TEmbeddedEntryWriter(TEntryCollection& target, int compression)
    : FTarget(target), FCompression(compression) {}

bool TEmbeddedEntryWriter::AcceptsEntry(const std::string& fileName, const std::string& entryName) {
  return !fileName.empty() && !entryName.empty();
}

void TEmbeddedEntryWriter::WriteEntry(const std::string& fileName, const std::string& entryName, bool isClass,
                                      const std::string& parenthesizedText, const std::string& body) {
  if (!AcceptsEntry(fileName, entryName)) return;
  const std::string name = MakeEmbeddedName(fileName, entryName, isClass);
  const std::string key = UpperAscii(name);
  const auto at = std::lower_bound(FNames.begin(), FNames.end(), key);
  if (at != FNames.end() && *at == key) return;
  FNames.insert(at, key);
  TLocker<TLockedObject> locker(FTarget);
  const int existing = FTarget.IndexOf(name);
  if (existing >= 0) FTarget.DeleteEntry(existing);
  TMemoryStream stream;
  stream.WriteString(body);
  FTarget.AppendEntry(stream, name, false, FCompression, parenthesizedText);
}

}  // namespace zv
