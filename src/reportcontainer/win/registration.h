// Self-registration: the class (apartment threading), its programmatic identifier, and the
// type library with the interface.
#pragma once

#include <windows.h>

namespace reportcontainer::win {

inline constexpr wchar_t kProgId[] = L"Plindor.CrystalReportsContainer";

HRESULT registerServer();
// Removes what registerServer wrote; succeeds when nothing is left to remove.
HRESULT unregisterServer();

}  // namespace reportcontainer::win
