// uprev35: brings the user files of an earlier release up to the current form. This release's
// user tables need no change, so it checks that each table of the user directory opens (table,
// memo and structural index) and answers 0 when all do, 1 when one does not, 2 when there is no
// user directory. Run from the product's home directory, without arguments.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/index/index.h"
#include "engine/session/session.h"

namespace fs = std::filesystem;

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: uprev35 (from the product's home directory)\n");
        return 2;
    }
    std::error_code ec;
    std::string user;
    for (const fs::directory_entry& e : fs::directory_iterator(".", ec)) {
        std::string name = e.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "user" && e.is_directory(ec)) user = e.path().string();
    }
    if (user.empty()) {
        std::fprintf(stderr, "uprev35: no user directory in %s\n", fs::current_path(ec).c_str());
        return 2;
    }
    engine::index::installIndexSupport();
    int failed = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(user, ec)) {
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".dbf" || !e.is_regular_file(ec)) continue;
        engine::Session session(engine::Session::Kind::Private);
        engine::UseOptions use;
        use.exclusive = 0;
        use.readOnly = true;
        engine::Result<engine::WorkArea*> area = session.use(e.path().string(), use);
        if (!area) {
            std::fprintf(stderr, "uprev35: %s: %s\n", e.path().c_str(),
                         area.error().message.c_str());
            ++failed;
        }
        (void)session.closeAll();
    }
    return failed == 0 ? 0 : 1;
}
