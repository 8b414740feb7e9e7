/*
 * Makes late-bound arguments fit a method's declared pointer parameters, then lets
 * ITypeInfo::Invoke make the call. The declared types come from the type information; each
 * argument is then passed on, redirected into the caller's own variable, or converted into a
 * temporary. The work is done on a copy of the argument array, so the caller's DISPPARAMS stays as
 * it was. The temporaries must live until the call has returned and are cleared after it.
 */
#include "reportcontainer/win/dispatch_args.h"

#include <oleauto.h>

#include <vector>

namespace reportcontainer::win {

namespace {

// Declared type behind each parameter's pointer, in parameter order.
HRESULT parameterTypes(ITypeInfo* typeInfo, DISPID member, std::vector<VARTYPE>& types) {
    TYPEATTR* attr = nullptr;
    HRESULT hr = typeInfo->GetTypeAttr(&attr);
    if (FAILED(hr)) return hr;
    const WORD count = attr->cFuncs;
    typeInfo->ReleaseTypeAttr(attr);
    for (WORD i = 0; i < count; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(typeInfo->GetFuncDesc(i, &desc))) continue;
        const bool found = desc->memid == member;
        if (found) {
            for (SHORT p = 0; p < desc->cParams; ++p) {
                const TYPEDESC& t = desc->lprgelemdescParam[p].tdesc;
                const bool retval =
                    (desc->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) != 0;
                // A return value travels through Invoke's result and not in the argument array;
                // counting it would allow one argument too many.
                if (retval) continue;
                // Looks through one pointer level: a BSTR* parameter is listed as VT_BSTR and a
                // short* as VT_I2.
                types.push_back(t.vt == VT_PTR && t.lptdesc != nullptr ? t.lptdesc->vt : t.vt);
            }
        }
        typeInfo->ReleaseFuncDesc(desc);
        if (found) return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

void* valueAddress(VARIANT* v, VARTYPE type) {
    // Any type but VT_BSTR is treated as a short, so callers must let only these two through.
    return type == VT_BSTR ? static_cast<void*>(&V_BSTR(v)) : static_cast<void*>(&V_I2(v));
}

}  // namespace

HRESULT invokeByReference(ITypeInfo* typeInfo, void* object, DISPID member, WORD flags,
                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (params == nullptr || params->cNamedArgs > params->cArgs ||
        (params->cArgs != 0 && params->rgvarg == nullptr) ||
        (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr)) {
        return E_INVALIDARG;
    }
    std::vector<VARTYPE> types;
    HRESULT hr = parameterTypes(typeInfo, member, types);
    if (FAILED(hr)) return hr;
    if (params->cArgs > types.size()) return DISP_E_BADPARAMCOUNT;

    // A shallow copy: the strings still belong to the caller, so these variants are never cleared,
    // only the temporaries are.
    std::vector<VARIANT> args(params->rgvarg, params->rgvarg + params->cArgs);
    // Temporaries for converted arguments; reserved so their addresses stay put.
    std::vector<VARIANT> temps(params->cArgs);
    for (VARIANT& t : temps) ::VariantInit(&t);

    for (UINT i = 0; i < params->cArgs && SUCCEEDED(hr); ++i) {
        // Arguments are stored last first: of three positional ones, index 0 is parameter 2 and
        // index 2 is parameter 0. Named arguments come at the front of the array and take their
        // position from their DISPID.
        UINT position = params->cArgs - 1 - i;
        if (i < params->cNamedArgs) {
            const DISPID named = params->rgdispidNamedArgs[i];
            // Names that match no parameter, negative DISPIDs included, are passed on unchanged
            // for ITypeInfo::Invoke to judge.
            if (named < 0 || static_cast<std::size_t>(named) >= types.size()) continue;
            position = static_cast<UINT>(named);
        }
        if (position >= types.size()) continue;
        const VARTYPE type = types[position];
        if (type != VT_BSTR && type != VT_I2) continue;
        VARIANT& arg = args[i];
        if (V_VT(&arg) == (VT_BYREF | type)) continue;
        if (V_VT(&arg) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&arg) != nullptr) {
            VARIANT* inner = V_VARIANTREF(&arg);
            if (V_VT(inner) == type) {
                V_VT(&arg) = VT_BYREF | type;
                V_BYREF(&arg) = valueAddress(inner, type);
                continue;
            }
            if (V_VT(inner) == (VT_BYREF | type)) {
                // The inner variant is itself a reference, so copying it still leads to the
                // caller's storage.
                arg = *inner;
                continue;
            }
        }
        // The string "12" becomes the short 12, while 70000 doesn't fit and fails with
        // DISP_E_OVERFLOW. What the method writes to the temporary does not reach the caller.
        hr = ::VariantChangeType(&temps[i], &arg, 0, type);
        if (FAILED(hr)) {
            if (argErr != nullptr) *argErr = i;
            break;
        }
        V_VT(&arg) = VT_BYREF | type;
        V_BYREF(&arg) = valueAddress(&temps[i], type);
    }

    if (SUCCEEDED(hr)) {
        DISPPARAMS fitted = *params;
        fitted.rgvarg = args.data();
        hr = typeInfo->Invoke(object, member, flags, &fitted, result, excepInfo, argErr);
    }
    // Runs after failures too. A method may have replaced a temporary's BSTR through the
    // reference, and clearing then frees the replacement.
    for (VARIANT& t : temps) ::VariantClear(&t);
    return hr;
}

}  // namespace reportcontainer::win
