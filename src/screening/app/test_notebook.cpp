#include "screening/app/test_notebook.h"

#include "framework/factory.h"
#include "framework/globals.h"
#include "screening/app/program_windows.h"

namespace screening::testing {

KES_REGISTER_CLASS(notebook_test, "testnotebooks");
KES_REGISTER_CLASS(notebook_window, "testnotebooks");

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

notebook_window::notebook_window() {
    m_windowType = kModeless;
    resize(300, 180);
}

bool notebook_window::Init(const QVariantList& args) {
    m_nPortfolio = args.value(2);
    const QObject* app = framework::globalObject(QStringLiteral("oApp"));
    setWindowTitle(QStringLiteral("Window Notebook %1")
                       .arg(app ? app->property("nCurrentInstance").toInt() : 0));
    return qelform::Init(args);
}

void notebook_window::Show() { showAtSize(*this, QSize(300, 180)); }

}  // namespace screening::testing
