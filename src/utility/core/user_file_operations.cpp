#include "utility/core/user_file_operations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "engine/io/fs.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/meta_access.h"
#include "platform/message_service.h"
#include "utility/core/dictionary.h"
#include "utility/core/product_path.h"
#include "utility/core/table_files.h"
#include "utility/core/text.h"
#include "utility/core/user_files.h"

namespace utility {

namespace fs = std::filesystem;

namespace {

int g_lockWaitMs = 10000;
constexpr int kConverterTimeoutMs = 30 * 60 * 1000;

QString q(const std::string& s) { return QString::fromStdString(s); }

platform::Answer ask(const std::string& text, const std::string& caption, platform::Buttons buttons,
                     platform::Icon icon,
                     platform::DefaultButton def = platform::DefaultButton::First) {
    platform::MessageBoxRequest req;
    req.text = q(text);
    req.title = q(caption);
    req.buttons = buttons;
    req.icon = icon;
    req.defaultButton = def;
    return platform::messageService().messageBox(req);
}

void inform(const std::string& text, const std::string& caption) {
    (void)ask(text, caption, platform::Buttons::Ok, platform::Icon::Information);
}

void refuse(const std::string& text, const std::string& caption) {
    reportFailure(text, caption, platform::Icon::Exclamation);
}

// Native directories compared as the product compares them: without regard to case, with or
// without a trailing separator.
std::string comparable(const std::string& nativeDir) {
    std::string s = fs::path(nativeDir).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The plain files of DIR, by name.
std::vector<std::string> filesOf(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string lowerText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The settings an operation switches off, put back when it ends on any path.
class SettingsGuard {
public:
    explicit SettingsGuard(engine::Session& s)
        : m_s(s), m_safety(s.settings().safety), m_talk(s.settings().talk) {
        s.settings().safety = false;
        s.settings().talk = false;
    }
    ~SettingsGuard() {
        m_s.settings().safety = m_safety;
        m_s.settings().talk = m_talk;
    }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    engine::Session& m_s;
    bool m_safety;
    bool m_talk;
};

// The file lock of a shared table, taken with retries for the wait the backup allows.
engine::Result<std::unique_ptr<engine::Table>> lockedTable(const std::string& dbf) {
    engine::OpenMode mode;
    mode.exclusive = false;
    mode.readOnly = true;
    engine::Result<std::unique_ptr<engine::Table>> t = engine::Table::open(dbf, mode);
    if (!t) return t.status();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockWaitMs);
    while (true) {
        engine::Result<bool> got = (*t)->lockFile();
        if (!got) return got.status();
        if (*got) return t;
        if (std::chrono::steady_clock::now() > deadline) {
            return engine::Status::fail(engine::err::kFileInUseByAnother, dbf);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

void setBackupLockWait(int milliseconds) { g_lockWaitMs = milliseconds; }

std::vector<FileCopy> tableCopies(const std::string& sourceDir, const std::string& targetDir,
                                  const std::vector<std::string>& names, std::string& targetDbf) {
    std::vector<FileCopy> copies;
    for (const std::string& name : names) {
        const std::string from = engine::io::findFileNoCase(sourceDir, name);
        const std::string to = engine::io::findFileNoCase(targetDir, name);
        FileCopy c{engine::io::joinPath(sourceDir, from.empty() ? name : from),
                   engine::io::joinPath(targetDir, to.empty() ? name : to)};
        if (lowerText(engine::io::extensionOf(name)) == ".dbf") targetDbf = c.target;
        copies.push_back(std::move(c));
    }
    return copies;
}

UserFileOperations::UserFileOperations(Workspace& ws, OperationRoutines routines, Hooks hooks)
    : m_ws(ws), m_routines(std::move(routines)), m_hooks(std::move(hooks)) {}

std::string UserFileOperations::userDirectory() const {
    std::optional<std::string> dir = resolveRunDir(m_ws.names, kUserRunDir);
    return dir ? std::string(trimmed(*dir)) : std::string("USER");
}

std::string UserFileOperations::userNative() const {
    std::string native = m_ws.native(userDirectory());
    return native.empty() ? m_ws.home + "/user" : native;
}

bool UserFileOperations::copyUserFiles(errors::Routine& r, const std::string& sourceDir,
                                       const std::string& destDir) {
    const std::vector<std::string> names = filesOf(sourceDir);
    std::set<std::string> copied;
    bool ok = true;
    auto copyOne = [&](const std::string& name) -> bool {
        copied.insert(name);
        engine::Status s;
        const std::string from = engine::io::joinPath(sourceDir, name);
        const std::string to = engine::io::joinPath(destDir, name);
        if (!KES_RUN(r, s = copyFileSynced(from, to))) return false;
        if (!s.ok()) ok = false;
        return true;
    };
    // Each table with its memo and structural index, under the table's file lock.
    for (const std::string& name : names) {
        if (lowerText(engine::io::extensionOf(name)) != ".dbf") continue;
        const std::string stem = lowerText(engine::io::stemOf(name));
        std::unique_ptr<engine::Table> table;
        auto lock = [&]() -> engine::Status {
            engine::Result<std::unique_ptr<engine::Table>> t =
                lockedTable(engine::io::joinPath(sourceDir, name));
            if (!t) return t.status();
            table = std::move(*t);
            return {};
        };
        if (!KES_RUN(r, lock())) return false;
        if (!table) {
            ok = false;
            continue;
        }
        bool going = copyOne(name);
        for (const std::string& other : names) {
            if (!going) break;
            if (other == name || lowerText(engine::io::stemOf(other)) != stem) continue;
            const std::string ext = lowerText(engine::io::extensionOf(other));
            if (ext == ".fpt" || ext == ".cdx" || ext == ".dbt") going = copyOne(other);
        }
        (void)table->unlockAll();
        (void)table->close();
        if (!going) return false;
    }
    for (const std::string& name : names) {
        if (copied.count(name)) continue;
        if (!copyOne(name)) return false;
    }
    return ok;
}

void UserFileOperations::BackupUserFiles() {
    errors::Routine r = m_routines.method(QStringLiteral("BackupUserFiles"));
    SettingsGuard settings(m_ws.session);
    if (!KES_RUN(r, m_ws.session.closeAll())) return;
    const std::string caption = m_ws.caption;
    const std::string source = userNative();

    QObject* form =
        framework::createObject(QString::fromLatin1(kDirectorySelectForm),
                                {QStringLiteral("Select a backup directory"), m_hooks.icon});
    if (!form) return;
    QPointer<QObject> held(form);
    (void)framework::callMethod(form, QStringLiteral("Show"));
    // A form the user cancelled has released itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!held) return refuse("Backup cancelled.", caption);
    engine::Result<QVariant> value = framework::callMethod(form, QStringLiteral("GetValue"));
    std::string destination =
        value ? std::string(trimmed(value->toString().toStdString())) : std::string();
    (void)framework::callMethod(form, QStringLiteral("Release"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (held) delete held.data();

    if (destination.empty()) {
        return refuse("There is no destination specified. Backup not completed.", caption);
    }
    std::vector<std::string> files;
    for (const std::string& name : filesOf(source)) files.push_back(source + "/" + name);
    if (files.empty()) {
        return refuse(
            "Kestrine's user files could not be located. Make sure you are running this program "
            "from Kestrine's home directory.",
            caption);
    }
    if (!DiskRoom(m_ws, files, destination)) {
        return refuse("There is not enough room on your " + driveOf(m_ws, destination) +
                          " drive to hold your user files. Please choose another location.",
                      caption);
    }
    if (destination.back() != '\\' && destination.back() != '/') {
        destination += destination.front() == '/' ? '/' : '\\';
    }

    engine::Result<std::string> native = toNativePath(destination, m_ws.drives, m_ws.home);
    const std::string destNative = native ? findExisting(*native).value_or(*native) : std::string();
    std::error_code ec;
    if (!destNative.empty() && fs::is_directory(destNative, ec)) {
        if (comparable(destNative) == comparable(source)) {
            return refuse(
                "You have selected Kestrine's user directory. Please choose another directory",
                caption);
        }
        if (comparable(destNative) == comparable(m_ws.home)) {
            return refuse(
                "You have selected Kestrine's home directory. Please choose another directory",
                caption);
        }
    } else {
        const platform::Answer create =
            ask("The directory \"" + destination +
                    "\" currently does not exist. Would you like to create it?",
                caption, platform::Buttons::YesNo, platform::Icon::None);
        if (create != platform::Answer::Yes) return refuse("Backup cancelled.", caption);
        engine::Status made = native ? engine::io::makeDirectory(*native) : native.status();
        if (!KES_RUN(r, made)) return;
        if (!made.ok()) return;
    }
    const std::string target = native ? findExisting(*native).value_or(*native) : destNative;
    if (copyUserFiles(r, source, target)) inform("User files backed up successfully.", caption);
}

void UserFileOperations::BackupUserFilesAutomated() {
    errors::Routine r = m_routines.method(QStringLiteral("BackupUserFilesAutomated"));
    SettingsGuard settings(m_ws.session);
    if (!KES_RUN(r, m_ws.session.closeAll())) return;
    const std::string source = userNative();
    const std::string backup = findExisting(source + "/backup").value_or(source + "/backup");
    engine::Status made;
    if (!KES_RUN(r, made = engine::io::makeDirectory(backup)) || !made.ok()) return;
    (void)copyUserFiles(r, source, backup);
}

void UserFileOperations::runConverter(errors::Routine& r) {
    auto convert = [&]() -> engine::Status {
        std::string found = engine::io::findFileNoCase(m_ws.home, kConverterName);
        if (found.empty()) {
            found = engine::io::findFileNoCase(m_ws.home, std::string(kConverterName) + ".exe");
        }
        if (found.empty()) return engine::Status::fail(engine::err::kFileNotFound, kConverterName);
        QProcess process;
        process.setWorkingDirectory(q(m_ws.home));
        process.setProgram(q(engine::io::joinPath(m_ws.home, found)));
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start();
        if (!process.waitForStarted()) {
            return engine::makeErrorDetail(engine::err::kAccessDenied, kConverterName,
                                           process.errorString().toStdString());
        }
        if (!process.waitForFinished(kConverterTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return engine::makeErrorDetail(engine::err::kUserError,
                                           "The user file converter uprev35 did not finish.", "");
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            return engine::makeError(engine::err::kUserError,
                                     "The user file converter uprev35 failed (exit status " +
                                         std::to_string(process.exitCode()) + ").");
        }
        return {};
    };
    (void)KES_RUN(r, convert());
}

void UserFileOperations::RestoreUserFiles() {
    errors::Routine r = m_routines.method(QStringLiteral("RestoreUserFiles"));
    SettingsGuard settings(m_ws.session);
    if (!KES_RUN(r, m_ws.session.closeAll())) return;
    const std::string caption = m_ws.caption;
    const std::string userDir = userNative();

    std::string answer = platform::messageService()
                             .getDirectory(QStringLiteral("Specify location of user files"), {})
                             .toStdString();
    if (!answer.empty() && answer.back() != '\\' && answer.back() != '/') {
        answer += answer.front() == '/' ? '/' : '\\';
    }
    std::string error;
    std::unique_ptr<CollectUserFiles> found;
    engine::Result<std::string> sourceNative = toNativePath(answer, m_ws.drives, m_ws.home);
    if (answer.empty()) {
        error = "No user file location was specified.";
    } else if (sourceNative && comparable(*sourceNative) == comparable(userDir)) {
        error =
            "You have chosen Kestrine's user directory - user files cannot be restored to "
            "themselves.";
    } else {
        std::string dir = answer;
        while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
        found = CollectUserFiles::create(m_ws, true, dir.empty() ? answer : dir);
        if (!found) {
            error = "No user files were found in the data dictionary.";
        } else if (found->nFilesFound == 0) {
            error = "No user files were found in " + answer + ".";
        }
    }

    if (error.empty()) {
        platform::Answer go;
        if (found->nFilesNotFound == 0) {
            go = ask("A complete set of user files was found in " + answer +
                         ". Do you wish to restore these files now?",
                     caption, platform::Buttons::YesNo, platform::Icon::Question);
        } else {
            std::string list;
            for (const std::string& d : found->aFilesNotFound) {
                if (list.size() + d.size() + 1 > 100) break;
                list += d + "\r";
            }
            go = ask("These user files were not found in the location you specified:\r\r" + list +
                         "\r\rRestoring from this location may corrupt your current data. Do you "
                         "wish to restore anyway?",
                     caption, platform::Buttons::YesNo, platform::Icon::Question,
                     platform::DefaultButton::Second);
        }
        if (go != platform::Answer::Yes) return;

        // The files of each table, replaced together.
        const std::string srcDir =
            sourceNative ? findExisting(*sourceNative).value_or(*sourceNative) : std::string();
        std::map<std::string, std::vector<std::string>> tables;  // upper stem -> names
        std::vector<std::string> order;
        bool udflds = false;
        for (const std::string& name : found->aFilesFound) {
            const std::string stem = upper(engine::io::stemOf(name));
            if (!tables.count(stem)) order.push_back(stem);
            tables[stem].push_back(name);
            if (upper(name).find("UDFLDS") != std::string::npos) udflds = true;
        }
        bool restored = true;
        std::vector<std::string> done;
        for (const std::string& stem : order) {
            std::string targetDbf;
            const std::vector<FileCopy> copies =
                tableCopies(srcDir, userDir, tables[stem], targetDbf);
            engine::Status s;
            if (!KES_RUN(r, s = replaceTableFiles(targetDbf, copies))) return;
            if (s.ok()) {
                done.push_back(stem);
            } else {
                restored = false;
            }
        }
        // Index files other than the structural ones were not part of the set: they are rebuilt
        // for the restored records.
        if (m_hooks.reindexTables) {
            const std::vector<std::string> others = tablesWithOtherIndexFiles(m_ws, done);
            if (!others.empty()) m_hooks.reindexTables(others);
            if (r.abandoned()) return;
        }
        runConverter(r);
        if (r.abandoned()) return;
        if (!restored) return;
        if (udflds) {
            const platform::Answer calc =
                ask("User files restored successfully\r\rThe custom field definition file was "
                    "restored. It is strongly suggested that you recalculate your custom fields. "
                    "Would you like to do so now?",
                    caption, platform::Buttons::YesNo, platform::Icon::Question);
            if (calc == platform::Answer::Yes && m_hooks.calculateCustomFields) {
                m_hooks.calculateCustomFields();
            }
        } else {
            inform("User files restored successfully.", caption);
        }
        return;
    }
    refuse(error + "\r\rRestoration not completed.", caption);
}

void UserFileOperations::Pack() {
    errors::Routine r = m_routines.method(QStringLiteral("Pack"));
    SettingsGuard settings(m_ws.session);
    if (!KES_RUN(r, m_ws.session.closeAll())) return;
    const std::string caption = m_ws.caption;
    const std::string dir = userDirectory();
    const std::string native = userNative();

    std::unique_ptr<CollectUserFiles> found = CollectUserFiles::create(m_ws, false, dir);
    if (!found) {
        return refuse("No user files could be found in the data dictionary. Pack not completed.",
                      caption);
    }
    if (found->nFilesNotFound > 0) {
        return refuse(std::to_string(found->nFilesNotFound) +
                          " of the user files in the Kestrine user directory (" + dir +
                          ") are missing or incomplete.\r\rTry reindexing first, but if after "
                          "that you get this message again, you may need to restore your user "
                          "files from a backup.",
                      caption);
    }
    bool skipped = false;
    bool packed = true;
    std::vector<std::string> done;
    {
        // The notice stays while the tables are packed, and goes before any message on the outcome.
        struct Notice {
            Notice() {
                platform::messageService().notice(QStringLiteral("Packing user files..."), 0);
            }
            ~Notice() { platform::messageService().notice(QString(), 0); }
            Notice(const Notice&) = delete;
            Notice& operator=(const Notice&) = delete;
        } notice;
        for (const std::string& name : found->aFilesFound) {
            std::string onDisk = engine::io::findFileNoCase(native, name);
            const std::string dbf = engine::io::joinPath(native, onDisk.empty() ? name : onDisk);
            if (!DiskRoom(m_ws, {dbf}, "")) {
                skipped = true;
                continue;
            }
            engine::Status s;
            if (!KES_RUN(r, s = packTableFiles(dbf))) return;
            if (s.ok()) {
                done.push_back(engine::io::stemOf(name));
            } else {
                packed = false;
            }
        }
        // The table's other index files hold the old record numbers: they are rebuilt too.
        if (m_hooks.reindexTables) {
            const std::vector<std::string> others = tablesWithOtherIndexFiles(m_ws, done);
            if (!others.empty()) m_hooks.reindexTables(others);
            if (r.abandoned()) return;
        }
    }
    if (skipped) {
        return refuse(
            "One or more of the user files could not be packed, due to lack of dick space. "
            "\r\rPlease delete some files from your " +
                defaultDrive(m_ws) + " drive (Kestrine's home drive) and try again.",
            caption);
    }
    if (!packed) return;
    if (!(m_hooks.packFlagGiven && m_hooks.packFlagGiven())) {
        inform("User files successfully packed.", caption);
    }
}

void UserFileOperations::RecoverUserFiles() {
    errors::Routine r = m_routines.method(QStringLiteral("RecoverUserFiles"));
    (void)KES_RUN(r, recoverTableFiles(userNative()));
}

}  // namespace utility
