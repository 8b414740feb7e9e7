/*
 * Creates ContainerObject instances for COM through a single static factory. The factory has no
 * count of its own: its references and LockServer both move the module's lock count, which
 * canUnload reads, so each must be balanced by its release. The numbers AddRef and Release return
 * are constants and say nothing about the real count.
 */
#include "reportcontainer/win/class_factory.h"

#include <new>

#include "reportcontainer/win/container_object.h"
#include "reportcontainer/win/module.h"

namespace reportcontainer::win {

HRESULT ClassFactory::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The factory is static; its references keep the server loaded like locks do.
ULONG ClassFactory::AddRef() {
    lockServer(true);
    return 2;
}

ULONG ClassFactory::Release() {
    lockServer(false);
    return 1;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) ContainerObject();
    if (object == nullptr) return E_OUTOFMEMORY;
    // The new object starts with one reference and a successful query adds the caller's. The
    // Release below drops the first, so success leaves one reference, and a failed query destroys
    // the object.
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
    lockServer(lock != FALSE);
    return S_OK;
}

ClassFactory& classFactory() {
    static ClassFactory factory;
    return factory;
}

}  // namespace reportcontainer::win
