// Object root, interface maps and the creatable object wrapper.
//
// A COM class derives from ObjectRoot and from the interfaces it implements, and answers
// FindInterface from a static interface map (the first entry is its identity). ComObject<T>
// completes it with the IUnknown methods: atomic reference counts, deletion at zero, and a
// lock on the owning library's Module while the object lives.
#pragma once
#include <atomic>
#include <mutex>
#include <new>
#include <span>
#include <utility>

#include "platform/com/module.h"
#include "platform/com/unknown.h"

namespace com {

class ObjectRoot {
 public:
  ObjectRoot() = default;
  ObjectRoot(const ObjectRoot&) = delete;
  ObjectRoot& operator=(const ObjectRoot&) = delete;
  virtual ~ObjectRoot() = default;

  // Called once after construction; a failure destroys the object before anyone sees it.
  virtual HRESULT FinalConstruct() { return S_OK; }
  // Called when the last reference goes, before the destructor.
  virtual void FinalRelease() {}

  // The interface this object answers for riid (without a reference), or NULL.
  virtual IUnknown* FindInterface(REFIID riid) = 0;

  // The object lock: held only around short sections (reading event sinks, shared fields).
  std::recursive_mutex& ObjectLock() { return lock_; }

 protected:
  ULONG InternalAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG InternalRelease() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  HRESULT InternalQueryInterface(REFIID riid, void** object);

 private:
  std::atomic<ULONG> refs_{0};
  std::recursive_mutex lock_;
};

// One row of an interface map: the identifier and how to reach that interface from T.
template <class T>
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*cast)(T*);
};

template <class T, class I>
IUnknown* CastToInterface(T* self) {
  return static_cast<I*>(self);
}

// The entry for interface I answered under its own identifier, or under another one
// (a dual interface answers IID_IDispatch through itself; IViewObjectEx answers IViewObject).
template <class T, class I>
constexpr InterfaceEntry<T> Entry(const IID& iid = I::kIid) {
  return {&iid, &CastToInterface<T, I>};
}

// Looks riid up in map; IID_IUnknown answers the first entry (the object's identity).
template <class T, size_t N>
IUnknown* FindInMap(T* self, const InterfaceEntry<T> (&map)[N], REFIID riid) {
  if (riid == IID_IUnknown) return map[0].cast(self);
  for (const auto& entry : map)
    if (*entry.iid == riid) return entry.cast(self);
  return nullptr;
}

template <class T>
class ComObject final : public T {
 public:
  template <class... Args>
  explicit ComObject(Module* module, Args&&... args)
      : T(std::forward<Args>(args)...), module_(module) {
    if (module_) module_->Lock();
  }
  ~ComObject() override {
    if (module_) module_->Unlock();
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    return this->InternalQueryInterface(riid, object);
  }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    ULONG remaining = this->InternalRelease();
    if (remaining == 0) {
      this->FinalRelease();
      delete this;
    }
    return remaining;
  }

  // Creates an object, runs FinalConstruct and returns it as riid (one reference).
  template <class... Args>
  static HRESULT CreateInstance(Module* module, REFIID riid, void** object, Args&&... args) {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto* created = new (std::nothrow) ComObject(module, std::forward<Args>(args)...);
    if (!created) return E_OUTOFMEMORY;
    created->InternalAddRef();  // keeps it alive through FinalConstruct and the query
    HRESULT hr = created->FinalConstruct();
    if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  }

  // Creates an object and hands back a reference to the concrete class.
  template <class... Args>
  static HRESULT Create(Module* module, ComPtr<ComObject>* out, Args&&... args) {
    auto* created = new (std::nothrow) ComObject(module, std::forward<Args>(args)...);
    if (!created) return E_OUTOFMEMORY;
    *out = ComPtr<ComObject>(created);
    HRESULT hr = created->FinalConstruct();
    if (FAILED(hr)) out->reset();
    return hr;
  }

 private:
  Module* module_;
};

// An object of class T created inside an aggregate: its interfaces delegate IUnknown to the
// outer object, and this inner, non-delegating IUnknown (which only the outer object holds)
// controls its lifetime.
template <class T>
class ComAggObject final : public IUnknown {
 public:
  template <class... Args>
  ComAggObject(Module* module, IUnknown* outer, Args&&... args)
      : contained_(outer, std::forward<Args>(args)...), module_(module) {
    if (module_) module_->Lock();
  }
  ~ComAggObject() {
    if (module_) module_->Unlock();
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    IUnknown* found = contained_.FindInterface(riid);
    *object = found;
    if (!found) return E_NOINTERFACE;
    found->AddRef();  // counted on the outer object, as aggregation requires
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG remaining = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
      contained_.FinalRelease();
      delete this;
    }
    return remaining;
  }

  // Creates the inner object of an aggregate; only IID_IUnknown may be asked for.
  template <class... Args>
  static HRESULT CreateInstance(Module* module, IUnknown* outer, REFIID riid, void** object,
                                Args&&... args) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!outer || riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) ComAggObject(module, outer, std::forward<Args>(args)...);
    if (!created) return E_OUTOFMEMORY;
    created->AddRef();
    HRESULT hr = created->contained_.FinalConstruct();
    if (SUCCEEDED(hr)) *object = static_cast<IUnknown*>(created);
    else created->Release();
    return hr;
  }

 private:
  class Contained final : public T {
   public:
    template <class... Args>
    explicit Contained(IUnknown* outer, Args&&... args)
        : T(std::forward<Args>(args)...), outer_(outer) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
      return outer_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

   private:
    IUnknown* outer_;
  };

  Contained contained_;
  Module* module_;
  std::atomic<ULONG> refs_{0};
};

inline HRESULT ObjectRoot::InternalQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  IUnknown* found = FindInterface(riid);
  *object = found;
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  return S_OK;
}

}  // namespace com
