#pragma once
// Shared by every test suite: a checked temporary folder, whole-file reads and writes, and a thread
// with a small stack.
#include <pthread.h>
#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zv::test {

// A fresh folder under the system's temporary folder, removed with everything in it (links are
// removed, never followed; read-only folders are made removable first). Failing to make it throws,
// so a test never writes into a folder it did not make.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
    FPath = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (!it->is_symlink()) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                          std::filesystem::perm_options::add, ignored);
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
  std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the function on a thread whose stack holds that many bytes, and waits for it. A pass that
// recursed once per element would overflow a 1 MiB stack long before the main thread's 8 MiB, so
// a modest input proves that a pass stays within a bounded stack.
inline void RunWithStack(size_t bytes, const std::function<void()>& function) {
  struct TCall {
    const std::function<void()>* Function;
    std::exception_ptr Error;
  } call{&function, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* call = static_cast<TCall*>(data);
        try {
          (*call->Function)();
        } catch (...) {
          call->Error = std::current_exception();
        }
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attributes);
  if (started != 0) throw std::runtime_error("cannot start a thread");
  pthread_join(thread, nullptr);
  if (call.Error) std::rethrow_exception(call.Error);
}

constexpr size_t SmallStack = size_t{1} << 20;

}  // namespace zv::test
