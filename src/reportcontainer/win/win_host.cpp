/*
 * Backs the container's host interfaces with Win32 calls for libraries, printers, messages, text
 * conversion and byte strings. processHost gives callers pointers to static instances, so the
 * objects made with them share the same loader, printer source and message box. The printer and
 * message methods look first at the seams stored by setTestSeams and use the platform when the
 * matching function pointer is null. That seam state is a pair of plain globals without a lock, so
 * it has to be set before other threads use the host.
 */
#include "reportcontainer/win/win_host.h"

#include <oleauto.h>
#include <winspool.h>

#include <vector>

#include "reportcontainer/win/module.h"

namespace reportcontainer::win {

namespace {

// Owns one reference to the module and gives it back on destruction, so a function obtained
// through symbol must not be called after this object is gone. Copying is barred because two
// owners would free the same reference twice.
class WinLibrary final : public Library {
public:
    explicit WinLibrary(HMODULE module) : m_module(module) {}
    ~WinLibrary() override { ::FreeLibrary(m_module); }
    WinLibrary(const WinLibrary&) = delete;
    WinLibrary& operator=(const WinLibrary&) = delete;

    // Null when the module has no such export. The caller must cast the result back to the
    // function's real signature before calling it.
    AnyFunction symbol(const char* name) override {
        return reinterpret_cast<AnyFunction>(
            reinterpret_cast<void*>(::GetProcAddress(m_module, name)));
    }

private:
    HMODULE m_module;
};

// A string_view need not end in a null, so the text is copied into the caller's storage, which
// supplies one. The returned pointer holds only while that storage lives unchanged.
const WCHAR* wide(std::u16string_view s, std::u16string& storage) {
    storage.assign(s);
    return reinterpret_cast<const WCHAR*>(storage.c_str());
}

std::u16string fromWide(const WCHAR* s) {
    return s == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(s));
}

PlindorTestSeams g_testSeams{};
bool g_testSeamsSet = false;

}  // namespace

std::unique_ptr<Library> WinLibraryLoader::load(std::string_view dllName) {
    // Widens byte by byte, which is right for ASCII names only.
    const std::wstring name(dllName.begin(), dllName.end());
    std::wstring path = modulePath();
    const auto slash = path.find_last_of(L"\\/");
    // Keeps the separator: C:\App\Plindor.dll has its last one at index 6, so the first 7
    // characters, C:\App\, are put before the DLL name.
    path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + name;
    // The altered search path makes the system look for the DLL's own dependencies in that DLL's
    // directory instead of the host program's.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) module = ::LoadLibraryW(name.c_str());
    if (module == nullptr) return nullptr;
    return std::make_unique<WinLibrary>(module);
}

int WinPrinters::printerCount() {
    if (g_testSeamsSet && g_testSeams.printerCount) {
        return g_testSeams.printerCount(g_testSeams.context);
    }
    DWORD needed = 0;
    DWORD returned = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    ::EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &returned);
    // The first call only reports the bytes needed; zero means there is nothing to list, or that
    // the call failed.
    if (needed == 0) return 0;
    std::vector<BYTE> buffer(needed);
    if (!::EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &returned)) return 0;
    return static_cast<int>(returned);
}

PrinterNames WinPrinters::defaultPrinter() {
    if (g_testSeamsSet && g_testSeams.defaultPrinter) {
        const WCHAR* driver = nullptr;
        const WCHAR* device = nullptr;
        const WCHAR* port = nullptr;
        g_testSeams.defaultPrinter(g_testSeams.context, &driver, &device, &port);
        return {fromWide(driver), fromWide(device), fromWide(port)};
    }
    PrinterNames names;
    // Counts characters, including the closing null. From here on each failure returns what is
    // known so far, so a caller may get a device without driver and port.
    DWORD size = 0;
    ::GetDefaultPrinterW(nullptr, &size);
    if (size == 0) return names;
    std::vector<WCHAR> device(size);
    if (!::GetDefaultPrinterW(device.data(), &size)) return names;
    names.device = fromWide(device.data());

    HANDLE printer = nullptr;
    if (!::OpenPrinterW(device.data(), &printer, nullptr)) return names;
    DWORD needed = 0;
    ::GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed != 0) {
        std::vector<BYTE> buffer(needed);
        if (::GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
            // The texts that info points to lie inside buffer, so they are copied out before it
            // goes.
            const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
            names.driver = fromWide(info->pDriverName);
            names.port = fromWide(info->pPortName);
        }
    }
    ::ClosePrinter(printer);
    return names;
}

void WinMessageBox::show(std::u16string_view title, std::u16string_view text) {
    UINT flags = MB_OK;  // an OK button, no icon
    HWND owner = ::GetActiveWindow();
    if (owner == nullptr) flags |= MB_TASKMODAL;
    // Two separate storages, because both pointers must be valid during the same call.
    std::u16string t;
    std::u16string m;
    if (g_testSeamsSet && g_testSeams.showMessage) {
        g_testSeams.showMessage(g_testSeams.context, owner, wide(title, t), wide(text, m), flags);
        return;
    }
    ::MessageBoxW(owner, wide(text, m), wide(title, t), flags);
}

std::string WinAnsiCodec::toAnsi(std::u16string_view text) const {
    if (text.empty()) return {};
    const auto* src = reinterpret_cast<const WCHAR*>(text.data());
    const int n = static_cast<int>(text.size());
    // With an explicit length the size excludes a closing null, which std::string adds itself.
    // Empty text has already returned, since the API treats a length of 0 as an error.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, src, n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) ::WideCharToMultiByte(CP_ACP, 0, src, n, out.data(), size, nullptr, nullptr);
    return out;
}

std::u16string WinAnsiCodec::fromAnsi(std::string_view bytes) const {
    if (bytes.empty()) return {};
    const int n = static_cast<int>(bytes.size());
    const int size = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(size > 0 ? size : 0), u'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, reinterpret_cast<WCHAR*>(out.data()),
                              size);
    }
    return out;
}

char* WinByteStrings::allocate(const char* bytes, std::uint32_t length) {
    return reinterpret_cast<char*>(::SysAllocStringByteLen(bytes, length));
}

void WinByteStrings::release(char* text) { ::SysFreeString(reinterpret_cast<BSTR>(text)); }

Host processHost() {
    static WinLibraryLoader loader;
    static WinPrinters printers;
    static WinMessageBox messages;
    static const WinAnsiCodec codec;
    static WinByteStrings byteStrings;
    return Host{&loader, &printers, &messages, &codec, &byteStrings};
}

// The struct is copied but its context pointer is not followed, so what that points to must
// outlive the seams.
HRESULT setTestSeams(const PlindorTestSeams* seams) {
    if (seams == nullptr) {
        g_testSeams = {};
        g_testSeamsSet = false;
    } else {
        g_testSeams = *seams;
        g_testSeamsSet = true;
    }
    return S_OK;
}

}  // namespace reportcontainer::win
