#pragma once
// The one shape of a call against the layering: a lower module declares an abstract interface and a
// fallback that answers without the layer above, and offers two functions, the interface in force
// (Xxx()) and InstallXxx(implementation), which returns the one it replaces. A program's start-up
// function installs the real implementations; tests install recording ones. Nothing is installed
// by a static initializer.
#include <atomic>
#include <type_traits>

namespace zv {

template <class TInterface>
class THook {
public:
  using TFallback = TInterface& (*)();

  // Constant-initialised, so a hook is usable from any static constructor of any module.
  explicit constexpr THook(TFallback fallback) : FFallback(fallback) {}
  THook(const THook&) = delete;
  THook& operator=(const THook&) = delete;

  // The installed implementation, else the fallback.
  TInterface& Get() const {
    TInterface* installed = FInstalled.load(std::memory_order_acquire);
    return installed ? *installed : FFallback();
  }
  TInterface* Installed() const { return FInstalled.load(std::memory_order_acquire); }
  // Installs an implementation (nullptr returns to the fallback) and returns the one it replaces.
  // The installer keeps the object alive until it is replaced.
  TInterface* Install(TInterface* implementation) {
    return FInstalled.exchange(implementation, std::memory_order_acq_rel);
  }

private:
  std::atomic<TInterface*> FInstalled{nullptr};
  TFallback FFallback;
};

// Installs an implementation for the life of a scope and puts the one before it back (tests):
// TScopedHook hooks(InstallGuiFonts, recorder);
template <class TInterface>
class TScopedHook {
public:
  using TInstall = TInterface* (*)(TInterface*);
  // The implementation may be of any class that implements the interface.
  TScopedHook(TInstall install, std::type_identity_t<TInterface>& implementation)
      : FInstall(install), FPrevious(install(&implementation)) {}
  ~TScopedHook() { FInstall(FPrevious); }
  TScopedHook(const TScopedHook&) = delete;
  TScopedHook& operator=(const TScopedHook&) = delete;

private:
  TInstall FInstall;
  TInterface* FPrevious;
};

}  // namespace zv
