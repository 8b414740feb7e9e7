// Test client run under wine against the registered Plindor.dll.
//   wine_client scenarios     the scenario table through IDispatch (by reference and by
//                             variant) and through the dual interface
//   wine_client typelib       DISPIDs, interface and class flags of the type library
//   wine_client faults        failed calls, argument conversion, names outside the interface
//   wine_client owner         (with a display driver) the owner and modality of the message box
//   wine_client version DLL   the version block
//   wine_client registered    the class is created by its ProgID and reaches the engine; its
//                             type library and interface are registered
//   wine_client unregistered  the class can no longer be created
//   wine_client apartments    (a fresh process) several apartments make the first engine call
//                             at once
//   wine_client missing       (from a directory without crpe32.dll) a missing engine library
//   wine_client noentry       (crpe32.dll without the entry points) a missing entry point
// Prints one line per failure and "N passed, N failed"; the exit code is the failure count.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <cstdio>
#include <string>

#include "reportcontainer/standin/standin.h"
#include "reportcontainer/win/plindor_h.h"
#include "scenario_table.h"
#include "wine_driver.h"

using namespace reportcontainer::scenario;

namespace {

// Totals updated by check() and reported by wmain(), which also returns g_failed as the exit code.
// They are plain ints without locking: the threads of checkApartments() store their results in
// their own Apartment, and the main thread does the checking.
int g_passed = 0;
int g_failed = 0;

// Records the outcome and carries on; it neither throws nor ends the run. A caller whose next step
// depends on the condition has to test it again, as the null checks after object creation do.
void check(bool ok, const std::string& what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// Reduces wide text to ASCII for the failure messages, one output character per 16-bit unit.
// Anything from 0x80 up becomes '?', so the result is for display and not for comparing.
std::string narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Runs the whole scenario table once per calling mode. A single driver object serves all scenarios
// of its mode, so whatever it collects has to be emptied between scenarios.
void runScenarios() {
    const struct {
        ComDriver::Mode mode;
        const char* name;
    } modes[] = {
        {ComDriver::Mode::ByReference, "by reference"},
        {ComDriver::Mode::Variant, "variant by reference"},
        {ComDriver::Mode::Vtable, "dual interface"},
    };
    for (const auto& m : modes) {
        ComDriver driver(m.mode);
        for (const Scenario& scenario : scenarios()) {
            std::vector<std::string> failures = run(scenario, driver);
            // The driver collects its own problems beside the mismatches that run() returns. Both
            // lists are merged, so either kind fails the scenario.
            failures.insert(failures.end(), driver.problems.begin(), driver.problems.end());
            // Without this, a problem from one scenario would be reported again for the scenarios
            // that follow in this mode.
            driver.problems.clear();
            std::string report;
            for (const std::string& f : failures) report += "\n  " + f;
            // One check per scenario and mode: a scenario with three mismatches counts as one
            // failure whose message has three indented lines.
            check(failures.empty(), std::string(m.name) + ": " + scenario.name + report);
        }
    }
}

// Starts from a live object and walks outward: names to DISPIDs, then the dispatch description,
// its vtable half, the containing library and the coclass. Each interface obtained on the way is
// released after its last use. The registry lookup at the end is independent of that walk.
void checkTypeLibrary() {
    IDispatch* object = nullptr;
    HRESULT hr = createContainer(&object);
    check(SUCCEEDED(hr), "create by ProgID");
    if (FAILED(hr)) return;

    // The numbers run in interface order but skip 0x60030006, which checkFaults() expects to be no
    // member. The lower-case spelling at the end must give the same DISPID as CloseEngine, because
    // name lookup ignores case.
    const struct {
        const wchar_t* name;
        DISPID id;
    } ids[] = {
        {L"PrintError", 0x60030000},    {L"OpenEngine", 0x60030001},
        {L"StartPrintJob", 0x60030002}, {L"SetParameterField", 0x60030003},
        {L"PrintToWindow", 0x60030004}, {L"PrintToPrinter", 0x60030005},
        {L"CloseEngine", 0x60030007},   {L"closeengine", 0x60030007},
    };
    for (const auto& e : ids) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(e.name)};
        DISPID id = 0;
        hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        check(SUCCEEDED(hr) && id == e.id, "DISPID of " + narrow(e.name));
    }
    for (const wchar_t* hidden : {L"RunPrintJob", L"nPrintJob", L"lNoPrinter"}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(hidden)};
        DISPID id = 0;
        hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        check(hr == DISP_E_UNKNOWNNAME, narrow(hidden) + " is not part of the interface");
    }
    // Named arguments map to parameter positions.
    LPOLESTR named[] = {const_cast<LPOLESTR>(L"SetParameterField"), const_cast<LPOLESTR>(L"tcParm"),
                        const_cast<LPOLESTR>(L"tnParmNumber")};
    // The first name is the method and the rest are its parameters, whose ids are zero-based
    // positions. tcParm is the third parameter and gets 2, tnParmNumber is the first and gets 0.
    DISPID namedIds[3] = {};
    hr = object->GetIDsOfNames(IID_NULL, named, 3, LOCALE_USER_DEFAULT, namedIds);
    check(SUCCEEDED(hr) && namedIds[1] == 2 && namedIds[2] == 0, "parameter names");

    ITypeInfo* info = nullptr;
    hr = object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
    check(SUCCEEDED(hr), "GetTypeInfo");
    if (SUCCEEDED(hr)) {
        TYPEATTR* attr = nullptr;
        info->GetTypeAttr(&attr);
        // All three bits have to be set; comparing the masked value with the mask itself leaves
        // other flags free to be present.
        const WORD want = TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE;
        check((attr->wTypeFlags & want) == want,
              "interface is hidden, dual, non-extensible (flags " +
                  std::to_string(attr->wTypeFlags) + ")");
        // Copied out because attr may not be read after ReleaseTypeAttr(), while the loop over the
        // functions still needs the count.
        const WORD functions = attr->cFuncs;
        info->ReleaseTypeAttr(attr);

        // The vtable half of the dual interface is automation-compatible.
        HREFTYPE vtableRef = 0;
        ITypeInfo* vtable = nullptr;
        // For a dual interface, the index -1 asks the dispatch description for its vtable
        // counterpart. The call gives a reference handle, which GetRefTypeInfo() turns into a type
        // description. The second call runs only if the first succeeded, so vtable is valid inside
        // the branch.
        if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableRef)) &&
            SUCCEEDED(info->GetRefTypeInfo(vtableRef, &vtable))) {
            TYPEATTR* va = nullptr;
            vtable->GetTypeAttr(&va);
            check(
                va->typekind == TKIND_INTERFACE && (va->wTypeFlags & TYPEFLAG_FOLEAUTOMATION) != 0,
                "interface is automation-compatible");
            vtable->ReleaseTypeAttr(va);
            vtable->Release();
        } else {
            check(false, "vtable half of the dual interface");
        }

        BSTR name = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        check(fromBstr(name) == u"_CrystalReportsContainer", "interface name");
        ::SysFreeString(name);

        // The seven methods after those of IDispatch: every argument by reference, a 16-bit
        // retval.
        int methods = 0;
        std::u16string order;
        // The dispatch description of a dual interface also lists the functions inherited from
        // IUnknown and IDispatch. The index i therefore runs over more than the interface's own
        // methods, which are counted separately.
        for (UINT i = 0; i < functions; ++i) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(i, &desc))) continue;
            // The upper half of the member id tells the interface's own methods from the inherited
            // ones. The description has to be released on this path too.
            if ((desc->memid & 0xFFFF0000) != 0x60030000) {
                info->ReleaseFuncDesc(desc);
                continue;
            }
            // Counted before the slot check below, which relies on it: the first method has
            // methods == 1 and is expected in slot 6 + 1 = 7, at offset 28 with 4-byte pointers or
            // 56 with 8-byte ones.
            ++methods;
            // The dispatch description shows the retval as the function's return type, so a short
            // is expected here and not the HRESULT of the vtable form.
            bool ok = desc->elemdescFunc.tdesc.vt == VT_I2 && desc->invkind == INVOKE_FUNC;
            for (SHORT p = 0; p < desc->cParams; ++p) {
                const ELEMDESC& e = desc->lprgelemdescParam[p];
                const USHORT flags = e.paramdesc.wParamFlags;
                // ok accumulates over the parameters, so one wrong parameter fails the method. A
                // method without parameters is judged by its return type and invocation kind
                // alone.
                ok = ok && e.tdesc.vt == VT_PTR && (flags & PARAMFLAG_FIN) &&
                     (flags & PARAMFLAG_FOUT);
            }
            check(ok, "arguments by reference, short result, function " + std::to_string(i));
            BSTR name = nullptr;
            info->GetDocumentation(desc->memid, &name, nullptr, nullptr, nullptr);
            // Each name is followed by a space, which is why the expected list below ends with
            // one.
            order += fromBstr(name) + u" ";
            ::SysFreeString(name);
            // Slots after the three of IUnknown and the four of IDispatch, in interface order.
            check(desc->oVft == static_cast<SHORT>((6 + methods) * sizeof(void*)),
                  "vtable slot of function " + std::to_string(i));
            info->ReleaseFuncDesc(desc);
        }
        check(methods == 7, "seven methods (" + std::to_string(methods) + ")");
        check(order ==
                  u"PrintError OpenEngine StartPrintJob SetParameterField PrintToWindow "
                  u"PrintToPrinter CloseEngine ",
              "methods in interface order: " + printable(order));

        ITypeLib* lib = nullptr;
        UINT index = 0;
        info->GetContainingTypeLib(&lib, &index);
        if (lib != nullptr) {
            BSTR libName = nullptr;
            // The index -1 asks for the documentation of the library itself instead of one of its
            // types.
            lib->GetDocumentation(-1, &libName, nullptr, nullptr, nullptr);
            check(fromBstr(libName) == u"Plindor", "library name");
            ::SysFreeString(libName);
            ITypeInfo* coclass = nullptr;
            hr = lib->GetTypeInfoOfGuid(CLSID_CrystalReportsContainer, &coclass);
            check(SUCCEEDED(hr), "coclass in the library");
            if (SUCCEEDED(hr)) {
                TYPEATTR* ca = nullptr;
                coclass->GetTypeAttr(&ca);
                check((ca->wTypeFlags & TYPEFLAG_FCANCREATE) != 0, "coclass is creatable");
                coclass->ReleaseTypeAttr(ca);
                BSTR className = nullptr;
                coclass->GetDocumentation(MEMBERID_NIL, &className, nullptr, nullptr, nullptr);
                check(fromBstr(className) == u"CrystalReportsContainer", "coclass name");
                ::SysFreeString(className);
                coclass->Release();
            }
            lib->Release();
        }
        info->Release();
    }
    object->Release();

    // The registered type library is found by its registry entries too.
    ITypeLib* registered = nullptr;
    hr = ::LoadRegTypeLib(LIBID_Plindor, 1, 0, LOCALE_NEUTRAL, &registered);
    check(SUCCEEDED(hr), "type library registered");
    if (registered != nullptr) registered->Release();
}

// Passes args to Invoke in the order given, and DISPPARAMS wants them reversed: args[0] is the
// method's last parameter. Named arguments come first in args, and namedIds[i] is the parameter
// position of args[i]. The caller keeps ownership of the arguments, the result and the strings in
// excep, and has to free them.
HRESULT invokeWith(IDispatch* object, DISPID id, std::vector<VARIANT>& args, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr, std::vector<DISPID> namedIds = {}) {
    DISPPARAMS params{args.data(), namedIds.empty() ? nullptr : namedIds.data(),
                      static_cast<UINT>(args.size()), static_cast<UINT>(namedIds.size())};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                          excep, argErr);
}

// Allocates a string that the caller frees with VariantClear(). Copying a VARIANT copies the
// pointer and not the string, so the copy placed in an argument vector is the one to clear, and
// only once.
VARIANT bstrValue(const wchar_t* s) {
    VARIANT v;
    ::VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = ::SysAllocString(s);
    return v;
}

// An object of the Plindor.dll beside the client, created through the server's own class
// factory, registered or not.
IDispatch* createBesideClient() {
    // The module is not freed here, because the returned object runs code inside it.
    HMODULE server = ::LoadLibraryW(L"Plindor.dll");
    check(server != nullptr, "load Plindor.dll beside the client");
    if (server == nullptr) return nullptr;
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // The step through void* converts the generic procedure address to the real signature without
    // a compiler warning about unrelated function types.
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(::GetProcAddress(server, "DllGetClassObject")));
    // Both pointers start out null, and object stays null if the entry point, the factory or the
    // creation fails. Callers test the returned pointer, as no HRESULT is passed on.
    IClassFactory* factory = nullptr;
    IDispatch* object = nullptr;
    if (getClassObject != nullptr &&
        SUCCEEDED(getClassObject(CLSID_CrystalReportsContainer, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)))) {
        factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
        // The object holds its own reference count, so the factory can go before the object is
        // used.
        factory->Release();
    }
    return object;
}

// The "Printing Error" box is owned by the client's active window, so it stays in front of it
// and the window takes no clicks meanwhile; without an active window it is task-modal.
void checkMessageOwner() {
    // Takes the object straight from the DLL, so this mode does not depend on registration.
    IDispatch* object = createBesideClient();
    check(object != nullptr, "create through the class factory");
    if (object == nullptr) return;
    PlindorSetTestSeamsFn seams = testSeamsEntry();
    // What the message hook last saw. count is never reset: the checks expect 1 after the first
    // box and 2 after the second, which catches both a missing and a repeated box.
    struct Shown {
        int count = 0;
        HWND owner = nullptr;
        UINT flags = 0;
    } shown;
    // The hooks are lambdas without captures, since the table holds plain function pointers. Their
    // state travels through the context pointer in the first member. The text hook hands out
    // literals, which stay valid after it returns.
    const PlindorTestSeams table{
        &shown, [](void*) { return 1; },
        [](void*, const WCHAR** a, const WCHAR** b, const WCHAR** c) { *a = *b = *c = L""; },
        [](void* context, HWND owner, const WCHAR*, const WCHAR*, UINT flags) {
            auto* s = static_cast<Shown*>(context);
            ++s->count;
            s->owner = owner;
            s->flags = flags;
        }};
    // Without the hooks nothing would be recorded in shown, so the test fails here and gives the
    // object back.
    if (seams == nullptr) {
        check(false, "test seams for the message owner");
        object->Release();
        return;
    }
    // From here the server holds pointers to table and, through it, to shown. Both are locals, so
    // the hooks have to be taken out with seams(nullptr) before this function returns.
    seams(&table);
    // Calls PrintError with its string by reference: the VARIANT carries the address of name, so
    // name must outlive the call and is freed here and not through VariantClear().
    const auto printError = [&] {
        BSTR name = ::SysAllocString(L"PEOpenEngine");
        std::vector<VARIANT> args(1);
        V_VT(&args[0]) = VT_BYREF | VT_BSTR;
        V_BSTRREF(&args[0]) = &name;
        VARIANT result;
        ::VariantInit(&result);
        const HRESULT hr = invokeWith(object, 0x60030000, args, &result, nullptr, nullptr);
        ::SysFreeString(name);
        return hr;
    };
    // The button, icon and default-button bits. MB_OK is 0, so a masked value equal to MB_OK means
    // a lone OK button, no icon and the first button as default. The modality bits lie outside the
    // mask and are tested separately.
    constexpr UINT kLook = MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK;

    // The window has to belong to this thread, because GetActiveWindow() reports only a window
    // attached to the calling thread's message queue.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"Client", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    200, 100, nullptr, nullptr, nullptr, nullptr);
    check(window != nullptr, "client window");
    ::SetActiveWindow(window);
    check(::GetActiveWindow() == window, "client window active");
    // The order inside the condition matters: && evaluates printError() first, so shown is read
    // after the hook has filled it.
    check(SUCCEEDED(printError()) && shown.count == 1 && shown.owner == window &&
              (shown.flags & kLook) == MB_OK && (shown.flags & MB_TASKMODAL) == 0,
          "message box owned by the active window");
    ::DestroyWindow(window);

    // With its window destroyed the thread has no active window left, so the same call must now
    // come without an owner and with the task-modal flag.
    check(SUCCEEDED(printError()) && shown.count == 2 && shown.owner == nullptr &&
              (shown.flags & kLook) == MB_OK && (shown.flags & MB_TASKMODAL) != 0,
          "message box task-modal without an active window");
    seams(nullptr);
    object->Release();
}

// Blocks that share one object, followed by the unloading rules. The object is released in the
// middle of the last part on purpose, to see the server's answer both with and without it.
void checkFaults() {
    standin_reset();
    IDispatch* object = nullptr;
    if (FAILED(createContainer(&object))) {
        check(false, "create by ProgID");
        return;
    }
    PlindorSetTestSeamsFn seams = testSeamsEntry();
    int messages = 0;
    const PlindorTestSeams table{
        &messages, [](void*) { return 1; },
        [](void*, const WCHAR** a, const WCHAR** b, const WCHAR** c) { *a = *b = *c = L""; },
        [](void* m, HWND, const WCHAR*, const WCHAR*, UINT) { ++*static_cast<int*>(m); }};
    if (seams != nullptr) seams(&table);

    // Overflow of the parameter index: a failed call carrying the error, no message, no engine.
    {
        // Listed last parameter first: the value, the name, then the number, which is filled in
        // below.
        std::vector<VARIANT> args = {bstrValue(L"v"), bstrValue(L"P"), {}};
        V_VT(&args[2]) = VT_I2;
        // The engine gets the number less one, as the later blocks show with 3 becoming 2 and 5
        // becoming 4. -32768 is the smallest 16-bit value, so -32769 no longer fits and the call
        // must stop before it reaches the engine.
        V_I2(&args[2]) = -32768;
        VARIANT result;
        ::VariantInit(&result);
        EXCEPINFO excep{};
        UINT argErr = 0;
        const HRESULT hr = invokeWith(object, 0x60030003, args, &result, &excep, &argErr);
        check(hr == DISP_E_EXCEPTION, "overflow fails the call (hr " + std::to_string(hr) + ")");
        // The code is 0x800A0000 plus the Visual Basic runtime error number, here 6 for overflow.
        check(excep.scode == static_cast<SCODE>(0x800A0006), "overflow error code");
        check(excep.bstrDescription != nullptr && fromBstr(excep.bstrDescription) == u"Overflow",
              "overflow description");
        // Without a buffer, standin_calls() just gives the length of the log, so 0 means that
        // nothing was recorded.
        check(messages == 0 && standin_calls(nullptr, 0) == 0, "overflow: no message, no call");
        ::SysFreeString(excep.bstrSource);
        ::SysFreeString(excep.bstrDescription);
        ::SysFreeString(excep.bstrHelpFile);
        // By-value arguments still belong to the caller after Invoke. This frees the two strings
        // and does nothing harmful to the number.
        for (VARIANT& v : args) ::VariantClear(&v);
    }
    // Constants by value are converted; a number too large for 16 bits is refused.
    {
        std::vector<VARIANT> args = {bstrValue(L"v"), bstrValue(L"P"), {}};
        // The method takes a 16-bit number by reference, so a 32-bit one by value has to be
        // converted on the way in.
        V_VT(&args[2]) = VT_I4;
        V_I4(&args[2]) = 3;
        VARIANT result;
        ::VariantInit(&result);
        UINT argErr = 0;
        HRESULT hr = invokeWith(object, 0x60030003, args, &result, nullptr, &argErr);
        check(hr == S_OK && V_VT(&result) == VT_I2 && V_I2(&result) == 1, "values by value");
        char calls[512] = {};
        standin_calls(calls, sizeof calls);
        // Looks for the start of the logged call only: the number 3 must appear as index 2,
        // together with the name P.
        check(std::string(calls).find("crPESetNthParameterField(0, 2, 4, 0, -1, \"P\"") !=
                  std::string::npos,
              "by-value number reaches the engine");
        V_I4(&args[2]) = 40000;
        hr = invokeWith(object, 0x60030003, args, &result, nullptr, &argErr);
        // argErr is an index into args and so counts from the last parameter: 2 is the number, the
        // method's first parameter. 40000 is above 32767, the largest 16-bit value.
        check(hr == DISP_E_OVERFLOW && argErr == 2, "40000 does not fit tnParmNumber");
        for (VARIANT& v : args) ::VariantClear(&v);
    }
    // Named arguments in any order.
    {
        BSTR name = ::SysAllocString(L"Named");
        BSTR parm = ::SysAllocString(L"\u00e9");
        short number = 5;
        // The ids {2, 0, 1} passed below pair up with this order: args[0] is the value at position
        // 2, args[1] the number at position 0 and args[2] the name at position 1.
        std::vector<VARIANT> args(3);
        V_VT(&args[0]) = VT_BYREF | VT_BSTR;
        V_BSTRREF(&args[0]) = &parm;
        V_VT(&args[1]) = VT_BYREF | VT_I2;
        V_I2REF(&args[1]) = &number;
        V_VT(&args[2]) = VT_BYREF | VT_BSTR;
        V_BSTRREF(&args[2]) = &name;
        VARIANT result;
        ::VariantInit(&result);
        // The log is emptied so that it can be compared as a whole, which also proves that exactly
        // one engine call was made.
        standin_reset();
        const HRESULT hr =
            invokeWith(object, 0x60030003, args, &result, nullptr, nullptr, {2, 0, 1});
        char calls[512] = {};
        standin_calls(calls, sizeof calls);
        // The number 5 arrives as index 4, and the accented letter as the single byte 0xE9, so the
        // strings reach the engine in an 8-bit code page.
        check(hr == S_OK && std::string(calls) ==
                                "crPESetNthParameterField(0, 4, 4, 0, -1, \"Named\", \"\", &\"\", "
                                "&\"\\xe9\")\n",
              std::string("named arguments: ") + calls);
        ::SysFreeString(name);
        ::SysFreeString(parm);
    }
    // The unused DISPID and wrong argument counts.
    {
        std::vector<VARIANT> none;
        VARIANT result;
        ::VariantInit(&result);
        // This id lies in the gap between PrintToPrinter and CloseEngine.
        check(invokeWith(object, 0x60030006, none, &result, nullptr, nullptr) ==
                  DISP_E_MEMBERNOTFOUND,
              "0x60030006 is not a member");
        check(FAILED(invokeWith(object, 0x60030002, none, &result, nullptr, nullptr)),
              "StartPrintJob without arguments fails");
    }
    if (seams != nullptr) seams(nullptr);

    // The server can be unloaded once no object and no lock is left.
    using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // GetModuleHandleW() adds no reference to the module; the live object is what keeps the server
    // loaded at this point.
    HMODULE server = ::GetModuleHandleW(L"Plindor.dll");
    auto canUnload = reinterpret_cast<CanUnloadFn>(
        reinterpret_cast<void*>(::GetProcAddress(server, "DllCanUnloadNow")));
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(::GetProcAddress(server, "DllGetClassObject")));
    check(canUnload != nullptr && canUnload() == S_FALSE, "not unloadable with a live object");
    object->Release();
    check(canUnload != nullptr && canUnload() == S_OK, "unloadable once the object is gone");
    IClassFactory* factory = nullptr;
    if (getClassObject != nullptr &&
        SUCCEEDED(getClassObject(CLSID_CrystalReportsContainer, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)))) {
        // The lock is taken before the factory is released, so that the S_FALSE below can come
        // only from the lock and not from a factory pointer still held.
        factory->LockServer(TRUE);
        factory->Release();
        check(canUnload() == S_FALSE, "not unloadable while locked");
        // The first factory is gone, so a new one is fetched to undo the lock. This works because
        // the lock counts for the whole server and not for one factory pointer.
        getClassObject(CLSID_CrystalReportsContainer, IID_IClassFactory,
                       reinterpret_cast<void**>(&factory));
        factory->LockServer(FALSE);
        IUnknown* inner = nullptr;
        // The factory serves merely as a non-null outer object; asking for aggregation at all must
        // be refused.
        check(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown,
                                      reinterpret_cast<void**>(&inner)) == CLASS_E_NOAGGREGATION,
              "no aggregation");
        factory->Release();
        // This also shows that the refused aggregation left no object behind, as one would keep
        // the answer at S_FALSE.
        check(canUnload() == S_OK, "unloadable after the lock is released");
    } else {
        check(false, "class object");
    }
    IUnknown* other = nullptr;
    // IID_IDispatch is passed where a class id belongs, as an id that the server does not
    // implement.
    check(getClassObject != nullptr &&
              getClassObject(IID_IDispatch, IID_IClassFactory, reinterpret_cast<void**>(&other)) ==
                  CLASS_E_CLASSNOTAVAILABLE,
          "no class object for another class");
}

// Reads the version resource out of the file at path. The pointers that VerQueryValueW() returns
// point into data, so they are not freed and are valid only as long as that vector.
void checkVersion(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    check(size > 0, "version block present");
    // A size of 0 means that the version resource could not be found or read, so there is nothing
    // to query.
    if (size == 0) return;
    std::vector<BYTE> data(size);
    ::GetFileVersionInfoW(path, 0, size, data.data());
    const struct {
        const wchar_t* key;
        const char16_t* value;
    } entries[] = {
        {L"CompanyName", u"Quorvel"},  {L"FileVersion", u"1.00"},
        {L"ProductVersion", u"1.00"},  {L"ProductName", u"Plindor"},
        {L"InternalName", u"Plindor"}, {L"OriginalFilename", u"Plindor.dll"},
        {L"OLESelfRegister", u""},
    };
    for (const auto& e : entries) {
        // The eight hex digits are the language 0x0409, US English, followed by the code page
        // 0x04B0, which is 1200 for Unicode.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + e.key;
        void* value = nullptr;
        UINT length = 0;
        const bool found = ::VerQueryValueW(data.data(), key.c_str(), &value, &length) != 0;
        // The cast works because wchar_t has 16 bits on Windows. A missing entry also ends up as
        // empty text, so the check needs found as well as the comparison.
        const std::u16string text =
            found && value != nullptr ? std::u16string(static_cast<const char16_t*>(value)) : u"";
        check(found && text == e.value, "version entry " + narrow(e.key));
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The high word of dwFileVersionMS is the major and the low word the minor version, so
    // 0x00010000 reads 1.0. If the query fails, && stops before fixed is dereferenced.
    check(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
              fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileType == VFT_DLL,
          "fixed file version 1.0");
}

// From a directory holding the server without the engine's crpe32.dll (or with a crpe32.dll that
// lacks the entry points), created through the server's own class factory.
// The description names the missing library, or the missing entry point and its library.
void checkEngineMissing(bool noEntry) {
    // Again 0x800A0000 plus a Visual Basic error number: 0x1C5 is 453, a missing DLL entry point,
    // and 0x35 is 53, file not found.
    const SCODE expected = static_cast<SCODE>(noEntry ? 0x800A01C5 : 0x800A0035);
    // The entry point matters only for a library that loads but lacks it. For a missing library
    // the text is the same whichever method was called.
    const auto description = [noEntry](const char16_t* entryPoint) {
        if (!noEntry) return std::u16string(u"File not found: crpe32.dll");
        return u"Can't find DLL entry point " + std::u16string(entryPoint) + u" in crpe32.dll";
    };
    IDispatch* object = createBesideClient();
    check(object != nullptr, "create through the class factory");
    if (object == nullptr) return;
    int messages = 0;
    const PlindorTestSeams table{
        &messages, [](void*) { return 0; },
        [](void*, const WCHAR** a, const WCHAR** b, const WCHAR** c) { *a = *b = *c = L""; },
        [](void* m, HWND, const WCHAR*, const WCHAR*, UINT) { ++*static_cast<int*>(m); }};
    if (PlindorSetTestSeamsFn seams = testSeamsEntry()) seams(&table);

    // Makes one call and requires all three parts of the fault: the HRESULT, the error code and
    // the exact description. entryPoint is the crpe32 function whose lookup is expected to fail
    // for that method. The strings in excep are freed here.
    const auto expectFault = [&](DISPID id, std::vector<VARIANT>& args, const char16_t* entryPoint,
                                 const std::string& what) {
        VARIANT result;
        ::VariantInit(&result);
        EXCEPINFO excep{};
        const HRESULT hr = invokeWith(object, id, args, &result, &excep, nullptr);
        check(hr == DISP_E_EXCEPTION && excep.scode == expected &&
                  excep.bstrDescription != nullptr &&
                  fromBstr(excep.bstrDescription) == description(entryPoint),
              what + " fails the call (hr " + std::to_string(hr) + ", scode " +
                  std::to_string(excep.scode) + ", " +
                  printable(excep.bstrDescription != nullptr ? fromBstr(excep.bstrDescription)
                                                             : u"no description") +
                  ")");
        ::SysFreeString(excep.bstrSource);
        ::SysFreeString(excep.bstrDescription);
        ::SysFreeString(excep.bstrHelpFile);
    };
    std::vector<VARIANT> none;
    expectFault(0x60030001, none, u"PEOpenEngine", "OpenEngine");
    expectFault(0x60030007, none, u"PECloseEngine", "CloseEngine");

    // crwrap32.dll is there: the parameter is set, but reporting its refusal needs crpe32.
    BSTR name = ::SysAllocString(L"N");
    BSTR parm = ::SysAllocString(L"\u0416");
    short number = 1;
    // The vector is used for two calls. Its VARIANTs refer to the locals above, so what the first
    // call writes back is what the second one passes.
    std::vector<VARIANT> args(3);
    V_VT(&args[0]) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&args[0]) = &parm;
    V_VT(&args[1]) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&args[1]) = &name;
    V_VT(&args[2]) = VT_BYREF | VT_I2;
    V_I2REF(&args[2]) = &number;
    VARIANT result;
    ::VariantInit(&result);
    HRESULT hr = invokeWith(object, 0x60030003, args, &result, nullptr, nullptr);
    // The Cyrillic letter has no place in a Western code page and comes back as "?". That shows
    // the string went through the conversion and was written back through the reference.
    check(hr == S_OK && V_I2(&result) == 1 && fromBstr(parm) == u"?",
          "SetParameterField reaches crwrap32");
    standin_set_answer("crPESetNthParameterField", 0);
    expectFault(0x60030003, args, u"PEGetErrorCode", "SetParameterField refused");
    // Covers every call above, since the counter is never reset.
    check(messages == 0, "no message box for a failed call");
    ::SysFreeString(name);
    ::SysFreeString(parm);
    if (PlindorSetTestSeamsFn seams = testSeamsEntry()) seams(nullptr);
    object->Release();
}

// Gives the call's status through hr and the method's short as the return value. If no short came
// back the answer is -999, which cannot be mistaken for the 1 that callers expect.
short openEngine(IDispatch* object, HRESULT& hr) {
    std::vector<VARIANT> none;
    VARIANT result;
    ::VariantInit(&result);
    hr = invokeWith(object, 0x60030001, none, &result, nullptr, nullptr);
    return V_VT(&result) == VT_I2 ? V_I2(&result) : -999;
}

// With the server of the other bitness unregistered beside it, this one still works.
void checkRegistered() {
    standin_reset();
    IDispatch* object = nullptr;
    HRESULT hr = createContainer(&object);
    check(SUCCEEDED(hr), "create by ProgID (hr " + std::to_string(hr) + ")");
    if (object != nullptr) {
        // openEngine() is evaluated first and overwrites hr, so SUCCEEDED(hr) judges this call and
        // not the creation.
        check(openEngine(object, hr) == 1 && SUCCEEDED(hr), "OpenEngine reaches the engine");
        object->Release();
    }
    ITypeLib* lib = nullptr;
    check(SUCCEEDED(::LoadRegTypeLib(LIBID_Plindor, 1, 0, LOCALE_NEUTRAL, &lib)),
          "type library registered");
    if (lib != nullptr) lib->Release();
    // The universal marshaler finds the interface by its key in this registry view.
    wchar_t iid[40] = {};
    ::StringFromGUID2(IID__CrystalReportsContainer, iid, 40);
    HKEY key = nullptr;
    // iid holds the GUID with its braces, which is how the subkeys of Interface are named.
    check(::RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"Interface\\") + iid).c_str(), 0,
                          KEY_READ, &key) == ERROR_SUCCESS,
          "interface registered");
    if (key != nullptr) ::RegCloseKey(key);
}

// Shared between the main thread and one worker without a lock. The main thread sets the events
// before the worker starts, the worker fills in the results, and the main thread reads them after
// waiting for the worker to end. The E_FAIL defaults make a step that was never reached count as
// failed.
struct Apartment {
    HANDLE ready = nullptr;
    HANDLE go = nullptr;
    HRESULT created = E_FAIL;
    HRESULT called = E_FAIL;
    short result = 0;
};

// Creates, calls and releases the object on one thread, inside its own apartment, so no pointer
// crosses apartments.
DWORD WINAPI runApartment(void* context) {
    auto* a = static_cast<Apartment*>(context);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IDispatch* object = nullptr;
    // The ready event is set whether or not this succeeds, so a failed creation shows up in the
    // result and does not leave the main thread waiting for its timeout.
    a->created = createContainer(&object);
    ::SetEvent(a->ready);
    ::WaitForSingleObject(a->go, INFINITE);
    if (object != nullptr) {
        a->result = openEngine(object, a->called);
        // The release has to come before CoUninitialize(), which closes the apartment that the
        // object lives in.
        object->Release();
    }
    ::CoUninitialize();
    return 0;
}

// Several apartments, each with its own object, make the process's first engine call at once.
void checkApartments() {
    standin_reset();
    constexpr int kThreads = 6;
    // A manual-reset event: one SetEvent() lets all waiting threads through together, where an
    // auto-reset event would release just one of them.
    HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Apartment apartments[kThreads];
    HANDLE threads[kThreads] = {};
    HANDLE ready[kThreads] = {};
    for (int i = 0; i < kThreads; ++i) {
        apartments[i].ready = ready[i] = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        apartments[i].go = go;
        threads[i] = ::CreateThread(nullptr, 0, &runApartment, &apartments[i], 0, nullptr);
    }
    // Waits for all threads, for up to 60 seconds, so that creating the objects is over and the
    // engine calls start as close together as possible.
    check(::WaitForMultipleObjects(kThreads, ready, TRUE, 60000) == WAIT_OBJECT_0,
          "apartments ready");
    ::SetEvent(go);
    check(::WaitForMultipleObjects(kThreads, threads, TRUE, 60000) == WAIT_OBJECT_0,
          "apartments done");
    for (int i = 0; i < kThreads; ++i) {
        const Apartment& a = apartments[i];
        char what[128];
        std::snprintf(what, sizeof what, "apartment %d: created 0x%08lx, called 0x%08lx, result %d",
                      i, static_cast<unsigned long>(a.created),
                      static_cast<unsigned long>(a.called), a.result);
        check(SUCCEEDED(a.created) && SUCCEEDED(a.called) && a.result == 1, what);
        ::CloseHandle(threads[i]);
        ::CloseHandle(ready[i]);
    }
    ::CloseHandle(go);
    // The first call gives the length of the log, and the extra character leaves room for the
    // terminator.
    std::string calls(static_cast<std::size_t>(standin_calls(nullptr, 0)) + 1, '\0');
    standin_calls(calls.data(), static_cast<int>(calls.size()));
    int opened = 0;
    // The parentheses and line end are part of the search text, so only complete log lines for a
    // call without arguments are counted.
    for (std::size_t at = calls.find("PEOpenEngine()\n"); at != std::string::npos;
         at = calls.find("PEOpenEngine()\n", at + 1)) {
        ++opened;
    }
    // Exactly one engine call per thread is expected, so both a lost and a repeated call fail the
    // check.
    check(opened == kThreads,
          "every apartment reached the engine (" + std::to_string(opened) + ")");
}

// The ProgID, the class and the type library have separate registry entries, so each is looked up
// on its own. The releases run only if something that should be gone was found after all.
void checkUnregistered() {
    CLSID clsid;
    check(FAILED(::CLSIDFromProgID(L"Plindor.CrystalReportsContainer", &clsid)), "ProgID removed");
    IUnknown* object = nullptr;
    const HRESULT hr =
        ::CoCreateInstance(CLSID_CrystalReportsContainer, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IUnknown, reinterpret_cast<void**>(&object));
    // The exact code matters: another error could mean that the class is still registered but its
    // DLL did not load.
    check(hr == REGDB_E_CLASSNOTREG, "class removed");
    if (object != nullptr) object->Release();
    ITypeLib* lib = nullptr;
    check(FAILED(::LoadRegTypeLib(LIBID_Plindor, 1, 0, LOCALE_NEUTRAL, &lib)),
          "type library removed");
    if (lib != nullptr) lib->Release();
}

}  // namespace

// Runs one mode per process, which the apartments mode needs because a process has only one first
// engine call. A missing or unknown mode returns 100 without printing totals.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf(
            "usage: wine_client scenarios|typelib|faults|owner|version DLL|registered|"
            "unregistered|apartments\n");
        return 100;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring mode = argv[1];
    if (mode == L"scenarios") {
        runScenarios();
    } else if (mode == L"typelib") {
        checkTypeLibrary();
    } else if (mode == L"faults") {
        checkFaults();
    } else if (mode == L"version" && argc > 2) {
        // Reached only when a path follows; version on its own falls through to the unknown mode.
        checkVersion(argv[2]);
    } else if (mode == L"missing") {
        checkEngineMissing(false);
    } else if (mode == L"noentry") {
        checkEngineMissing(true);
    } else if (mode == L"owner") {
        checkMessageOwner();
    } else if (mode == L"registered") {
        checkRegistered();
    } else if (mode == L"unregistered") {
        checkUnregistered();
    } else if (mode == L"apartments") {
        checkApartments();
    } else {
        std::printf("unknown mode\n");
        return 100;
    }
    ::CoUninitialize();
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    std::fflush(stdout);
    return g_failed;
}
