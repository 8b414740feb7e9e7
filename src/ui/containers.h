// Containers of the framework: qelcontainer, qelpageframe and its pages qelPage.
#pragma once

#include <QFrame>
#include <QTabWidget>
#include <QVariant>

#include "ui/control_base.h"

namespace ui {

class qelcontainer : public QFrame, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)

public:
    explicit qelcontainer(QWidget* parent = nullptr);
    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE bool SetValue(const QVariant& txValue) {
        m_value = txValue;
        return true;
    }
    // Enables or disables every contained control, then the container itself.
    Q_INVOKABLE void SetEnabled(bool tlEnabled);
    Q_INVOKABLE void Release();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    QVariant m_value = QString();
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
    Q_INVOKABLE void Release();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class qelpageframe : public QTabWidget, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(int ActivePage READ activePage WRITE setActivePage)

public:
    explicit qelpageframe(QWidget* parent = nullptr);
    // Activates page 1 when the frame has pages.
    bool Init(const QVariantList& args) override;
    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE bool SetValue(const QVariant& txValue) {
        m_value = txValue;
        return true;
    }
    Q_INVOKABLE void Release();
    // Adds a page captioned CAPTION and answers it.
    qelPage* addPage(const QString& name, const QString& caption);
    // 1-based; 0 while no page is active.
    int activePage() const { return m_initialised ? currentIndex() + 1 : 0; }
    void setActivePage(int page) { setCurrentIndex(page - 1); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    QVariant m_value = QString();
    bool m_initialised = false;
};

}  // namespace ui
