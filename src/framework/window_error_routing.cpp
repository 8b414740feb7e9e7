#include "framework/window_error_routing.h"

#include <QObject>

#include "framework/error_router.h"

namespace framework {
namespace {

constexpr int kErrorRowEntries = 12;

class BuiltInWindowErrorRouting final : public WindowErrorRouting {
public:
    QObject* findErrorHandler(QObject*, QObject*) override { return nullptr; }
    bool setError(QObject*, const QString&, int, const QVariantList&) override { return true; }
    QString handleError(QObject* window) override {
        ErrorEvent event;
        event.object = window;
        const QString word = lastResortRouter(event);
        return word.isEmpty() ? kResolutionContinue : word;
    }
    bool resetError(QObject*) override { return true; }
    WindowErrorTable table(QObject*) override { return emptyWindowErrorTable(); }
    void setErrorInfoSaved(QObject*, bool) override {}
};

BuiltInWindowErrorRouting& builtIn() {
    static BuiltInWindowErrorRouting routing;
    return routing;
}

WindowErrorRouting*& installed() {
    static WindowErrorRouting* routing = nullptr;
    return routing;
}

}  // namespace

WindowErrorRouting* setWindowErrorRouting(WindowErrorRouting* routing) {
    WindowErrorRouting* previous = installed();
    installed() = routing;
    return previous;
}

WindowErrorRouting& windowErrorRouting() {
    return installed() != nullptr ? *installed() : builtIn();
}

WindowErrorTable emptyWindowErrorTable() {
    QVariantList row;
    for (int i = 0; i < kErrorRowEntries; ++i) row.append(QVariant());
    WindowErrorTable table;
    table.aErrorInfo = QVariantList{QVariant(row)};
    return table;
}

}  // namespace framework
