// Process-wide state of the in-process server: its module handle, the count of live objects
// and server locks, the type information and the shared engine link.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include <string>

namespace reportcontainer {
class EngineLink;
}

namespace reportcontainer::win {

HINSTANCE moduleHandle();
// Full path of Plindor.dll.
std::wstring modulePath();

void objectCreated();
void objectDestroyed();
void lockServer(bool lock);
bool canUnload();
// Releases the type information once nothing is left that could use it.
void releaseModuleState();

// The interface's type information from the embedded type library (not add-ref'd; owned by the
// module). nullptr when the library cannot be loaded.
ITypeInfo* interfaceTypeInfo();

// The engine libraries are loaded once per process and shared by all objects.
EngineLink& processEngine();

}  // namespace reportcontainer::win
