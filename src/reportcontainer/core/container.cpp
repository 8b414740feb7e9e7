/*
 * Drives the print engine through one report: open the engine, start a job, set parameters, then
 * print to a window or a printer, both of which finish in RunPrintJob(). Two kinds of failure are
 * kept apart. A fault, where ok() is false, goes straight back to the caller, while a failure the
 * engine itself answers is shown through reportFailure() and its value returned. The job number in
 * m_nPrintJob links the calls, and error lookups use it too, so it must be up to date before a
 * failure is reported.
 */
#include "reportcontainer/core/container.h"

#include <limits>

#include "reportcontainer/core/ansi_reference.h"
#include "reportcontainer/core/ansi_text.h"
#include "reportcontainer/core/engine_abi.h"
#include "reportcontainer/core/engine_link.h"
#include "reportcontainer/core/print_error_text.h"
#include "reportcontainer/core/printer_mode.h"

namespace reportcontainer {

CrystalReportsContainer::CrystalReportsContainer(EngineLink& engine, const Host& host)
    : m_engine(engine), m_host(host) {}

// PrintError() takes a caller's variable, so the literal is copied into a local one. A fault met
// while reporting takes the place of the engine's answer in the calling method.
Result16 CrystalReportsContainer::reportFailure(const char16_t* entryPoint) {
    std::u16string name(entryPoint);
    return PrintError(name);
}

Result16 CrystalReportsContainer::PrintError(std::u16string& tcCallName) {
    const Result16 code = m_engine.getErrorCode(m_nPrintJob);
    if (!code.ok()) return code;

    // The detail stays NoCode when the engine gives a code of 0 or less; a message is shown even
    // then.
    ErrorDetail detail = ErrorDetail::NoCode;
    std::u16string engineText;
    if (code.value > 0) {
        std::int32_t handle = 0;
        std::int16_t length = 0;
        const Result16 got = m_engine.getErrorText(m_nPrintJob, &handle, &length);
        if (!got.ok()) return got;
        if (got.value == 0) {
            detail = ErrorDetail::NoHandle;
        } else if (length < 0) {
            // No buffer can have a negative length: the text cannot be fetched.
            detail = ErrorDetail::LookupFailed;
        } else {
            // The engine writes over this buffer, so it is made to the reported length: 12 gives
            // twelve spaces and a terminator, 0 gives the terminator alone.
            AnsiText buffer(*m_host.codec, std::u16string(static_cast<std::size_t>(length), u' '));
            const Result16 fetched = m_engine.getHandleString(handle, buffer.data(), length);
            if (!fetched.ok()) return fetched;
            engineText = buffer.back();
            // The box shows the text up to its terminator, so the message holds no more.
            if (const auto nul = engineText.find(u'\0'); nul != std::u16string::npos) {
                engineText.resize(nul);
            }
            detail = fetched.value == 0 ? ErrorDetail::LookupFailed : ErrorDetail::Full;
        }
    }
    m_host.messages->show(kPrintErrorTitle,
                          printErrorText(tcCallName, detail, code.value, engineText));
    // The answer is 0 whatever the message said, so callers test only ok().
    return Result16::of(0);
}

Result16 CrystalReportsContainer::OpenEngine() {
    const Result16 opened = m_engine.openEngine();
    if (!opened.ok()) return opened;
    if (opened.value == 0) {
        // Cleared before reporting, so that the error code is asked for job 0 and not for a job
        // from an earlier run.
        m_nPrintJob = 0;
        if (Result16 r = reportFailure(u"PEOpenEngine"); !r.ok()) return r;
    }
    return opened;
}

Result16 CrystalReportsContainer::StartPrintJob(std::u16string& tcReportName,
                                                std::u16string& tcOrientation) {
    AnsiText path(*m_host.codec, tcReportName);
    const Result16 job = m_engine.openPrintJob(path.data());
    if (!job.ok()) return job;
    // Stored back even when the job did not open, but not after a fault. Characters the code page
    // lacks come back changed: with Cp1252Codec, a Greek omega returns as '?'.
    tcReportName = path.back();
    m_nPrintJob = job.value;
    if (m_nPrintJob == 0) {
        if (Result16 r = reportFailure(u"PEOpenPrintJob"); !r.ok()) return r;
        // With the flag set, a later PrintToPrinter() answers 0 without a second message.
        m_lNoPrinter = abi::kTrue;
        return Result16::of(0);
    }

    PrinterMode mode = makePrinterMode(tcOrientation);
    if (m_host.printers->printerCount() <= 0) {
        // A missing printer is no failure: the job stays open and the answer is 1. PrintToWindow()
        // does not look at the flag, so a preview can still be tried.
        m_lNoPrinter = abi::kTrue;
        return Result16::of(1);
    }
    m_lNoPrinter = abi::kFalse;
    const PrinterNames printer = m_host.printers->defaultPrinter();
    AnsiText driver(*m_host.codec, printer.driver);
    AnsiText device(*m_host.codec, printer.device);
    AnsiText port(*m_host.codec, printer.port);
    const Result16 selected =
        m_engine.selectPrinter(m_nPrintJob, driver.data(), device.data(), port.data(), mode.data());
    if (!selected.ok()) return selected;
    if (selected.value == 0) {
        // The job stays open and m_lNoPrinter stays false, so a later PrintToPrinter() still
        // reaches the engine.
        if (Result16 r = reportFailure(u"crPESelectPrinter"); !r.ok()) return r;
    }
    return selected;
}

Result16 CrystalReportsContainer::SetParameterField(std::int16_t& tnParmNumber,
                                                    std::u16string& tcParmName,
                                                    std::u16string& tcParm) {
    // Taking 1 from -32768 gives -32769, which 16 bits cannot hold, so this one value is a fault
    // before anything reaches the engine.
    if (tnParmNumber == std::numeric_limits<std::int16_t>::min()) {
        return Result16::failed(Fault::Overflow);
    }
    // Callers count parameters from 1 and the engine from 0: parameter 3 goes out as index 2.
    const auto index = static_cast<std::int16_t>(tnParmNumber - 1);

    AnsiText name(*m_host.codec, tcParmName);
    AnsiText prompt(*m_host.codec, u"");
    // The values go by reference, in counted byte strings freed when the call is done.
    AnsiReference defaultValue(*m_host.codec, *m_host.byteStrings, u"");
    AnsiReference currentValue(*m_host.codec, *m_host.byteStrings, tcParm);
    // The two flags mark the default value as not set and the current value as set, so the empty
    // default is only a placeholder.
    const Result16 set = m_engine.setNthParameterField(
        m_nPrintJob, index, abi::kTextParameter, abi::kFalse, abi::kTrue, name.data(),
        prompt.data(), defaultValue.reference(), currentValue.reference());
    if (!set.ok()) return set;
    tcParmName = name.back();
    tcParm = currentValue.back();
    if (set.value == 0) {
        if (Result16 r = reportFailure(u"crPESetNthParameterField"); !r.ok()) return r;
    }
    return set;
}

Result16 CrystalReportsContainer::PrintToWindow(std::u16string& tcCaption) {
    AnsiText title(*m_host.codec, tcCaption);
    const Result16 shown = m_engine.outputToWindow(
        m_nPrintJob, title.data(), abi::kPreviewLeft, abi::kPreviewTop, abi::kPreviewWidth,
        abi::kPreviewHeight, abi::kPreviewStyle, nullptr);
    if (!shown.ok()) return shown;
    tcCaption = title.back();
    // Only 1 counts as success, unlike the tests against 0 above: an answer of 2 would be reported
    // and returned as 2. The window must be accepted before the job is started.
    if (shown.value == 1) return RunPrintJob();
    if (Result16 r = reportFailure(u"PEOutputToWindow"); !r.ok()) return r;
    return shown;
}

Result16 CrystalReportsContainer::PrintToPrinter() {
    // StartPrintJob() has already settled that there is no job or no printer, so this ends quietly
    // without asking the engine.
    if (m_lNoPrinter != abi::kFalse) return Result16::of(0);
    const Result16 printed = m_engine.outputToPrinter(m_nPrintJob, 1);
    if (!printed.ok()) return printed;
    if (printed.value == 1) return RunPrintJob();
    if (Result16 r = reportFailure(u"PEOutputToPrinter"); !r.ok()) return r;
    return printed;
}

Result16 CrystalReportsContainer::CloseEngine() {
    // The engine's own answer is dropped; only a fault reaches the caller.
    if (Result16 r = m_engine.closeEngine(); !r.ok()) return r;
    return Result16::of(0);
}

Result16 CrystalReportsContainer::RunPrintJob() {
    const Result16 started = m_engine.startPrintJob(m_nPrintJob, abi::kTrue);
    if (!started.ok()) return started;
    // The job is closed only after a successful start, and of that close only a fault matters. A
    // refused start leaves the job open while PrintError() asks for its error.
    if (started.value == 1) {
        if (Result16 r = m_engine.closePrintJob(m_nPrintJob); !r.ok()) return r;
    } else if (Result16 r = reportFailure(u"PEStartPrintJob"); !r.ok()) {
        return r;
    }
    return started;
}

}  // namespace reportcontainer
