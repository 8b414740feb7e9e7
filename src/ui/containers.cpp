#include "ui/containers.h"

#include <QContextMenuEvent>

#include "framework/factory.h"

namespace ui {

KES_REGISTER_CLASS(qelcontainer, "baseclass");
KES_REGISTER_CLASS(qelPage, "baseclass");
KES_REGISTER_CLASS(qelpageframe, "baseclass");

qelcontainer::qelcontainer(QWidget* parent) : StoredValueControl(parent) {
    setFrameShape(QFrame::NoFrame);
}

void qelcontainer::SetEnabled(bool tlEnabled) {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setEnabled(tlEnabled);
    }
    setEnabled(tlEnabled);
}

qelPage::qelPage(QWidget* parent) : QWidget(parent) {
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
}

void qelPage::ShortcutMenu(QMenu& menu, const QString&) {
    addMenuItem(menu, QStringLiteral("\\-"));
}

void qelPage::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

qelpageframe::qelpageframe(QWidget* parent) : StoredValueControl(parent) {}

bool qelpageframe::Init(const QVariantList&) {
    m_initialised = true;
    if (count() > 0) setCurrentIndex(0);
    return true;
}

qelPage* qelpageframe::addPage(const QString& name, const QString& caption) {
    auto* page = new qelPage;
    page->setObjectName(name);
    addTab(page, caption);
    return page;
}

void qelpageframe::resizeEvent(QResizeEvent* event) {
    QTabWidget::resizeEvent(event);
    if (auto* page = qobject_cast<qelPage*>(currentWidget())) page->Resize();
}

}  // namespace ui
