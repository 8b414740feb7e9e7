/*
 * Keeps what the whole server shares: its module handle, the object and lock counts that decide
 * whether it may unload, the cached type information and the engine link. DllMain must have stored
 * the handle before modulePath can find the file that the type library is loaded from. The counts
 * and the cached pointer are changed with interlocked calls, as several threads may use them.
 */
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
        // A truncated path returns the full buffer size, so only a smaller count means the path is
        // complete. The buffer doubles from 260 up to 33280 characters before the search gives up
        // with an empty path.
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

// Objects of several apartments may ask at once: the first to store its type information wins,
// the others release theirs.
ITypeInfo* interfaceTypeInfo() {
    // Exchanging null for null changes nothing and serves as an atomic read.
    ITypeInfo* info = static_cast<ITypeInfo*>(::InterlockedCompareExchangePointer(
        reinterpret_cast<void* volatile*>(&g_typeInfo), nullptr, nullptr));
    if (info != nullptr) return info;
    ITypeLib* lib = nullptr;
    if (FAILED(::LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &lib))) return nullptr;
    const HRESULT found = lib->GetTypeInfoOfGuid(IID__CrystalReportsContainer, &info);
    lib->Release();
    if (FAILED(found) || info == nullptr) return nullptr;
    void* before = ::InterlockedCompareExchangePointer(
        reinterpret_cast<void* volatile*>(&g_typeInfo), info, nullptr);
    // The cache now owns the reference from GetTypeInfoOfGuid. Callers only borrow the pointer and
    // must add a reference to keep it.
    if (before == nullptr) return info;
    info->Release();
    return static_cast<ITypeInfo*>(before);
}

EngineLink& processEngine() {
    // Never destroyed: the engine stays loaded for the life of the process, and no library is
    // freed while the loader lock is held at unload.
    static WinLock* lock = new WinLock();
    // The link is built on the lock, so the lock has to be created first.
    static EngineLink* engine = new EngineLink(*processHost().loader, *lock);
    return *engine;
}

// Leaves the cache empty, so a later interfaceTypeInfo call loads the type information again.
// Borrowed pointers must no longer be in use.
void releaseModuleState() {
    void* info =
        ::InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_typeInfo), nullptr);
    if (info != nullptr) static_cast<ITypeInfo*>(info)->Release();
}

}  // namespace reportcontainer::win

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        reportcontainer::win::g_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
