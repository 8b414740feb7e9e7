#include "reportcontainer/win/module.h"

#include <oleauto.h>

#include "reportcontainer/core/engine_link.h"
#include "reportcontainer/win/plindor_h.h"
#include "reportcontainer/win/win_host.h"

namespace reportcontainer::win {

namespace {
HINSTANCE g_module = nullptr;
LONG g_objects = 0;
LONG g_locks = 0;
ITypeInfo* g_typeInfo = nullptr;
}  // namespace

HINSTANCE moduleHandle() { return g_module; }

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

void objectCreated() { ::InterlockedIncrement(&g_objects); }
void objectDestroyed() { ::InterlockedDecrement(&g_objects); }

void lockServer(bool lock) {
    if (lock) {
        ::InterlockedIncrement(&g_locks);
    } else {
        ::InterlockedDecrement(&g_locks);
    }
}

bool canUnload() { return g_objects == 0 && g_locks == 0; }

ITypeInfo* interfaceTypeInfo() {
    if (g_typeInfo == nullptr) {
        ITypeLib* lib = nullptr;
        if (SUCCEEDED(::LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &lib))) {
            lib->GetTypeInfoOfGuid(IID__CrystalReportsContainer, &g_typeInfo);
            lib->Release();
        }
    }
    return g_typeInfo;
}

EngineLink& processEngine() {
    // Never destroyed: the engine stays loaded for the life of the process, and no library is
    // freed while the loader lock is held at unload.
    static EngineLink* engine = new EngineLink(*processHost().loader);
    return *engine;
}

void releaseModuleState() {
    if (g_typeInfo != nullptr) {
        g_typeInfo->Release();
        g_typeInfo = nullptr;
    }
}

}  // namespace reportcontainer::win

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        reportcontainer::win::g_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
