/*
 * Connects the scenario table to a container living in the same process. start builds a new object
 * around the driver's own printers, sink, codec and byte strings; call turns a table method into a
 * direct call on it; takeMessages empties the sink. start must come before call, which
 * dereferences the object unchecked.
 */
#include "native_driver.h"

namespace reportcontainer::scenario {

void NativeDriver::start(const Printers& printers) {
    m_printers.printers = printers;
    m_sink.shown.clear();
    m_object = std::make_unique<CrystalReportsContainer>(
        m_engine, Host{nullptr, &m_printers, &m_sink, &m_codec, &m_byteStrings});
}

CallOutcome NativeDriver::call(Method method, std::int16_t& number,
                               std::vector<std::u16string>& texts) {
    Result16 r;
    switch (method) {
        case Method::PrintError:
            // at() throws std::out_of_range when a step supplies too few texts.
            r = m_object->PrintError(texts.at(0));
            break;
        case Method::OpenEngine:
            r = m_object->OpenEngine();
            break;
        case Method::StartPrintJob:
            r = m_object->StartPrintJob(texts.at(0), texts.at(1));
            break;
        case Method::SetParameterField:
            r = m_object->SetParameterField(number, texts.at(0), texts.at(1));
            break;
        case Method::PrintToWindow:
            r = m_object->PrintToWindow(texts.at(0));
            break;
        case Method::PrintToPrinter:
            r = m_object->PrintToPrinter();
            break;
        case Method::CloseEngine:
            r = m_object->CloseEngine();
            break;
    }
    // The value travels along even with a fault; the runner then ignores it.
    return {r.value, !r.ok()};
}

std::vector<Message> NativeDriver::takeMessages() {
    std::vector<Message> out;
    out.swap(m_sink.shown);
    return out;
}

}  // namespace reportcontainer::scenario
