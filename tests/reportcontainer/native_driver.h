// Runs the scenario table against the core, with the stand-in engine found beside the library.
#pragma once

#include <memory>

#include "reportcontainer/core/container.h"
#include "reportcontainer/core/cp1252_codec.h"
#include "reportcontainer/core/engine_link.h"
#include "reportcontainer/core/heap_byte_strings.h"
#include "reportcontainer/posix/posix_host.h"
#include "scenario_table.h"

namespace reportcontainer::scenario {

// Answers printer queries from a plain struct, which start fills before it builds the object.
class FakePrinters final : public PrinterSource {
public:
    Printers printers;
    int printerCount() override { return printers.count; }
    PrinterNames defaultPrinter() override {
        return {printers.driver, printers.device, printers.port};
    }
};

class RecordingSink final : public MessageSink {
public:
    std::vector<Message> shown;
    void show(std::u16string_view title, std::u16string_view text) override {
        // The views are copied into owned strings, so a recorded message outlives the buffers it
        // was shown from.
        shown.push_back({std::u16string(title), std::u16string(text)});
    }
};

class NativeDriver final : public Driver {
public:
    explicit NativeDriver(EngineLink& engine) : m_engine(engine) {}

    void start(const Printers& printers) override;
    CallOutcome call(Method method, std::int16_t& number,
                     std::vector<std::u16string>& texts) override;
    std::vector<Message> takeMessages() override;
    void finish() override { m_object.reset(); }

    // Valid only between start and finish, while the pointer holds an object.
    CrystalReportsContainer& object() { return *m_object; }

private:
    // Held by reference: the link must outlive the driver, and several drivers can use it in turn.
    EngineLink& m_engine;
    FakePrinters m_printers;
    RecordingSink m_sink;
    Cp1252Codec m_codec;
    HeapByteStrings m_byteStrings;
    // Declared last, so it is destroyed first, while the members whose addresses it received still
    // exist.
    std::unique_ptr<CrystalReportsContainer> m_object;
};

}  // namespace reportcontainer::scenario
