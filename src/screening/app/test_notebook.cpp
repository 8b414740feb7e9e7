#include "screening/app/test_notebook.h"

#include "framework/factory.h"
#include "framework/globals.h"

namespace screening::testing {

KES_REGISTER_CLASS(notebook_test, "testnotebooks");

bool notebook_test::Init(const QVariantList& args) {
    if (refuse()) return false;
    made() << this;
    m_aArgs = args;
    m_nView = args.value(0);
    m_nScreen = args.value(1);
    m_nPortfolio = args.value(2);
    const QObject* app = framework::globalObject(QStringLiteral("oApp"));
    m_caption = !nextCaption().isEmpty()
                    ? nextCaption()
                    : QStringLiteral("Test Notebook %1")
                          .arg(app ? app->property("nCurrentInstance").toInt() : 0);
    return true;
}

}  // namespace screening::testing
