// App: the maintenance utility's application object: caption "Kestrine Utilities", guarded
// against a second copy, and the flag w takes the following word (the weekly date).
#pragma once

#include "framework/qelapplication.h"

namespace utility::entry {

inline const QString kUtilityCaption = QStringLiteral("Kestrine Utilities");

class App : public framework::qelapplication {
    Q_OBJECT

public:
    explicit App(QObject* parent = nullptr);
};

}  // namespace utility::entry
