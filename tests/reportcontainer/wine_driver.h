// Runs the scenario table against the registered COM object, created by its programmatic
// identifier, with the in-process test seams standing in for printers and message boxes.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include "reportcontainer/win/test_seams.h"
#include "scenario_table.h"

namespace reportcontainer::scenario {

class ComDriver final : public Driver {
public:
    enum class Mode {
        ByReference,  // IDispatch, VT_BYREF|VT_BSTR and VT_BYREF|VT_I2 as compiled clients pass
        Variant,      // IDispatch, VT_BYREF|VT_VARIANT as scripts pass their variables
        Vtable,       // the dual interface's own methods
    };
    explicit ComDriver(Mode mode) : m_mode(mode) {}
    ~ComDriver() override { finish(); }

    void start(const Printers& printers) override;
    CallOutcome call(Method method, std::int16_t& number,
                     std::vector<std::u16string>& texts) override;
    std::vector<Message> takeMessages() override;
    void finish() override;

    // Set when something outside the table's expectations went wrong (no object, bad DISPID).
    std::vector<std::string> problems;

private:
    static int __cdecl printerCount(void* context);
    static void __cdecl defaultPrinter(void* context, const WCHAR** driver, const WCHAR** device,
                                       const WCHAR** port);
    static void __cdecl showMessage(void* context, HWND owner, const WCHAR* title,
                                    const WCHAR* text, UINT flags);
    CallOutcome invoke(Method method, std::int16_t& number, std::vector<std::u16string>& texts);
    CallOutcome callVtable(Method method, std::int16_t& number, std::vector<std::u16string>& texts);

    Mode m_mode;
    IDispatch* m_object = nullptr;
    Printers m_printers;
    std::vector<Message> m_messages;
};

// CLSIDFromProgID + CoCreateInstance of Plindor.CrystalReportsContainer.
HRESULT createContainer(IDispatch** out);
// The test seams export of the Plindor.dll loaded in this process.
PlindorSetTestSeamsFn testSeamsEntry();

BSTR toBstr(const std::u16string& s);
std::u16string fromBstr(BSTR s);

}  // namespace reportcontainer::scenario
