// The server's exports: the four self-registration and class-object entry points, and the
// in-process test seams.
// clang-format off
#include <windows.h>
#include <olectl.h>
// clang-format on

#include "reportcontainer/win/class_factory.h"
#include "reportcontainer/win/module.h"
#include "reportcontainer/win/plindor_h.h"
#include "reportcontainer/win/registration.h"
#include "reportcontainer/win/test_seams.h"
#include "reportcontainer/win/win_host.h"

using namespace reportcontainer::win;

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_CrystalReportsContainer)) return CLASS_E_CLASSNOTAVAILABLE;
    return classFactory().QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() {
    if (!canUnload()) return S_FALSE;
    releaseModuleState();
    return S_OK;
}

STDAPI DllRegisterServer() { return registerServer(); }

STDAPI DllUnregisterServer() { return unregisterServer(); }

HRESULT WINAPI PlindorSetTestSeams(const PlindorTestSeams* seams) { return setTestSeams(seams); }

}  // extern "C"
