#include "ui/legacy/vy_forms.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>

#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "ui/legacy/formcolor.h"
#include "ui/main_window.h"
#include "ui/modal_wait.h"
#include "ui/qelform.h"

namespace ui::legacy {

KES_REGISTER_CLASS(vyform, "legacy");
KES_REGISTER_CLASS(vydialog, "legacy");
KES_REGISTER_CLASS(vyeditor, "legacy");

namespace {

const QString kOApp = QStringLiteral("oApp");

bool isForm(const QWidget* widget) {
    return qobject_cast<const vyform*>(widget) || qobject_cast<const ui::qelform*>(widget) ||
           qobject_cast<const QMdiSubWindow*>(widget->parentWidget());
}

// A control that refreshes refreshes what it holds (a grid its columns); containers without a
// refresh of their own pass it on to their members.
void refreshTree(QObject* object) {
    for (QObject* child : object->children()) {
        if (framework::hasMethod(child, QStringLiteral("Refresh"))) {
            (void)framework::callMethod(child, QStringLiteral("Refresh"));
        } else {
            refreshTree(child);
        }
    }
}

}  // namespace

QWidget* owningForm(QWidget* widget) {
    for (QWidget* up = widget; up; up = up->parentWidget()) {
        if (isForm(up)) return up;
    }
    return widget ? widget->window() : nullptr;
}

// ---- vyform

vyform::vyform(QWidget* parent) : QWidget(parent, parent ? Qt::Widget : Qt::Window) {
    setWindowTitle(QStringLiteral("Form"));
    setShowTips(true);
    setIcon(QStringLiteral("..\\graphics\\vy.ico"));
    m_formColor = new formcolor(this);
    m_formColor->setObjectName(QStringLiteral("objFormColor"));
    m_formColor->Init({});
}

vyform::~vyform() {
    if (m_modalLoop) m_modalLoop->quit();
}

bool vyform::Init(const QVariantList&) {
    m_autoCenter = true;
    return true;
}

QObject* vyform::formColorObject() const { return m_formColor; }

void vyform::setIcon(const QString& path) {
    m_icon = path;
    // Written for the program's directory, with either kind of separator.
    QString local = path;
    local.replace(u'\\', u'/');
    const QFileInfo file(QDir(QCoreApplication::applicationDirPath()), local);
    if (file.isFile()) setWindowIcon(QIcon(file.absoluteFilePath()));
}

QWidget* vyform::frameWidget() const {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) return frame;
    return const_cast<vyform*>(this);
}

void vyform::setBorderStyle(int style) {
    m_borderStyle = style;
    if (frameWidget()->isVisible()) applyBorder();
}

void vyform::applyBorder() {
    QWidget* frame = frameWidget();
    frame->setWindowFlag(Qt::FramelessWindowHint, m_borderStyle == 0);
    if (m_borderStyle == kSizable) {
        frame->setMinimumSize(0, 0);
        frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        frame->setFixedSize(frame->size());
    }
}

void vyform::Show() {
    auto* main = qobject_cast<MainWindow*>(framework::mainWindow());
    if (main && !parentWidget()) {
        const QSize size = this->size();
        QMdiSubWindow* frame = main->addForm(this, true);
        Qt::WindowFlags flags = frame->windowFlags() | Qt::CustomizeWindowHint |
                                Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowCloseButtonHint;
        flags.setFlag(Qt::WindowMinimizeButtonHint, m_minButton);
        flags.setFlag(Qt::WindowMaximizeButtonHint, m_maxButton && m_zoomBox);
        frame->setWindowFlags(flags);
        const QMargins margins = frame->contentsMargins();
        frame->resize(size +
                      QSize(margins.left() + margins.right(), margins.top() + margins.bottom()));
    } else if (isWindow()) {
        setWindowFlag(Qt::WindowMinimizeButtonHint, m_minButton);
        setWindowFlag(Qt::WindowMaximizeButtonHint, m_maxButton && m_zoomBox);
        if (m_windowType == kModal) setWindowModality(Qt::ApplicationModal);
    }
    QWidget* frame = frameWidget();
    if (m_autoCenter && !m_centred) {
        m_centred = true;
        QRect area;
        if (frame != this && frame->parentWidget()) {
            area = frame->parentWidget()->rect();
        } else if (QScreen* screen = this->screen()) {
            area = screen->availableGeometry();
        }
        if (area.isValid()) frame->move(area.center() - frame->rect().center());
    }
    applyBorder();
    frame->show();
    show();
    frame->raise();
    if (m_windowType == kModal && !m_modalLoop && modalWaitEnabled()) {
        QEventLoop loop;
        m_modalLoop = &loop;
        QPointer<vyform> self(this);
        waitModally(frame, loop);
        if (self) m_modalLoop = nullptr;
    }
}

void vyform::Hide() {
    frameWidget()->hide();
    hide();
}

void vyform::Release() {
    Hide();
    if (m_modalLoop) m_modalLoop->quit();
    deleteLater();
}

void vyform::Refresh() { refreshTree(this); }

void vyform::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_modalLoop) m_modalLoop->quit();
}

// ---- vydialog

vydialog::vydialog(QWidget* parent) : vyform(parent) {
    m_windowType = kModal;
    m_maxButton = false;
    m_minButton = false;
    m_zoomBox = false;
}

bool vydialog::Init(const QVariantList& args) {
    setBorderStyle(kFixedDialog);
    return vyform::Init(args);
}

// ---- vyeditor

vyeditor::vyeditor(QWidget* parent) : vyform(parent) {}

bool vyeditor::Init(const QVariantList&) {
    // Several editors stand in the Window menu at once; each entry finds its window by name.
    static int generated = 0;
    setObjectName(QStringLiteral("_vyeditor%1").arg(++generated));
    setBorderStyle(kSizable);
    return true;
}

void vyeditor::open() {
    if (m_inMenu && frameWidget()->isVisible()) {
        frameWidget()->raise();
        return;
    }
    if (QObject* app = framework::globalObject(kOApp)) {
        m_inMenu = bool(framework::callMethod(app, QStringLiteral("AddFormToMenu"),
                                              {objectName(), windowTitle()}));
    }
    Show();
}

void vyeditor::close() {
    if (m_inMenu) {
        if (QObject* app = framework::globalObject(kOApp)) {
            (void)framework::callMethod(app, QStringLiteral("RemoveFormFromMenu"), {windowTitle()});
        }
        m_inMenu = false;
    }
    if (framework::global(QStringLiteral("glFinalSave")).toBool()) {
        Release();
    } else {
        Hide();
    }
}

void vyeditor::closeEvent(QCloseEvent* event) {
    event->ignore();
    close();
}

}  // namespace ui::legacy
