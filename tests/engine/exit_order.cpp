// A program that leaves a temporary cursor open in a workspace made before anything else, as the
// program's default workspace is, and returns from main: the workspace closes the cursor (and
// removes its files) while the static objects of the engine are destroyed, and the program exits
// clean under the sanitizers.
#include <cstdio>

#include "engine/session/session.h"
#include "engine/table/field.h"

namespace {

engine::Session& workspace() {
    static engine::Session session(engine::Session::Kind::Default);
    return session;
}

}  // namespace

int main() {
    engine::Session& ws = workspace();
    const engine::FieldSpec fields[] = {{"NAME", 'C', 10}, {"NOTES", 'M'}};
    auto area = ws.createCursor("LEFTOPEN", fields);
    if (!area.ok()) {
        std::fprintf(stderr, "%s\n", area.error().message.c_str());
        return 1;
    }
    if (!(*area)->table().appendBlank().ok()) return 1;
    if (!(*area)->table().setValue(1, engine::Value::character("kept open")).ok()) return 1;
    return 0;
}
