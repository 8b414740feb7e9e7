#include "reportcontainer/win/registration.h"

#include <oleauto.h>
#include <olectl.h>

#include <string>

#include "reportcontainer/win/module.h"
#include "reportcontainer/win/plindor_h.h"

namespace reportcontainer::win {

namespace {

std::wstring guidText(REFGUID guid) {
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

// Creates HKCR\key and sets one value (nullptr name: the default value).
LSTATUS setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    LSTATUS status =
        ::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    return status;
}

// Deleting what is not there succeeds.
LSTATUS deleteTree(const std::wstring& key) {
    const LSTATUS status = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
        ::RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
        return ERROR_SUCCESS;
    }
    return status;
}

// view: 0 for this process's registry view, or a KEY_WOW64_ flag.
bool keyExists(const std::wstring& key, REGSAM view) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &handle) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(handle);
    return true;
}

// The registry view of the server of the other bitness (on 32-bit Windows the flag is ignored,
// and the view is this one).
#if defined(_WIN64)
constexpr SYSKIND kSysKind = SYS_WIN64;
constexpr const wchar_t* kSysKindKey = L"win64";
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr SYSKIND kSysKind = SYS_WIN32;
constexpr const wchar_t* kSysKindKey = L"win32";
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

}  // namespace

HRESULT registerServer() {
    const std::wstring path = modulePath();
    if (path.empty()) return SELFREG_E_CLASS;
    const std::wstring clsid = L"CLSID\\" + guidText(CLSID_CrystalReportsContainer);
    const std::wstring progId = kProgId;
    const LSTATUS failed[] = {
        setValue(clsid, nullptr, progId),
        setValue(clsid + L"\\InprocServer32", nullptr, path),
        setValue(clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"),
        setValue(clsid + L"\\ProgID", nullptr, progId),
        setValue(clsid + L"\\VersionIndependentProgID", nullptr, progId),
        setValue(clsid + L"\\TypeLib", nullptr, guidText(LIBID_Plindor)),
        setValue(clsid + L"\\Version", nullptr, L"1.0"),
        setValue(progId, nullptr, progId),
        setValue(progId + L"\\CLSID", nullptr, guidText(CLSID_CrystalReportsContainer)),
    };
    for (LSTATUS status : failed) {
        if (status != ERROR_SUCCESS) return SELFREG_E_CLASS;
    }
    // Registers the type library and, through it, the interface.
    ITypeLib* lib = nullptr;
    if (FAILED(::LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &lib))) return SELFREG_E_TYPELIB;
    lib->Release();
    return S_OK;
}

// Removes this server's registration; what is already gone is passed over, so unregistering
// twice succeeds. The class keys belong to this registry view; the ProgID and the type library's
// keys are shared by both views, and stay while the server of the other bitness is registered.
HRESULT unregisterServer() {
    HRESULT hr = S_OK;
    const std::wstring clsid = L"CLSID\\" + guidText(CLSID_CrystalReportsContainer);
    if (deleteTree(clsid) != ERROR_SUCCESS) hr = SELFREG_E_CLASS;
    const bool otherServer = keyExists(clsid + L"\\InprocServer32", kOtherView);
    if (!otherServer && deleteTree(kProgId) != ERROR_SUCCESS) hr = SELFREG_E_CLASS;

    const std::wstring ours = L"TypeLib\\" + guidText(LIBID_Plindor) + L"\\1.0\\0\\" + kSysKindKey;
    if (!keyExists(ours, 0)) return hr;
    if (otherServer) {
        // UnRegisterTypeLib may take the interface's keys of both views with it: remove only
        // this bitness's entry of the library and this view's interface key.
        if (deleteTree(ours) != ERROR_SUCCESS) hr = SELFREG_E_TYPELIB;
        if (deleteTree(L"Interface\\" + guidText(IID__CrystalReportsContainer)) != ERROR_SUCCESS) {
            hr = SELFREG_E_TYPELIB;
        }
        return hr;
    }
    const HRESULT lib = ::UnRegisterTypeLib(LIBID_Plindor, 1, 0, LOCALE_NEUTRAL, kSysKind);
    if (FAILED(lib) && lib != TYPE_E_REGISTRYACCESS && lib != TYPE_E_LIBNOTREGISTERED) {
        hr = SELFREG_E_TYPELIB;
    }
    return hr;
}

}  // namespace reportcontainer::win
