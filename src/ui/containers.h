// Containers of the framework: qelcontainer, qelpageframe and its pages qelPage.
#pragma once

#include <QFrame>
#include <QTabWidget>
#include <QVariant>

#include "ui/control_base.h"

namespace ui {

class qelcontainer : public StoredValueControl<QFrame> {
    Q_OBJECT
    KES_MENU_PROPERTIES
    KES_STORED_VALUE

public:
    explicit qelcontainer(QWidget* parent = nullptr);
    // Enables or disables every contained control, then the container itself.
    Q_INVOKABLE void SetEnabled(bool tlEnabled);
};

class qelPage : public QWidget, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES

public:
    explicit qelPage(QWidget* parent = nullptr);
    // One separator line: a page's menu always opens.
    void ShortcutMenu(QMenu& menu, const QString& tcMenuName) override;
    // Called when the page frame is resized while this page is active; for subclasses.
    Q_INVOKABLE virtual void Resize() {}
    Q_INVOKABLE void Release() { releaseWidget(this); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class qelpageframe : public StoredValueControl<QTabWidget> {
    Q_OBJECT
    KES_MENU_PROPERTIES
    KES_STORED_VALUE
    Q_PROPERTY(int ActivePage READ activePage WRITE setActivePage)

public:
    explicit qelpageframe(QWidget* parent = nullptr);
    // Activates page 1 when the frame has pages.
    bool Init(const QVariantList& args) override;
    // Adds a page captioned CAPTION and answers it.
    qelPage* addPage(const QString& name, const QString& caption);
    // 1-based; 0 while no page is active.
    int activePage() const { return m_initialised ? currentIndex() + 1 : 0; }
    void setActivePage(int page) { setCurrentIndex(page - 1); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_initialised = false;
};

}  // namespace ui
