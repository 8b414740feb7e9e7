/*
 * Builds the scenarios that the runner plays. Each add appends a named list of steps, and each
 * step chains the engine's scripted answers with the expected result, engine calls, messages and
 * texts. What a step leaves out is still checked: result 0, no engine call, no message, texts
 * unchanged. Expected calls are compared as exact log lines, so the small helpers exist to spell
 * the recurring ones the same way everywhere. The list is built once, on first use, and handed out
 * as a constant.
 */
#include "scenario_table.h"

namespace reportcontainer::scenario {

namespace {

using M = Method;

Step call(Method method, std::vector<std::u16string> texts = {}, std::int16_t number = 0) {
    Step s;
    // Step gives method no default value, so it has to be assigned before the step is used.
    s.method = method;
    s.texts = std::move(texts);
    s.number = number;
    return s;
}

// The printer mode record as the stand-in records it: 32 bytes in hex.
std::string mode(int orientation) {
    // The parts add up to 4 + 4 + 2 + 22 = 32 bytes. The orientation is written low byte first, so
    // 2 appears as 0200; any value other than 1 or 2 gives 0000, while the rest of the record
    // stays the same.
    return "00000000"
           "01000000" +
           std::string(orientation == 1   ? "0100"
                       : orientation == 2 ? "0200"
                                          : "0000") +
           std::string(44, '0');
}

// The three names repeat the defaults of Printers. Changing them there without changing them here
// breaks each scenario that selects a printer.
std::string selectPrinter(int job, int orientation) {
    return "crPESelectPrinter(" + std::to_string(job) +
           ", \"winspool\", \"Quorvel Laser 4\", \"LPT1:\", " + mode(orientation) + ")";
}

std::string errorCode(int job) { return "PEGetErrorCode(" + std::to_string(job) + ")"; }

// The text expected when the engine yields no usable error number. Steps that show it log
// PEGetErrorCode but no PEGetErrorText after it.
std::u16string caseD(std::u16string_view function) {
    return message(function, u"Error Number: None Given", u"Message: None Given");
}

// The 7 in the constants below is the job number expected from an open whose answer is not
// scripted. They are set during static initialisation, so scenarios() must not be called from
// another file's static initialiser, where they might still be empty.
const std::string kOpen = "PEOpenPrintJob(\"C:\\Reports\\Tally.rpt\")";
const std::string kPreview = "PEOutputToWindow(7, \"Preview\", 50, 50, 400, 400, 0x017F0000, 0)";
const std::string kStart = "PEStartPrintJob(7, -1)";
const std::string kClose = "PEClosePrintJob(7)";
const std::string kToPrinter = "PEOutputToPrinter(7, 1)";

Step startJob(std::u16string orientation = u"Portrait") {
    return call(M::StartPrintJob, {u"C:\\Reports\\Tally.rpt", std::move(orientation)});
}

// A job opened on the default printer: the usual first step.
Step openedJob() { return startJob().returns(1).engine({kOpen, selectPrinter(7, 1)}); }

// The returned reference points into the vector, and the next add may reallocate it. Chain
// withPrinters, withError or withEdits directly onto the call and do not keep the reference.
Scenario& add(std::vector<Scenario>& table, std::string name, std::vector<Step> steps) {
    Scenario s;
    s.name = std::move(name);
    s.steps = std::move(steps);
    table.push_back(std::move(s));
    return table.back();
}

std::vector<Scenario> build() {
    std::vector<Scenario> table;
    // Only the count changes; the names keep their defaults, so it is the zero count that has to
    // suppress the printer selection.
    Printers none;
    none.count = 0;

    // The full normal run. Parameter numbers start at 1 for the caller and at 0 for the engine, so
    // 1 and 2 are logged as index 0 and 1. Showing the preview takes three engine calls: output,
    // start and close.
    add(table, "preview with parameters",
        {
            call(M::OpenEngine).returns(1).engine({"PEOpenEngine()"}),
            openedJob(),
            call(M::SetParameterField, {u"Company", u"Acme"}, 1)
                .returns(1)
                .engine({"crPESetNthParameterField(7, 0, 4, 0, -1, \"Company\", \"\", &\"\", "
                         "&\"Acme\")"}),
            call(M::SetParameterField, {u"Year", u"2026"}, 2)
                .returns(1)
                .engine({"crPESetNthParameterField(7, 1, 4, 0, -1, \"Year\", \"\", &\"\", "
                         "&\"2026\")"}),
            call(M::PrintToWindow, {u"Preview"}).returns(1).engine({kPreview, kStart, kClose}),
            call(M::CloseEngine).returns(0).engine({"PECloseEngine()"}),
        });

    // No OpenEngine step comes first: a job can be opened and printed without it. Landscape is
    // expected as orientation 2 in the mode record.
    add(table, "print to the default printer in landscape",
        {
            startJob(u"Landscape").returns(1).engine({kOpen, selectPrinter(7, 2)}),
            call(M::PrintToPrinter).returns(1).engine({kToPrinter, kStart, kClose}),
        });

    // Only the exact texts "Portrait" and "Landscape" give an orientation; the field mask is
    // set regardless and the printer is still selected.
    for (const char16_t* odd : {u"portrait", u"LANDSCAPE", u"", u" Portrait"}) {
        // The scenario name is a narrow string, so the UTF-16 text goes through printable; the
        // quotes keep the empty text and the leading space recognisable.
        add(table, "orientation \"" + printable(odd) + "\"",
            {
                startJob(odd).returns(1).engine({kOpen, selectPrinter(7, 0)}),
            });
    }

    // The error code is asked for job 0, not 7, which shows that the job number is gone before the
    // failure is reported. The printer chosen earlier survives, so PrintToPrinter still reaches
    // the engine.
    add(table, "engine refuses to open",
        {
            openedJob(),
            call(M::OpenEngine)
                .answering({{"PEOpenEngine", 0}})
                .returns(0)
                .engine({"PEOpenEngine()", errorCode(0)})
                .shows({caseD(u"PEOpenEngine")}),
            // The job number was dropped: printing addresses job 0.
            call(M::PrintToPrinter)
                .returns(1)
                .engine(
                    {"PEOutputToPrinter(0, 1)", "PEStartPrintJob(0, -1)", "PEClosePrintJob(0)"}),
        });

    // After a failed open no printer has been selected, and PrintToPrinter returns 0 with no
    // engine call and no message. The window does not depend on a printer, so PrintToWindow goes
    // ahead with job 0.
    add(table, "report not opened",
        {
            startJob()
                .answering({{"PEOpenPrintJob", 0}})
                .returns(0)
                .engine({kOpen, errorCode(0)})
                .shows({caseD(u"PEOpenPrintJob")}),
            call(M::PrintToPrinter).returns(0),
            call(M::PrintToWindow, {u"Preview"})
                .returns(1)
                .engine({"PEOutputToWindow(0, \"Preview\", 50, 50, 400, 400, 0x017F0000, 0)",
                         "PEStartPrintJob(0, -1)", "PEClosePrintJob(0)"}),
        });

    // Without a printer StartPrintJob still succeeds but skips the selection. PrintToPrinter then
    // returns 0 silently, while the preview works with job 7 as usual.
    add(table, "no printer installed",
        {
            startJob().returns(1).engine({kOpen}),
            call(M::PrintToPrinter).returns(0),
            call(M::PrintToWindow, {u"Preview"}).returns(1).engine({kPreview, kStart, kClose}),
        })
        .withPrinters(none);

    // Here the job number is kept, so the error is asked for job 7. The text has 21 characters; a
    // length of -1 adds the terminator, which gives the 22 in the log and a buffer of 22 blanks.
    add(table, "printer selection refused",
        {
            startJob()
                .answering({{"crPESelectPrinter", 0},
                            {"PEGetErrorCode", 523},
                            {"PEGetErrorText", 1},
                            {"PEGetHandleString", 1}})
                .returns(0)
                .engine({kOpen, selectPrinter(7, 1), errorCode(7), "PEGetErrorText(7, &, &)",
                         "PEGetHandleString(523, \"                      \", 22)"})
                .shows({message(u"crPESelectPrinter", u"Error Number: 523",
                                u"Message: Printer not available")}),
            // The printer counts as chosen: printing still reaches the engine.
            call(M::PrintToPrinter)
                .answering({{"PEGetErrorCode", 0}})
                .returns(1)
                .engine({kToPrinter, kStart, kClose}),
        })
        .withError({523, -1, "Printer not available"});

    // The error number and the text handle are different values, 511 and 4660, so mixing them up
    // would show. The 11 characters of the text plus a terminator make the length of 12. No job
    // was opened, hence job 0.
    add(table, "message case A: code and text",
        {
            call(M::PrintError, {u"PEOpenEngine"})
                .answering(
                    {{"PEGetErrorCode", 511}, {"PEGetErrorText", 1}, {"PEGetHandleString", 1}})
                .returns(0)
                .engine({errorCode(0), "PEGetErrorText(0, &, &)",
                         "PEGetHandleString(4660, \"            \", 12)"})
                .shows({message(u"PEOpenEngine", u"Error Number: 511", u"Message: Bad formula")}),
        })
        .withError({4660, 12, "Bad formula"});

    // PEGetErrorText succeeds but PEGetHandleString is given no answer of 1, so the fetched text
    // must not appear in the message. The error number 32767 is the largest a signed 16-bit value
    // holds.
    add(table, "message case B: text not fetched",
        {
            call(M::PrintError, {u"PEStartPrintJob"})
                .answering({{"PEGetErrorCode", 32767}, {"PEGetErrorText", 1}})
                .returns(0)
                .engine({errorCode(0), "PEGetErrorText(0, &, &)",
                         "PEGetHandleString(4660, \"     \", 5)"})
                .shows({message(u"PEStartPrintJob", u"Error Number: 32767",
                                u"Message: None Given - lookup failed")}),
        })
        .withError({4660, 5, "Lost"});

    // With no success scripted for PEGetErrorText there is no handle to look up: the log ends
    // there, and the message says so in place of the text.
    add(table, "message case C: no handle",
        {
            call(M::PrintError, {u"PEOutputToWindow"})
                .answering({{"PEGetErrorCode", 1}})
                .returns(0)
                .engine({errorCode(0), "PEGetErrorText(0, &, &)"})
                .shows({message(u"PEOutputToWindow", u"Error Number: 1",
                                u"Message: None Given - no handle")}),
        });

    // Only spaces are trimmed: the second name loses its trailing space but keeps its leading tab.
    // Its error code of -3 is treated like 0, so neither step asks for an error text.
    add(table, "message case D from a client, trimmed",
        {
            call(M::PrintError, {u"  Report Menu  "})
                .returns(0)
                .engine({errorCode(0)})
                .shows({caseD(u"Report Menu")}),
            call(M::PrintError, {u"\tTabbed "})
                .answering({{"PEGetErrorCode", -3}})
                .returns(0)
                .engine({errorCode(0)})
                .shows({caseD(u"\tTabbed")}),
        });

    // A negative length cannot size a buffer, so PEGetHandleString must not be called although an
    // answer of 1 is waiting for it. The value is -5 because -1 would mean the text's own length.
    add(table, "negative text length counts as not fetched",
        {
            call(M::PrintError, {u"PEOpenPrintJob"})
                .answering({{"PEGetErrorCode", 2}, {"PEGetErrorText", 1}, {"PEGetHandleString", 1}})
                .returns(0)
                .engine({errorCode(0), "PEGetErrorText(0, &, &)"})
                .shows({message(u"PEOpenPrintJob", u"Error Number: 2",
                                u"Message: None Given - lookup failed")}),
        })
        .withError({9, -5, "x"});

    // The job number outlives the close: later output still addresses job 7, and it is the
    // engine's refusal that makes it fail. After a refused output neither start nor close is
    // logged.
    add(table, "output again after the job was closed",
        {
            openedJob(),
            call(M::PrintToPrinter).returns(1).engine({kToPrinter, kStart, kClose}),
            call(M::PrintToPrinter)
                .answering({{"PEOutputToPrinter", 0}})
                .returns(0)
                .engine({kToPrinter, errorCode(7)})
                .shows({caseD(u"PEOutputToPrinter")}),
            call(M::PrintToWindow, {u"Preview"})
                .answering({{"PEOutputToWindow", 0}})
                .returns(0)
                .engine({kPreview, errorCode(7)})
                .shows({caseD(u"PEOutputToWindow")}),
        });

    // Success means exactly 1. The answers 2 and -1 would pass a test for non-zero, yet both must
    // be reported as failures and returned to the caller unchanged.
    add(table, "output not exactly 1 fails",
        {
            openedJob(),
            call(M::PrintToWindow, {u"Preview"})
                .answering({{"PEOutputToWindow", 2}})
                .returns(2)
                .engine({kPreview, errorCode(7)})
                .shows({caseD(u"PEOutputToWindow")}),
            call(M::PrintToPrinter)
                .answering({{"PEOutputToPrinter", -1}})
                .returns(-1)
                .engine({kToPrinter, errorCode(7)})
                .shows({caseD(u"PEOutputToPrinter")}),
        });

    // The first two attempts log no close, so the job can be sent out again. The last step has to
    // set PEStartPrintJob back to 1, and it shows that a failed close is ignored: the result stays
    // 1 and no message appears.
    add(table, "failed start leaves the job open",
        {
            openedJob(),
            call(M::PrintToPrinter)
                .answering({{"PEStartPrintJob", 0}})
                .returns(0)
                .engine({kToPrinter, kStart, errorCode(7)})
                .shows({caseD(u"PEStartPrintJob")}),
            call(M::PrintToWindow, {u"Preview"})
                .answering({{"PEStartPrintJob", 3}})
                .returns(3)
                .engine({kPreview, kStart, errorCode(7)})
                .shows({caseD(u"PEStartPrintJob")}),
            call(M::PrintToWindow, {u"Preview"})
                .answering({{"PEStartPrintJob", 1}, {"PEClosePrintJob", 0}})
                .returns(1)
                .engine({kPreview, kStart, kClose}),
        });

    // Before any StartPrintJob the object does not count as lacking a printer, so the call reaches
    // the engine with job 0. A failed open changes that, as the scenario "report not opened"
    // shows.
    add(table, "fresh object prints job 0",
        {
            call(M::PrintToPrinter)
                .returns(1)
                .engine(
                    {"PEOutputToPrinter(0, 1)", "PEStartPrintJob(0, -1)", "PEClosePrintJob(0)"}),
        });

    // CloseEngine returns 0 whether the engine answers 0 or 1, and a refusal leads to neither an
    // error query nor a message.
    add(table, "close engine never opened",
        {
            call(M::CloseEngine)
                .answering({{"PECloseEngine", 0}})
                .returns(0)
                .engine({"PECloseEngine()"}),
            call(M::CloseEngine)
                .answering({{"PECloseEngine", 1}})
                .returns(0)
                .engine({"PECloseEngine()"}),
        });

    // The index is the number minus 1: 32767 gives 32766, 0 gives -1 and -32767 gives -32768, the
    // lowest 16-bit value. From -32768 the result would be -32769, which does not fit, so that
    // call has to fault.
    add(table, "parameter numbers at the 16-bit limits",
        {
            openedJob(),
            call(M::SetParameterField, {u"P", u"v"}, 32767)
                .returns(1)
                .engine(
                    {"crPESetNthParameterField(7, 32766, 4, 0, -1, \"P\", \"\", &\"\", &\"v\")"}),
            call(M::SetParameterField, {u"P", u"v"}, 0)
                .returns(1)
                .engine({"crPESetNthParameterField(7, -1, 4, 0, -1, \"P\", \"\", &\"\", &\"v\")"}),
            call(M::SetParameterField, {u"P", u"v"}, -32767)
                .returns(1)
                .engine(
                    {"crPESetNthParameterField(7, -32768, 4, 0, -1, \"P\", \"\", &\"\", &\"v\")"}),
            // The index overflows before the engine is reached: no call, no message.
            call(M::SetParameterField, {u"P", u"v"}, -32768).fails(),
        });

    // Number 3 is logged as index 2. The refusal is reported for the open job, so the error query
    // names job 7.
    add(table, "parameter refused",
        {
            openedJob(),
            call(M::SetParameterField, {u"Rate", u"x"}, 3)
                .answering({{"crPESetNthParameterField", 0}})
                .returns(0)
                .engine({"crPESetNthParameterField(7, 2, 4, 0, -1, \"Rate\", \"\", &\"\", &\"x\")",
                         errorCode(7)})
                .shows({caseD(u"crPESetNthParameterField")}),
        });

    // Characters outside the code page with no near equivalent (Cyrillic, CJK, arrows) become
    // '?' on the way in, and the caller's variable holds the '?' afterwards.
    add(table, "texts reach the engine in ANSI and come back",
        {
            call(M::StartPrintJob, {u"C:\\Rapports\\Soci\u00e9t\u00e9.rpt", u"Portrait"})
                .returns(1)
                .engine(
                    {"PEOpenPrintJob(\"C:\\Rapports\\Soci\\xe9t\\xe9.rpt\")", selectPrinter(7, 1)}),
            call(M::SetParameterField, {u"Stra\u00dfe \u0416", u"\u20ac 5 \u2192 \u4e2d"}, 1)
                .returns(1)
                .engine({"crPESetNthParameterField(7, 0, 4, 0, -1, \"Stra\\xdfe ?\", \"\", &\"\", "
                         "&\"\\x80 5 ? ?\")"})
                .leaves({u"Stra\u00dfe ?", u"\u20ac 5 ? ?"}),
            call(M::PrintToWindow, {u"\u041e\u0442\u0447\u0451\u0442"})
                .returns(1)
                .engine({"PEOutputToWindow(7, \"?????\", 50, 50, 400, 400, 0x017F0000, 0)", kStart,
                         kClose})
                .leaves({u"?????"}),
        });

    // Edit arguments count from 0, so 5 is the parameter name and 8 its current value. Plain texts
    // are overwritten from the front and keep their length: "ZZ" turns "Name" into "ZZme". The
    // value is replaced as a whole and may grow. The log still shows the texts as they were before
    // the edit.
    add(table, "engine rewrites the caller's texts",
        {
            startJob()
                .returns(1)
                .engine({kOpen, selectPrinter(7, 1)})
                .leaves({u"D:\\Reports\\Tally.rpt", u"Portrait"}),
            call(M::SetParameterField, {u"Name", u"v"}, 1)
                .returns(1)
                .engine({"crPESetNthParameterField(7, 0, 4, 0, -1, \"Name\", \"\", &\"\", &\"v\")"})
                .leaves({u"ZZme", u"a longer current value"}),
            call(M::PrintToWindow, {u"Preview"})
                .returns(1)
                .engine({kPreview, kStart, kClose})
                .leaves({u"Vueview"}),
        })
        .withEdits({
            {"PEOpenPrintJob", 0, "D:"},
            {"crPESetNthParameterField", 5, "ZZ"},
            {"crPESetNthParameterField", 8, "a longer current value"},
            {"PEOutputToWindow", 1, "Vue"},
        });

    // The byte e9 must come back as U+00E9 in the message. In the literal below, the hex escape
    // ends at the "t" because that is not a hex digit; a following letter from a to f would be
    // absorbed into it. The text's 19 bytes plus the terminator give 20.
    add(table, "engine text in ANSI reaches the message",
        {
            call(M::PrintError, {u"PEOpenPrintJob"})
                .answering({{"PEGetErrorCode", 8}, {"PEGetErrorText", 1}, {"PEGetHandleString", 1}})
                .returns(0)
                .engine({errorCode(0), "PEGetErrorText(0, &, &)",
                         "PEGetHandleString(77, \"" + std::string(20, ' ') + "\", 20)"})
                .shows({message(u"PEOpenPrintJob", u"Error Number: 8",
                                u"Message: Fichier \u00e9tat absent")}),
        })
        .withError({77, -1, "Fichier \xe9tat absent"});

    return table;
}

}  // namespace

const std::vector<Scenario>& scenarios() {
    // The table is never changed after this, so references to its scenarios and the indices used
    // by parameterised tests stay valid.
    static const std::vector<Scenario> table = build();
    return table;
}

}  // namespace reportcontainer::scenario
