// The COM object of class CrystalReportsContainer: the dual interface over the portable core.
#pragma once

#include <windows.h>

#include "reportcontainer/core/container.h"
#include "reportcontainer/win/plindor_h.h"

namespace reportcontainer::win {

// Created by the class factory with one reference. Apartment-threaded: used only from the
// thread that created it; nothing is locked.
class ContainerObject final : public _CrystalReportsContainer, public ISupportErrorInfo {
public:
    // Adds the object to the module's count, which keeps the server from reporting that it can be
    // unloaded.
    ContainerObject();
    ~ContainerObject();
    // The reference count belongs to one address in memory; a copy would carry a count that nobody
    // holds.
    ContainerObject(const ContainerObject&) = delete;
    ContainerObject& operator=(const ContainerObject&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // Deletes the object when the count reaches 0, so the caller must not touch it afterwards.
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    // The caller receives its own reference to the type information and must release it.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                     UINT* argErr) override;

    // _CrystalReportsContainer
    HRESULT STDMETHODCALLTYPE PrintError(BSTR* tcCallName, short* result) override;
    HRESULT STDMETHODCALLTYPE OpenEngine(short* result) override;
    // tcReportName may come back as a newly allocated BSTR, with the old one freed, so callers
    // must not keep a copy of the old pointer. tcOrientation is only read.
    HRESULT STDMETHODCALLTYPE StartPrintJob(BSTR* tcReportName, BSTR* tcOrientation,
                                            short* result) override;
    // Both texts may be replaced in the same way; tnParmNumber is only read.
    HRESULT STDMETHODCALLTYPE SetParameterField(short* tnParmNumber, BSTR* tcParmName, BSTR* tcParm,
                                                short* result) override;
    HRESULT STDMETHODCALLTYPE PrintToWindow(BSTR* tcCaption, short* result) override;
    HRESULT STDMETHODCALLTYPE PrintToPrinter(short* result) override;
    HRESULT STDMETHODCALLTYPE CloseEngine(short* result) override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    // Starts at 1 for the creator, which must release it once it has queried the interface it
    // wants.
    LONG m_refs = 1;
    CrystalReportsContainer m_core;
};

}  // namespace reportcontainer::win
