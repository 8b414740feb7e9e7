// CrystalReportsContainer: drives the print engine for one client object.
//
// States (nPrintJob, lNoPrinter), each reached by the method named:
//   fresh                    creation                              0, false
//   engine failed            OpenEngine answering 0                0, unchanged
//   job not opened           StartPrintJob, open failed            0, true
//   job open, no printer     StartPrintJob, no printer installed   job, true
//   job open, printer chosen StartPrintJob with a printer          job, false
//   job closed               successful RunPrintJob                job kept, unchanged
// Every failed engine call is followed by one PrintError message naming the entry point; a fault
// (missing library or entry point, overflow) ends the method with no message.
//
// Not thread-safe: an object is used from the thread that created it. The engine link it shares
// with the other objects of the process is.
#pragma once

#include <cstdint>
#include <string>

#include "reportcontainer/core/host.h"
#include "reportcontainer/core/result.h"

namespace reportcontainer {

class EngineLink;

class CrystalReportsContainer {
public:
    // engine and the seams of host must outlive the object. The engine is process-wide and may
    // be shared by several objects.
    CrystalReportsContainer(EngineLink& engine, const Host& host);

    // Every text argument is the caller's variable: the texts that reach the engine are stored
    // back into it, converted to ANSI and back, after the engine call.
    Result16 PrintError(std::u16string& tcCallName);
    Result16 OpenEngine();
    Result16 StartPrintJob(std::u16string& tcReportName, std::u16string& tcOrientation);
    Result16 SetParameterField(std::int16_t& tnParmNumber, std::u16string& tcParmName,
                               std::u16string& tcParm);
    Result16 PrintToWindow(std::u16string& tcCaption);
    Result16 PrintToPrinter();
    Result16 CloseEngine();

    std::int16_t nPrintJob() const { return m_nPrintJob; }
    std::int16_t lNoPrinter() const { return m_lNoPrinter; }

private:
    Result16 RunPrintJob();
    Result16 reportFailure(const char16_t* entryPoint);

    EngineLink& m_engine;
    Host m_host;
    std::int16_t m_lNoPrinter = 0;  // 16-bit logical: 0 false, -1 true
    std::int16_t m_nPrintJob = 0;   // engine job of the last StartPrintJob; 0 none
};

}  // namespace reportcontainer
