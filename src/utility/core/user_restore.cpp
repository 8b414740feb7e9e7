// "Restore user files": the user tables replaced by those of a folder the user names, then the
// user file converter.
//
// Nothing of the user directory changes until the whole set has passed: every source file must
// be a regular file inside the folder (a link is followed only as far as the folder's own
// files); each table's files are copied into its staging directory beside the target, where the
// copy must open with its structural index and pass the engine's check of header and memo
// pointers, and where its other index files are built; only then is each table committed, its
// old files staying until that moment. A set that fails says which file and why.
#include <QProcess>
#include <filesystem>
#include <map>

#include "engine/dbf/check.h"
#include "engine/io/fs.h"
#include "engine/session/session.h"
#include "utility/core/engine_ops.h"
#include "utility/core/product_path.h"
#include "utility/core/text.h"
#include "utility/core/user_file_operations.h"
#include "utility/core/user_file_support.h"
#include "utility/core/user_files.h"

namespace utility {

namespace fs = std::filesystem;
using namespace userfiles;

namespace {

constexpr int kConverterTimeoutMs = 30 * 60 * 1000;

QString q(const std::string& s) { return QString::fromStdString(s); }

// PATH is a regular file, and it or the file a link of it names lies directly in FOLDER.
bool regularInside(const std::string& path, const std::string& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return false;
    return real.parent_path() == base && fs::status(real, ec).type() == fs::file_type::regular;
}

// Why the staged copy DBF cannot be restored: "" when it opens with its structural index and
// the check finds nothing wrong.
std::string stagedProblem(const std::string& dbf) {
    engine::Result<engine::dbf::CheckReport> report = engine::dbf::checkTable(dbf);
    if (!report) return report.error().message;
    if (!report->problems.empty()) return report->problems.front();
    ops::installEngine();
    engine::Session session(engine::Session::Kind::Private);
    engine::UseOptions use;
    use.exclusive = 1;
    engine::Result<engine::WorkArea*> area = session.use(dbf, use);
    if (!area) return area.error().message;
    (void)session.closeAll();
    return {};
}

}  // namespace

std::vector<FileCopy> tableCopies(const std::string& sourceDir, const std::string& targetDir,
                                  const std::vector<std::string>& names, std::string& targetDbf,
                                  std::string* outside) {
    std::vector<FileCopy> copies;
    for (const std::string& name : names) {
        const std::string from = engine::io::findFileNoCase(sourceDir, name);
        const std::string to = engine::io::findFileNoCase(targetDir, name);
        FileCopy c{engine::io::joinPath(sourceDir, from.empty() ? name : from),
                   engine::io::joinPath(targetDir, to.empty() ? name : to)};
        if (!regularInside(c.source, sourceDir)) {
            if (outside && outside->empty()) *outside = fs::path(c.source).filename().string();
            continue;
        }
        if (lowerText(engine::io::extensionOf(name)) == ".dbf") targetDbf = c.target;
        copies.push_back(std::move(c));
    }
    return copies;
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
    if (!error.empty()) return refuse(error + "\r\rRestoration not completed.", caption);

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

    // The files of each table, by table.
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

    // Every table copied aside and checked before anything is replaced.
    std::vector<StagedTable> staged;
    std::map<std::string, std::string> copies;  // upper stem -> staged DBF
    auto discardAll = [&] {
        for (StagedTable& t : staged) discardStaged(t);
    };
    auto fail = [&](const std::string& file, const std::string& why) {
        discardAll();
        refuse("The user files in " + answer + " were not restored: " + file + " - " + why +
                   "\r\rRestoration not completed.",
               caption);
    };
    for (const std::string& stem : order) {
        std::string targetDbf;
        std::string outside;
        const std::vector<FileCopy> files =
            tableCopies(srcDir, userDir, tables[stem], targetDbf, &outside);
        if (!outside.empty()) return fail(outside, "not a file of that folder.");
        engine::Result<StagedTable> t = engine::Status::fail(engine::err::kFileNotFound, stem);
        auto stage = [&]() -> engine::Status {
            t = stageTableCopies(targetDbf, files);
            return t ? engine::Status() : sayNoRoom(m_ws, t.status());
        };
        if (!KES_RUN(r, stage())) return discardAll();
        if (!t) return discardAll();
        staged.push_back(std::move(*t));
        const std::string problem = stagedProblem(staged.back().stagedDbf);
        if (!problem.empty()) return fail(fs::path(staged.back().dbf).filename().string(), problem);
        copies[stem] = staged.back().stagedDbf;
    }
    // The index files other than the structural ones, built for the restored records.
    for (StagedTable& t : staged) {
        if (!buildAside(engine::io::stemOf(t.dbf), t, copies) || r.abandoned()) {
            return discardAll();
        }
    }
    bool restored = true;
    for (StagedTable& t : staged) {
        engine::Status s;
        if (!KES_RUN(r, s = sayNoRoom(m_ws, commitStaged(t)))) return discardAll();
        if (!s.ok()) restored = false;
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
}

}  // namespace utility
