// "Backup user files" and the unattended backup of batch flag f.
//
// The copies are written beside the backup's files as "<file>.kpk", each table's files under
// the table's file lock, and renamed into place together through the backup directory's set
// marker once every one is complete: a backup that fails (a full disk, a table held) or is
// killed leaves the previous backup whole, and its temporary files are removed by the next
// backup into that directory and, for the user directory's own backup, when the window starts.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/io/fs.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/meta_access.h"
#include "utility/core/product_path.h"
#include "utility/core/text.h"
#include "utility/core/user_file_operations.h"
#include "utility/core/user_file_support.h"
#include "utility/core/user_files.h"

namespace utility {

namespace fs = std::filesystem;
using namespace userfiles;

namespace {

int g_lockWaitMs = 10000;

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

bool UserFileOperations::copyUserFiles(errors::Routine& r, const std::string& sourceDir,
                                       const std::string& destDir) {
    // What a killed backup left here is finished or undone first.
    if (!KES_RUN(r, recoverTableFiles(destDir))) return false;
    const std::vector<std::string> names = filesOf(sourceDir);
    std::set<std::string> copied;
    engine::Renames renames;  // temporary -> backup file
    auto removeTemps = [&] {
        for (const auto& [temp, target] : renames) (void)engine::io::removeFile(temp);
    };
    // False when the copy failed or the run was abandoned.
    auto copyOne = [&](const std::string& name) -> bool {
        copied.insert(name);
        const std::string from = engine::io::joinPath(sourceDir, name);
        const std::string existing = engine::io::findFileNoCase(destDir, name);
        const std::string to = engine::io::joinPath(destDir, existing.empty() ? name : existing);
        const std::string temp = engine::packTempPath(to);
        renames.emplace_back(temp, to);
        engine::Status s;
        // Synced with the others once every copy is complete.
        if (!KES_RUN(r, s = sayNoRoom(m_ws, copyFileSynced(from, temp, false)))) return false;
        return s.ok();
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
        if (!KES_RUN(r, lock()) || !table) {
            removeTemps();
            return false;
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
        if (!going) {
            removeTemps();
            return false;
        }
    }
    for (const std::string& name : names) {
        if (copied.count(name)) continue;
        if (!copyOne(name)) {
            removeTemps();
            return false;
        }
    }
    std::vector<std::string> temps;
    for (const auto& [temp, target] : renames) temps.push_back(temp);
    engine::Status synced;
    if (!KES_RUN(r, synced = sayNoRoom(m_ws, syncFiles(temps))) || !synced.ok()) {
        removeTemps();
        return false;
    }
    engine::Status committed;
    if (!KES_RUN(r, committed = sayNoRoom(m_ws, commitFileSet(destDir, renames))) ||
        !committed.ok()) {
        // Before the commit point nothing of the backup changed; after it the next start
        // finishes the renames.
        if (!engine::io::fileExists(setMarkerPath(destDir))) removeTemps();
        return false;
    }
    return true;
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

}  // namespace utility
