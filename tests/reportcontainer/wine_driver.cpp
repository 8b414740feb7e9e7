/*
 * Drives the registered COM object through one of three calling routes picked by the mode given to
 * the constructor. start() creates the object and gives the DLL a table of callbacks with this
 * driver as their context; call() then goes through IDispatch::Invoke or the dual interface and
 * copies the arguments back into the caller's number and texts. Message boxes reported through the
 * callback gather in m_messages until takeMessages() empties it. finish() releases the object and
 * withdraws the callbacks, and start() runs it first, so one driver can serve many scenarios.
 * Trouble outside the scenario table goes into problems instead of being thrown.
 */
#include "wine_driver.h"

#include <oleauto.h>

#include "reportcontainer/win/plindor_h.h"

namespace reportcontainer::scenario {

// The length is passed explicitly, so embedded nulls survive and an empty string still becomes an
// allocated BSTR of length 0. The caller owns the result and must free it.
BSTR toBstr(const std::u16string& s) {
    return ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()),
                               static_cast<UINT>(s.size()));
}

// Copies by the length stored with the BSTR, not up to the first null; a null BSTR counts as
// length 0. The BSTR stays the caller's to free.
std::u16string fromBstr(BSTR s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), ::SysStringLen(s));
}

HRESULT createContainer(IDispatch** out) {
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(L"Plindor.CrystalReportsContainer", &clsid);
    if (FAILED(hr)) return hr;
    // An in-process server is loaded into this process, which is what lets testSeamsEntry() find
    // the module afterwards. The caller must release the interface put in out.
    return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(out));
}

PlindorSetTestSeamsFn testSeamsEntry() {
    // GetModuleHandleW only finds a module that is already loaded and adds no reference, so this
    // gives null until an object has been created.
    HMODULE module = ::GetModuleHandleW(L"Plindor.dll");
    if (module == nullptr) return nullptr;
    return reinterpret_cast<PlindorSetTestSeamsFn>(
        reinterpret_cast<void*>(::GetProcAddress(module, "PlindorSetTestSeams")));
}

int ComDriver::printerCount(void* context) {
    return static_cast<ComDriver*>(context)->m_printers.count;
}

void ComDriver::defaultPrinter(void* context, const WCHAR** driver, const WCHAR** device,
                               const WCHAR** port) {
    // The pointers lead into the strings of m_printers and hold only until start() assigns the
    // next printers.
    const Printers& p = static_cast<ComDriver*>(context)->m_printers;
    *driver = reinterpret_cast<const WCHAR*>(p.driver.c_str());
    *device = reinterpret_cast<const WCHAR*>(p.device.c_str());
    *port = reinterpret_cast<const WCHAR*>(p.port.c_str());
}

void ComDriver::showMessage(void* context, HWND, const WCHAR* title, const WCHAR* text,
                            UINT flags) {
    Message m{reinterpret_cast<const char16_t*>(title), reinterpret_cast<const char16_t*>(text)};
    // An OK button and no icon (the modality is checked on its own): any other buttons or icon
    // show up as a wrong title.
    if ((flags & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK)) != MB_OK) {
        // Only the last decimal digit of the flags is shown: MB_YESNO with MB_ICONQUESTION is
        // 0x24, or 36, and adds " [flags 6...]".
        m.title += u" [flags " + std::u16string(1, u'0' + (flags % 10)) + u"...]";
    }
    static_cast<ComDriver*>(context)->m_messages.push_back(std::move(m));
}

void ComDriver::start(const Printers& printers) {
    // The previous scenario's object and callbacks go before m_printers changes, since
    // defaultPrinter() hands out pointers into it.
    finish();
    m_printers = printers;
    m_messages.clear();
    const HRESULT hr = createContainer(&m_object);
    if (FAILED(hr)) {
        problems.push_back("cannot create Plindor.CrystalReportsContainer: hr " +
                           std::to_string(static_cast<long>(hr)));
        // With a null object, call() answers a fault for each method instead of dereferencing it.
        m_object = nullptr;
        return;
    }
    PlindorSetTestSeamsFn seams = testSeamsEntry();
    if (seams == nullptr) {
        problems.push_back("Plindor.dll has no test seams");
        return;
    }
    const PlindorTestSeams table{this, &printerCount, &defaultPrinter, &showMessage};
    seams(&table);
}

void ComDriver::finish() {
    if (m_object != nullptr) {
        m_object->Release();
        m_object = nullptr;
    }
    // Skipped when the DLL is not loaded, so finish() can run more than once and before any
    // start().
    if (PlindorSetTestSeamsFn seams = testSeamsEntry()) seams(nullptr);
}

std::vector<Message> ComDriver::takeMessages() {
    std::vector<Message> out;
    // The swap leaves m_messages empty, so each message is handed out once.
    out.swap(m_messages);
    return out;
}

CallOutcome ComDriver::call(Method method, std::int16_t& number,
                            std::vector<std::u16string>& texts) {
    if (m_object == nullptr) return {0, true};
    return m_mode == Mode::Vtable ? callVtable(method, number, texts)
                                  : invoke(method, number, texts);
}

CallOutcome ComDriver::invoke(Method method, std::int16_t& number,
                              std::vector<std::u16string>& texts) {
    std::wstring name;
    for (const char* p = methodName(method); *p != '\0'; ++p) name += static_cast<wchar_t>(*p);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(m_object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
        problems.push_back(std::string("GetIDsOfNames failed for ") + methodName(method));
        return {0, true};
    }

    // Values in argument order; rgvarg holds them last to first.
    std::vector<VARIANT> values;
    // SetParameterField is the one method that takes the number, and it comes ahead of the texts.
    if (method == Method::SetParameterField) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_I2;
        V_I2(&v) = number;
        values.push_back(v);
    }
    for (const std::u16string& t : texts) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = toBstr(t);
        values.push_back(v);
    }
    std::vector<VARIANT> args(values.size());
    // For SetParameterField the values are number, text 0, text 1, so they land in args[2],
    // args[1] and args[0]. The arguments point into values, which therefore must not grow from
    // here on.
    for (std::size_t i = 0; i < values.size(); ++i) {
        VARIANT& arg = args[values.size() - 1 - i];
        ::VariantInit(&arg);
        if (m_mode == Mode::Variant) {
            V_VT(&arg) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&arg) = &values[i];
        } else if (V_VT(&values[i]) == VT_BSTR) {
            V_VT(&arg) = VT_BYREF | VT_BSTR;
            V_BSTRREF(&arg) = &V_BSTR(&values[i]);
        } else {
            V_VT(&arg) = VT_BYREF | VT_I2;
            V_I2REF(&arg) = &V_I2(&values[i]);
        }
    }
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT result;
    ::VariantInit(&result);
    EXCEPINFO excep{};
    UINT argErr = 0;
    const HRESULT hr =
        m_object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         &params, &result, &excep, &argErr);
    CallOutcome outcome;
    if (FAILED(hr)) {
        outcome.fault = true;
    } else if (V_VT(&result) != VT_I2) {
        problems.push_back(std::string(methodName(method)) + " answered variant type " +
                           std::to_string(V_VT(&result)));
    } else {
        outcome.value = V_I2(&result);
    }
    ::SysFreeString(excep.bstrSource);
    ::SysFreeString(excep.bstrDescription);
    ::SysFreeString(excep.bstrHelpFile);
    ::VariantClear(&result);

    std::size_t t = 0;
    // Read back after failed calls too. The object may have replaced a BSTR through the reference,
    // so the text and the memory to free are taken from the variant as it is now.
    for (VARIANT& v : values) {
        if (V_VT(&v) == VT_BSTR) {
            texts[t++] = fromBstr(V_BSTR(&v));
        } else if (V_VT(&v) == VT_I2) {
            number = V_I2(&v);
        } else {
            problems.push_back(std::string(methodName(method)) + " changed an argument's type");
        }
        ::VariantClear(&v);
    }
    return outcome;
}

CallOutcome ComDriver::callVtable(Method method, std::int16_t& number,
                                  std::vector<std::u16string>& texts) {
    _CrystalReportsContainer* object = nullptr;
    if (FAILED(m_object->QueryInterface(IID__CrystalReportsContainer,
                                        reinterpret_cast<void**>(&object)))) {
        problems.push_back("no _CrystalReportsContainer interface");
        return {0, true};
    }
    std::vector<BSTR> b;
    for (const std::u16string& t : texts) b.push_back(toBstr(t));
    short result = 0;
    short n = number;
    // Stays a failure, and so a fault, if no case below assigns it.
    HRESULT hr = E_FAIL;
    switch (method) {
        case Method::PrintError:
            hr = object->PrintError(&b[0], &result);
            break;
        case Method::OpenEngine:
            hr = object->OpenEngine(&result);
            break;
        case Method::StartPrintJob:
            hr = object->StartPrintJob(&b[0], &b[1], &result);
            break;
        case Method::SetParameterField:
            hr = object->SetParameterField(&n, &b[0], &b[1], &result);
            break;
        case Method::PrintToWindow:
            hr = object->PrintToWindow(&b[0], &result);
            break;
        case Method::PrintToPrinter:
            hr = object->PrintToPrinter(&result);
            break;
        case Method::CloseEngine:
            hr = object->CloseEngine(&result);
            break;
    }
    // Gives back only the reference from QueryInterface; m_object keeps its own.
    object->Release();
    number = n;
    // Each slot holds whatever BSTR the method left there, so that one is copied and freed.
    for (std::size_t i = 0; i < b.size(); ++i) {
        texts[i] = fromBstr(b[i]);
        ::SysFreeString(b[i]);
    }
    return {result, FAILED(hr)};
}

}  // namespace reportcontainer::scenario
