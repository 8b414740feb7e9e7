/*
 * Carries COM calls over to the portable core and its results back. A method checks its pointers,
 * copies the BSTRs into UTF-16 strings, calls m_core, stores changed texts back where the
 * parameter allows it, and lets finish turn the Result16 into a value or a failure with error
 * information. Late-bound calls enter through Invoke, which reaches the same methods by way of the
 * type information. Calls into the core sit in a try block, because a bad_alloc must not cross the
 * COM boundary and is answered as E_OUTOFMEMORY.
 */
#include "reportcontainer/win/container_object.h"

#include <oleauto.h>

#include <new>
#include <string>

#include "reportcontainer/win/dispatch_args.h"
#include "reportcontainer/win/module.h"
#include "reportcontainer/win/win_host.h"

namespace reportcontainer::win {

namespace {

// Faults reach the client as these failures of the call, in the automation error range.
HRESULT faultResult(Fault fault) {
    // The last number is the automation error code in the low word: 6 gives 0x800A0006, 53 gives
    // 0x800A0035 and 453 gives 0x800A01C5.
    switch (fault) {
        case Fault::None:
            return S_OK;
        case Fault::Overflow:
            return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 6);
        case Fault::LibraryNotFound:
            return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 53);
        case Fault::EntryPointNotFound:
            return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 453);
    }
    return E_FAIL;
}

// Attaches a description to the failure for the calling thread. This is best effort: if the error
// object can't be created, the client still gets the HRESULT. SetErrorInfo takes its own
// reference, so both local ones are released here.
HRESULT raise(const Result16& r) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(::CreateErrorInfo(&create))) {
        std::u16string description = faultDescription(r);
        create->SetGUID(IID__CrystalReportsContainer);
        create->SetSource(const_cast<LPOLESTR>(L"Plindor.CrystalReportsContainer"));
        create->SetDescription(reinterpret_cast<LPOLESTR>(description.data()));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            ::SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return faultResult(r.fault);
}

// SysStringLen gives 0 for a null BSTR, which therefore reads as an empty text. Using the stored
// length also keeps embedded NULs.
std::u16string fromBstr(BSTR s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), ::SysStringLen(s));
}

// Stores text into the caller's variable when it differs from what the variable holds.
HRESULT storeBack(BSTR* variable, const std::u16string& text) {
    // An unchanged text keeps the caller's BSTR, pointer included; a null BSTR stays null when the
    // text is empty.
    if (fromBstr(*variable) == text) return S_OK;
    BSTR fresh = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                     static_cast<UINT>(text.size()));
    // The new string is allocated before the old one is freed, so on failure the caller's variable
    // still holds a valid BSTR.
    if (fresh == nullptr) return E_OUTOFMEMORY;
    ::SysFreeString(*variable);
    *variable = fresh;
    return S_OK;
}

HRESULT finish(const Result16& r, short* result) {
    // On a fault the caller's result variable is not written.
    if (!r.ok()) return raise(r);
    *result = r.value;
    return S_OK;
}

}  // namespace

// Each object has its own core, but all of them share the process-wide engine and host. Counting
// the object keeps canUnload false until its destructor has run.
ContainerObject::ContainerObject() : m_core(processEngine(), processHost()) { objectCreated(); }

ContainerObject::~ContainerObject() { objectDestroyed(); }

HRESULT ContainerObject::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    // The object has two bases that each contain IUnknown. IUnknown must come from the same base
    // on each query, since COM clients compare those pointers to tell whether two interfaces
    // belong to one object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, IID__CrystalReportsContainer)) {
        *out = static_cast<_CrystalReportsContainer*>(this);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *out = static_cast<ISupportErrorInfo*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG ContainerObject::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }

ULONG ContainerObject::Release() {
    // The count is kept in a local because m_refs no longer exists once the object is deleted.
    const LONG left = ::InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT ContainerObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT ContainerObject::GetTypeInfo(UINT index, LCID, ITypeInfo** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* info = interfaceTypeInfo();
    if (info == nullptr) return TYPE_E_CANTLOADLIBRARY;
    // interfaceTypeInfo returns the module's cached pointer without adding a reference, so the
    // caller's reference is added here.
    info->AddRef();
    *out = info;
    return S_OK;
}

HRESULT ContainerObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = interfaceTypeInfo();
    if (info == nullptr) return TYPE_E_CANTLOADLIBRARY;
    return ::DispGetIDsOfNames(info, names, count, ids);
}

HRESULT ContainerObject::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = interfaceTypeInfo();
    if (info == nullptr) return TYPE_E_CANTLOADLIBRARY;
    // Preparing the arguments allocates vectors, which can throw before any interface method is
    // reached.
    try {
        return invokeByReference(info, static_cast<_CrystalReportsContainer*>(this), member, flags,
                                 params, result, excepInfo, argErr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ContainerObject::PrintError(BSTR* tcCallName, short* result) {
    if (tcCallName == nullptr || result == nullptr) return E_POINTER;
    try {
        std::u16string callName = fromBstr(*tcCallName);
        // callName is a working copy: whatever the core does to it is not stored back to the
        // caller.
        return finish(m_core.PrintError(callName), result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ContainerObject::OpenEngine(short* result) {
    if (result == nullptr) return E_POINTER;
    try {
        return finish(m_core.OpenEngine(), result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ContainerObject::StartPrintJob(BSTR* tcReportName, BSTR* tcOrientation, short* result) {
    if (tcReportName == nullptr || tcOrientation == nullptr || result == nullptr) {
        return E_POINTER;
    }
    try {
        std::u16string reportName = fromBstr(*tcReportName);
        std::u16string orientation = fromBstr(*tcOrientation);
        const Result16 r = m_core.StartPrintJob(reportName, orientation);
        // The report name is stored back before the outcome is looked at, so the caller sees a
        // changed name even when the call then fails with a fault. If storing fails, that error is
        // returned instead and result stays unset. The orientation is not stored back.
        if (HRESULT hr = storeBack(tcReportName, reportName); FAILED(hr)) return hr;
        return finish(r, result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ContainerObject::SetParameterField(short* tnParmNumber, BSTR* tcParmName, BSTR* tcParm,
                                           short* result) {
    if (tnParmNumber == nullptr || tcParmName == nullptr || tcParm == nullptr ||
        result == nullptr) {
        return E_POINTER;
    }
    try {
        // The core gets a copy of the number, so the caller's variable keeps its value.
        std::int16_t number = *tnParmNumber;
        std::u16string parmName = fromBstr(*tcParmName);
        std::u16string parm = fromBstr(*tcParm);
        const Result16 r = m_core.SetParameterField(number, parmName, parm);
        // The two texts are stored one after the other: if the second allocation fails, the caller
        // already has the new name but still the old parameter text.
        if (HRESULT hr = storeBack(tcParmName, parmName); FAILED(hr)) return hr;
        if (HRESULT hr = storeBack(tcParm, parm); FAILED(hr)) return hr;
        return finish(r, result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ContainerObject::PrintToWindow(BSTR* tcCaption, short* result) {
    if (tcCaption == nullptr || result == nullptr) return E_POINTER;
    try {
        std::u16string caption = fromBstr(*tcCaption);
        const Result16 r = m_core.PrintToWindow(caption);
        if (HRESULT hr = storeBack(tcCaption, caption); FAILED(hr)) return hr;
        return finish(r, result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ContainerObject::PrintToPrinter(short* result) {
    if (result == nullptr) return E_POINTER;
    try {
        return finish(m_core.PrintToPrinter(), result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ContainerObject::CloseEngine(short* result) {
    if (result == nullptr) return E_POINTER;
    try {
        return finish(m_core.CloseEngine(), result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ContainerObject::InterfaceSupportsErrorInfo(REFIID iid) {
    // Only this interface's failures carry error information from raise; for any other, IUnknown
    // included, the answer is S_FALSE.
    return IsEqualIID(iid, IID__CrystalReportsContainer) ? S_OK : S_FALSE;
}

}  // namespace reportcontainer::win
