// IDispatch::Invoke through the type information, with arguments made to fit their declared
// by-reference types first.
#pragma once

#include <oaidl.h>

namespace reportcontainer::win {

// Every parameter of the interface is a BSTR* or a short*. Late-bound callers pass variables as
// VT_BYREF|VT_VARIANT (scripts) and constants by value; ITypeInfo::Invoke accepts neither for a
// pointer parameter. A variant already holding the declared type is passed as a reference into
// it, so the caller's variable receives the result; any other argument is converted into a
// temporary (a conversion failure answers DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW with *argErr).
HRESULT invokeByReference(ITypeInfo* typeInfo, void* object, DISPID member, WORD flags,
                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

}  // namespace reportcontainer::win
