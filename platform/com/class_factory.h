// The class factory a library's DllGetClassObject hands out, and the creation of one class.
#pragma once
#include "platform/com/module.h"
#include "platform/com/object.h"

namespace com {

// A class factory over one ClassEntry; it holds a lock on its module while it lives.
class ClassFactory : public ObjectRoot, public IClassFactory {
 public:
  ClassFactory(Module* module, const ClassEntry& entry) : module_(module), entry_(entry) {}

  IUnknown* FindInterface(REFIID riid) override {
    static constexpr InterfaceEntry<ClassFactory> kMap[] = {Entry<ClassFactory, IClassFactory>()};
    return FindInMap(this, kMap, riid);
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregating outer object may ask only for the inner IUnknown.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return entry_.create(module_, outer, riid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      module_->Lock();
    else
      module_->Unlock();
    return S_OK;
  }

 private:
  Module* module_;
  ClassEntry entry_;
};

// Creates T alone, or as the inner object of an aggregate when outer is given.
template <class T>
HRESULT CreateObject(Module* module, IUnknown* outer, REFIID riid, void** object) {
  if (outer) return ComAggObject<T>::CreateInstance(module, outer, riid, object);
  return ComObject<T>::CreateInstance(module, riid, object);
}

// For a class that refuses to be aggregated.
template <class T>
HRESULT CreateObjectNotAggregatable(Module* module, IUnknown* outer, REFIID riid, void** object) {
  if (outer) return CLASS_E_NOAGGREGATION;
  return ComObject<T>::CreateInstance(module, riid, object);
}

}  // namespace com
