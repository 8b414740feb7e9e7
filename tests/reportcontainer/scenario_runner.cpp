#include <sstream>

#include "reportcontainer/standin/standin.h"
#include "scenario_table.h"

namespace reportcontainer::scenario {

const char* methodName(Method method) {
    switch (method) {
        case Method::PrintError:
            return "PrintError";
        case Method::OpenEngine:
            return "OpenEngine";
        case Method::StartPrintJob:
            return "StartPrintJob";
        case Method::SetParameterField:
            return "SetParameterField";
        case Method::PrintToWindow:
            return "PrintToWindow";
        case Method::PrintToPrinter:
            return "PrintToPrinter";
        case Method::CloseEngine:
            return "CloseEngine";
    }
    return "?";
}

std::u16string message(std::u16string_view function, std::u16string_view line6,
                       std::u16string_view line7) {
    std::u16string text =
        u"There was a system error trying to run this report.\r"
        u"Please call Technical Support at Quorvel with the following information:\r"
        u"\r"
        u"Program Module: Plindor.dll\r"
        u"Function: ";
    text.append(function).append(u"\r").append(line6).append(u"\r").append(line7);
    return text;
}

std::string printable(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        // Line breaks are escaped so that a multi-line message stays on one line of the failure
        // report.
        if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two-byte UTF-8: U+00E9 gives C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three-byte UTF-8: U+20AC gives E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

std::vector<std::string> recordedLines() {
    // The call without a buffer only asks for the length. The second call gets one byte more for
    // the terminator, which resize then cuts off.
    const int size = standin_calls(nullptr, 0);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    standin_calls(text.data(), size + 1);
    text.resize(static_cast<std::size_t>(size));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

template <class T, class Show>
void compareLists(const char* what, const std::vector<T>& want, const std::vector<T>& got,
                  Show show, const std::string& where, std::vector<std::string>& failures) {
    // Whole-vector equality: order and repeated entries count, and a mismatch prints both lists in
    // full.
    if (want == got) return;
    std::string report = where + ": " + what + " differ\n  expected:";
    for (const T& w : want) report += "\n    " + show(w);
    report += "\n  got:";
    for (const T& g : got) report += "\n    " + show(g);
    failures.push_back(report);
}

}  // namespace

std::vector<std::string> run(const Scenario& scenario, Driver& driver) {
    std::vector<std::string> failures;
    // Resetting comes first, so nothing carries over from an earlier scenario and the settings
    // below are not undone.
    standin_reset();
    standin_set_error_text(scenario.error.handle, scenario.error.length, scenario.error.text);
    for (const Edit& edit : scenario.edits) {
        standin_set_edit(edit.entryPoint, edit.argument, edit.text);
    }
    driver.start(scenario.printers);
    // Drops whatever start may have shown, so the first step sees only its own messages.
    driver.takeMessages();

    std::size_t seen = 0;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step& step = scenario.steps[i];
        const std::string where =
            scenario.name + " step " + std::to_string(i + 1) + " " + methodName(step.method);
        // Nothing here withdraws an answer after its step; a later step that needs another value
        // sets the entry point again.
        for (const Answer& a : step.answers) standin_set_answer(a.entryPoint, a.value);

        // Work on copies: the call may rewrite its arguments, and the table's originals are needed
        // for the comparison below.
        std::int16_t number = step.number;
        std::vector<std::u16string> texts = step.texts;
        const CallOutcome outcome = driver.call(step.method, number, texts);

        if (outcome.fault != step.fault) {
            failures.push_back(where +
                               (step.fault ? ": expected the call to fail" : ": the call failed"));
        } else if (!step.fault && outcome.value != step.result) {
            failures.push_back(where + ": result " + std::to_string(outcome.value) + ", expected " +
                               std::to_string(step.result));
        }

        const std::vector<std::string> lines = recordedLines();
        const std::vector<std::string> calls(
            lines.begin() + static_cast<long>(std::min(seen, lines.size())), lines.end());
        seen = lines.size();
        compareLists(
            "engine calls", step.calls, calls, [](const std::string& s) { return s; }, where,
            failures);

        std::vector<std::u16string> messages;
        for (const Message& m : driver.takeMessages()) {
            if (m.title != u"Printing Error") {
                failures.push_back(where + ": message titled \"" + printable(m.title) + "\"");
            }
            messages.push_back(m.text);
        }
        compareLists(
            "messages", step.messages, messages,
            [](const std::u16string& s) { return printable(s); }, where, failures);

        // The caller's variables are compared only for steps expected to succeed. An empty
        // textsAfter means the texts must come back as passed.
        if (!step.fault) {
            const std::vector<std::u16string>& want =
                step.textsAfter.empty() ? step.texts : step.textsAfter;
            compareLists(
                "caller's texts after the call", want, texts,
                [](const std::u16string& s) {
                    // Quotes make empty texts and trailing spaces visible in the report.
                    std::string quoted(1, '"');
                    quoted += printable(s);
                    quoted += '"';
                    return quoted;
                },
                where, failures);
            if (number != step.number) {
                failures.push_back(where + ": tnParmNumber changed to " + std::to_string(number));
            }
        }
    }
    driver.finish();
    return failures;
}

}  // namespace reportcontainer::scenario
