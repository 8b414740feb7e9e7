/*
 * Works out where the data directories are and builds the search path from them. create() runs
 * init(), which picks one of three layouts from the static data location the host reports: none
 * stored, a value starting with C, or a CD drive letter that MatchingSetup() has to confirm. That
 * last case may question the user repeatedly, so create() can wait for answers and gives null when
 * the user declines. SetPath(), OKToReindex() and property() then work from the members that
 * init() filled in.
 */
#include "utility/core/app_type.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "utility/core/product_path.h"
#include "utility/core/text.h"

namespace utility {

namespace {

constexpr std::string_view kOpening =
    "This version of Kestrine has been installed to run using data from the original CD, ";
constexpr std::string_view kStaticSuffix = ".cStaticDataPath";

std::string closing(std::string_view date) {
    return "\r\rPlease insert the Kestrine CD for data ending " + std::string(date) +
           " and select Retry or select Cancel to exit.";
}

// Shared by the three cases where a disc is present but does not match; they differ only in the
// reason put in brackets.
std::string cdMessage(std::string_view drive, std::string_view why, std::string_view date) {
    return std::string(kOpening) + " but the CD in your " + std::string(drive) +
           " drive is not the matching Kestrine CD (" + std::string(why) + ")." + closing(date);
}

// Compares ASCII ranges directly, so the result does not depend on the locale and a negative char
// is simply not a letter.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string missingDiscMessage(std::string_view drive, std::string_view date) {
    return std::string(kOpening) + " but there does not seem to be a CD in your " +
           std::string(drive) + " drive." + closing(date);
}
std::string missingIdFileMessage(std::string_view drive, std::string_view date) {
    return cdMessage(drive, "id file not found", date);
}
std::string missingDateFieldMessage(std::string_view drive, std::string_view date) {
    return cdMessage(drive, "date field not found", date);
}
std::string dateMismatchMessage(std::string_view drive, std::string_view date) {
    return cdMessage(drive, "dates do not match", date);
}

AppType::AppType(AppTypeHost& host, std::string home, DriveMap drives)
    : m_host(host), m_home(std::move(home)), m_drives(std::move(drives)) {}

// The object is handed out only after init() succeeds, so callers never hold one without its
// paths.
std::unique_ptr<AppType> AppType::create(AppTypeHost& host, std::string home, DriveMap drives) {
    std::unique_ptr<AppType> type(new AppType(host, std::move(home), std::move(drives)));
    if (!type->init()) return nullptr;
    return type;
}

bool AppType::init() {
    std::string value;
    std::string added;
    if (m_host.readStaticDataLocation(value) != kErrorSuccess) {
        // Development mode means the program file's name has no ".EXE" in it, in upper or lower
        // case. It is decided only in this branch, when no location could be read.
        m_develop = upper(m_host.programFile()).find(".EXE") == std::string::npos;
        m_usingCD = false;
        m_static = "data files\\static";
        m_dynamic = "data files\\dynamic";
        m_user = "data files\\user";
        m_dictionary = "data files\\dictionary";
        added = ", forms, program files, reports";
    } else if (!value.empty() && value.front() == 'C') {
        m_static = "static";
        m_dynamic = "dbfs";
        m_user = "user";
        m_dictionary = "datadict";
    } else if (MatchingSetup(value)) {
        m_usingCD = true;
        // The static data stays on the disc while the other three directories are relative: "D"
        // gives D:\static beside dbfs, user and datadict.
        m_static = std::string(trimmed(value)) + ":\\static";
        m_dynamic = "dbfs";
        m_user = "user";
        m_dictionary = "datadict";
    } else {
        return false;
    }
    // The list is wrapped in single quotes, for example 'D:\static, dbfs, user, datadict';
    // splitPath() takes them off again.
    m_path = "'" + m_static + ", " + m_dynamic + ", " + m_user + ", " + m_dictionary + added + "'";
    return true;
}

// Splits at commas and semicolons, drops blank entries and removes one matching pair of outer
// quotes: 'a, b;;c' in quotes gives a, b and c. A lone quote character is too short to count as a
// pair.
std::vector<std::string> AppType::splitPath(std::string_view path) {
    std::vector<std::string> dirs;
    std::string_view rest = trimmed(path);
    if (rest.size() >= 2 && (rest.front() == '\'' || rest.front() == '"') &&
        rest.back() == rest.front()) {
        rest = rest.substr(1, rest.size() - 2);
    }
    while (!rest.empty()) {
        std::size_t comma = rest.find_first_of(",;");
        std::string_view dir = trimmed(rest.substr(0, comma));
        if (!dir.empty()) dirs.emplace_back(dir);
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would remove nothing and
        // the last entry would repeat forever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return dirs;
}

void AppType::SetPath(std::string_view tcPath) const {
    // A blank argument stands for the path built by init().
    std::string_view path = trimmed(tcPath).empty() ? std::string_view(m_path) : tcPath;
    m_host.setSearchPath(splitPath(path));
}

// Compares the setup date on the disc with the installed one, and returns true only when they are
// equal. Only the first character of the argument is used, and it must be a letter.
bool AppType::MatchingSetup(const std::optional<std::string>& tcDriveLetter) {
    if (!tcDriveLetter || tcDriveLetter->empty() || !isLetter(tcDriveLetter->front())) {
        return false;
    }
    const char letter = tcDriveLetter->front();
    const std::string drive = std::string(1, letter) + ":\\";

    // The installation's SETUP, found as the home directory lays it out.
    SetupDate installed;
    // The first candidate that exists is used, so the copy under dbfs takes precedence.
    for (std::string_view candidate : {"dbfs\\setup.dbf", "setup.dbf"}) {
        engine::Result<std::string> path = resolvePath(candidate, m_drives, m_home);
        if (path && findExisting(*path)) {
            installed = m_host.readSetupDate(*path);
            break;
        }
    }
    const std::string date = m_host.shortDate(installed.monthdate);

    // Each retry examines the drive from the start, so a disc changed while the question was open
    // is noticed.
    for (;;) {
        std::string question;
        std::optional<std::string> root = m_drives.root(letter);
        std::error_code ec;
        // The free space itself is discarded; the call only probes whether the drive can be read.
        // The error_code overload reports a missing disc in ec instead of throwing.
        if (root) (void)std::filesystem::space(*root, ec);
        if (!root || ec) {
            question = missingDiscMessage(drive, date);
        } else {
            engine::Result<std::string> idPath =
                toNativePath(drive + "program\\setup.dbf", m_drives);
            std::optional<std::string> idFile =
                idPath ? findExisting(*idPath) : std::optional<std::string>();
            if (!idFile || std::filesystem::is_directory(*idFile, ec)) {
                question = missingIdFileMessage(drive, date);
            } else {
                SetupDate cd = m_host.readSetupDate(*idFile);
                if (cd.kind != SetupDate::Kind::Date) {
                    question = missingDateFieldMessage(drive, date);
                } else if (cd.monthdate == installed.monthdate) {
                    return true;
                } else {
                    question = dateMismatchMessage(drive, date);
                }
            }
        }
        if (!m_host.askRetry(question)) return false;
    }
}

// Answers false only when the CD is in use and the directory starts with "~" and ends in
// kStaticSuffix, matched with exact case. "~x.cStaticDataPath" is refused, "~x.cDynamicDataPath"
// is allowed.
bool AppType::OKToReindex(const std::optional<std::string>& tcRunDir) const {
    if (!m_usingCD || !tcRunDir) return true;
    std::string_view dir = trimmed(*tcRunDir);
    if (dir.empty() || dir.front() != '~') return true;
    // The length check comes first because the subtraction below would wrap for a shorter text and
    // make substr throw.
    return !(dir.size() >= kStaticSuffix.size() &&
             dir.substr(dir.size() - kStaticSuffix.size()) == kStaticSuffix);
}

std::optional<engine::Value> AppType::property(std::string_view name) const {
    // Names match in any case because they are raised to upper case first, so keys compared below
    // must be written in capitals. An unknown name gives nullopt.
    const std::string key = upper(name);
    if (key == "CSTATICDATAPATH") return engine::Value::character(m_static);
    if (key == "CDYNAMICDATAPATH") return engine::Value::character(m_dynamic);
    if (key == "CUSERDATAPATH") return engine::Value::character(m_user);
    if (key == "CDICTIONARYDATAPATH") return engine::Value::character(m_dictionary);
    if (key == "CPATH") return engine::Value::character(m_path);
    if (key == "LDEVELOP") return engine::Value::logical(m_develop);
    if (key == "LUSINGCD") return engine::Value::logical(m_usingCD);
    return std::nullopt;
}

}  // namespace utility
