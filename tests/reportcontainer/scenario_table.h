// The container's behaviour as one table of scenarios, run by every driver: the native core on
// Linux and the COM object through IDispatch under wine. Each scenario starts from a fresh object
// and a reset stand-in engine, then checks, step by step, the method's result, the calls that
// reached the engine, the messages shown and the caller's variables afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reportcontainer::scenario {

enum class Method : std::uint8_t {
    PrintError,
    OpenEngine,
    StartPrintJob,
    SetParameterField,
    PrintToWindow,
    PrintToPrinter,
    CloseEngine,
};

const char* methodName(Method method);

struct Answer {
    const char* entryPoint;
    short value;
};

struct Edit {
    const char* entryPoint;
    int argument;
    const char* text;  // ANSI bytes
};

struct Printers {
    int count = 1;
    std::u16string driver = u"winspool";
    std::u16string device = u"Quorvel Laser 4";
    std::u16string port = u"LPT1:";
};

struct Message {
    std::u16string title;
    std::u16string text;
};

struct Step {
    Method method;
    // Text arguments in order: PrintError (tcCallName), StartPrintJob (tcReportName,
    // tcOrientation), SetParameterField (tcParmName, tcParm), PrintToWindow (tcCaption).
    std::vector<std::u16string> texts;
    std::int16_t number = 0;      // tnParmNumber
    std::vector<Answer> answers;  // set before the call

    std::int16_t result = 0;
    bool fault = false;  // the call itself fails (overflow, run-time error)
    std::vector<std::string> calls;
    std::vector<std::u16string> messages;    // each titled "Printing Error"
    std::vector<std::u16string> textsAfter;  // empty: as passed

    Step& answering(std::vector<Answer> a) {
        answers = std::move(a);
        return *this;
    }
    Step& returns(std::int16_t r) {
        result = r;
        return *this;
    }
    Step& fails() {
        fault = true;
        return *this;
    }
    Step& engine(std::vector<std::string> c) {
        calls = std::move(c);
        return *this;
    }
    Step& shows(std::vector<std::u16string> m) {
        messages = std::move(m);
        return *this;
    }
    Step& leaves(std::vector<std::u16string> t) {
        textsAfter = std::move(t);
        return *this;
    }
};

struct ErrorText {
    int handle = 0;
    short length = -1;  // -1: the text's length and terminator
    const char* text = "";
};

struct Scenario {
    std::string name;
    Printers printers;
    ErrorText error;
    std::vector<Edit> edits;
    std::vector<Step> steps;

    Scenario& withPrinters(Printers p) {
        printers = std::move(p);
        return *this;
    }
    Scenario& withError(ErrorText e) {
        error = e;
        return *this;
    }
    Scenario& withEdits(std::vector<Edit> e) {
        edits = std::move(e);
        return *this;
    }
};

struct CallOutcome {
    std::int16_t value = 0;
    bool fault = false;
};

// What a driver must offer to run the table.
class Driver {
public:
    virtual ~Driver() = default;
    // A fresh object, with the printer seam answering as given.
    virtual void start(const Printers& printers) = 0;
    virtual CallOutcome call(Method method, std::int16_t& number,
                             std::vector<std::u16string>& texts) = 0;
    // Messages shown since the last call of takeMessages.
    virtual std::vector<Message> takeMessages() = 0;
    virtual void finish() = 0;
};

const std::vector<Scenario>& scenarios();

// Runs one scenario; returns what differed, empty when it passed.
std::vector<std::string> run(const Scenario& scenario, Driver& driver);

// The message text the table expects: the five fixed lines, then lines 6 and 7.
std::u16string message(std::u16string_view function, std::u16string_view line6,
                       std::u16string_view line7);

// UTF-8 for reports, with carriage returns written \r.
std::string printable(std::u16string_view text);

}  // namespace reportcontainer::scenario
