#pragma once
// The root of the object model: the root object, interface identifiers, the interface-query
// protocol, the reference-counted interfaced object, the join of further interfaces to it, and method
// pointers.
#include <atomic>
#include <cstdint>

namespace zv {

// The root object: everything that owners free through a base pointer derives from it.
class TObject {
public:
  virtual ~TObject() = default;
};

// An interface identifier, laid out as the 16 bytes of a GUID.
struct TGuid {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TGuid&) const = default;
};

constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The interface-query protocol. An interface is a class with pure virtual members deriving from
// IInterface and a static constexpr TGuid IID; implementers answer QueryInterface for it.
class IInterface {
public:
  virtual int32_t QueryInterface(const TGuid& iid, void** object) = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

protected:
  ~IInterface() = default;
};

// The interface I of any object, or nullptr; a reference is taken when found.
template <class I>
I* Supports(IInterface* object) {
  void* found = nullptr;
  if (object && object->QueryInterface(I::IID, &found) == S_OK) return static_cast<I*>(found);
  return nullptr;
}

// The platform's reference-counted interfaced object: freed when the last reference goes.
// Subclasses answer their interfaces by overriding FindInterface.
class TInterfacedObject : public TObject, public IInterface {
public:
  int32_t QueryInterface(const TGuid& iid, void** object) override {
    void* found = FindInterface(iid);
    *object = found;
    if (!found) return E_NOINTERFACE;
    _AddRef();
    return S_OK;
  }
  int32_t _AddRef() override { return ++FRefCount; }
  int32_t _Release() override {
    const int32_t count = --FRefCount;
    if (count == 0) delete this;
    return count;
  }
  int32_t GetRefCount() const { return FRefCount; }

protected:
  virtual void* FindInterface(const TGuid&) { return nullptr; }

private:
  std::atomic<int32_t> FRefCount{0};
};

// A class on a base that answers the interface-query protocol, implementing further interfaces: each of
// them declares the protocol again, and these overrides hand every declaration to the base's one answer.
template <class Base, class... Interfaces>
class TWithInterfaces : public Base, public Interfaces... {
public:
  using Base::Base;
  int32_t QueryInterface(const TGuid& iid, void** object) override { return Base::QueryInterface(iid, object); }
  int32_t _AddRef() override { return Base::_AddRef(); }
  int32_t _Release() override { return Base::_Release(); }
};

// A method pointer: code and object, comparable as a pair. Build one with MakeMethod.
template <class... Args>
struct TMethod {
  void (*Code)(void* data, Args... args) = nullptr;
  void* Data = nullptr;

  explicit operator bool() const { return Code != nullptr; }
  void operator()(Args... args) const { Code(Data, args...); }
  bool operator==(const TMethod&) const = default;
};

// The change handler every notifying object calls with itself as sender.
using TNotifyEvent = TMethod<TObject*>;

// A method pointer to member function M of object: MakeMethod<&TForm::Changed>(this).
template <auto M, class T, class C, class... Args>
TMethod<Args...> MakeMethodOf(T* object, void (C::*)(Args...)) {
  return {[](void* data, Args... args) { (static_cast<C*>(data)->*M)(args...); }, static_cast<C*>(object)};
}
template <auto M, class T, class C, class... Args>
TMethod<Args...> MakeMethodOf(T* object, void (C::*)(Args...) const) {
  return {[](void* data, Args... args) { (static_cast<const C*>(data)->*M)(args...); },
          const_cast<C*>(static_cast<const C*>(object))};
}
template <auto M, class T>
auto MakeMethod(T* object) {
  return MakeMethodOf<M>(object, M);
}

}  // namespace zv
