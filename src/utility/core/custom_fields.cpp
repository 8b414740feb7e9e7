#include "utility/core/custom_fields.h"

#include <QObject>
#include <QPointer>

#include "framework/factory.h"
#include "framework/meta_access.h"
#include "statements/routine.h"

namespace utility {

void CalculateCustomFields(errors::Routine& r) {
    QPointer<QObject> calculator;
    if (!r.run(__LINE__,
               QStringLiteral("loCalculate = CREATEOBJECT(\"CalculateCustomFields\", \"ALL\")"),
               [&] {
                   calculator = framework::createObject(QStringLiteral("CalculateCustomFields"),
                                                        {QStringLiteral("ALL")});
               })) {
        return;
    }
    if (!calculator) return;
    if (framework::hasMethod(calculator, QStringLiteral("Show"))) {
        r.run(__LINE__, QStringLiteral("loCalculate.Show()"), [&]() -> engine::Status {
            engine::Result<QVariant> shown =
                framework::callMethod(calculator, QStringLiteral("Show"));
            return shown ? engine::Status() : shown.status();
        });
    }
    // Released whatever became of the showing; a form may have released itself already.
    if (!calculator) return;
    if (framework::hasMethod(calculator, QStringLiteral("Release"))) {
        (void)framework::callMethod(calculator, QStringLiteral("Release"));
    } else {
        delete calculator.data();
    }
}

}  // namespace utility
