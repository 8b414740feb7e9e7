#include "utility/objects/scope_guards.h"

#include <QCursor>
#include <QWidget>

#include "engine/index/index.h"
#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/workspace_access.h"
#include "statements/routine.h"

namespace utility::objects {

KES_REGISTER_CLASS(changealias, "utility");
KES_REGISTER_CLASS(lockscreen, "utility");
KES_REGISTER_CLASS(setmousepointer, "utility");

namespace {

QString selectedAlias(engine::Session& session) {
    return QString::fromStdString(session.current().alias());
}

// Pointer codes and the cursor shapes that show them.
struct PointerShape {
    int code;
    Qt::CursorShape shape;
};
constexpr PointerShape kShapes[] = {
    {0, Qt::ArrowCursor},         {1, Qt::ArrowCursor},      {2, Qt::CrossCursor},
    {3, Qt::IBeamCursor},         {5, Qt::SizeAllCursor},    {6, Qt::SizeBDiagCursor},
    {7, Qt::SizeVerCursor},       {8, Qt::SizeFDiagCursor},  {9, Qt::SizeHorCursor},
    {10, Qt::UpArrowCursor},      {11, Qt::WaitCursor},      {12, Qt::ForbiddenCursor},
    {13, Qt::BusyCursor},         {14, Qt::WhatsThisCursor}, {15, Qt::SizeAllCursor},
    {16, Qt::PointingHandCursor},
};

}  // namespace

bool changealias::Init(const QVariantList& args) {
    m_session = &framework::currentWorkspace();
    engine::Session& session = *m_session;
    m_cOldAlias = selectedAlias(session);
    m_oldArea = session.selected();
    if (args.isEmpty()) return true;
    errors::Routine r(*this, QStringLiteral("Init"));
    m_cNewAlias = args.value(0).toString();
    if (!r.run(__LINE__, QStringLiteral("SELECT (tcNewAlias)"),
               [&] { return session.select(m_cNewAlias.toStdString()); })) {
        return true;
    }
    m_cOldOrder = QString::fromStdString(engine::index::orderName(session.current()));
    if (args.size() >= 2) {
        const std::string order = args.value(1).toString().toStdString();
        r.run(__LINE__, QStringLiteral("SET ORDER TO (tcNewOrder)"),
              [&] { return engine::index::setOrder(session.current(), order); });
    }
    return true;
}

changealias::~changealias() {
    if (m_session == nullptr) return;
    engine::Session& session = *m_session;
    errors::Routine r(*this, QStringLiteral("Destroy"));
    if (!m_cOldOrder.isEmpty()) {
        if (r.run(__LINE__, QStringLiteral("SELECT (This.cNewAlias)"),
                  [&] { return session.select(m_cNewAlias.toStdString()); })) {
            r.run(__LINE__, QStringLiteral("SET ORDER TO (This.cOldOrder)"), [&] {
                return engine::index::setOrder(session.current(), m_cOldOrder.toStdString());
            });
        }
    }
    if (!m_cOldAlias.isEmpty()) {
        r.run(__LINE__, QStringLiteral("SELECT (This.cOldAlias)"),
              [&] { return session.select(m_cOldAlias.toStdString()); });
    } else if (m_oldArea > 0) {
        // An empty work area has no alias to go back to; its number still tells where.
        r.run(__LINE__, QStringLiteral("SELECT (lnOldArea)"),
              [&] { return session.select(m_oldArea); });
    }
}

bool lockscreen::Init(const QVariantList& args) {
    QObject* form = framework::toObject(args.value(0));
    if (form == nullptr) return false;
    m_oForm = form;
    if (framework::hasProperty(form, QStringLiteral("LockScreen"))) {
        auto old = framework::getProperty(form, QStringLiteral("LockScreen"));
        m_lOldLockScreen = old.ok() && old->toBool();
        (void)framework::setProperty(form, QStringLiteral("LockScreen"), true);
    } else if (auto* widget = qobject_cast<QWidget*>(form)) {
        m_lOldLockScreen = !widget->updatesEnabled();
        widget->setUpdatesEnabled(false);
    }
    return true;
}

lockscreen::~lockscreen() {
    QObject* form = m_oForm.data();
    if (form == nullptr) return;
    if (framework::hasProperty(form, QStringLiteral("LockScreen"))) {
        (void)framework::setProperty(form, QStringLiteral("LockScreen"), m_lOldLockScreen);
    } else if (auto* widget = qobject_cast<QWidget*>(form)) {
        widget->setUpdatesEnabled(!m_lOldLockScreen);
    }
}

int mousePointer(const QObject* object) {
    if (object == nullptr) return kPointerDefault;
    if (framework::hasProperty(object, QStringLiteral("MousePointer"))) {
        auto v = framework::getProperty(object, QStringLiteral("MousePointer"));
        return v.ok() ? v->toInt() : kPointerDefault;
    }
    const QVariant remembered = object->property("_kesMousePointer");
    if (remembered.isValid()) return remembered.toInt();
    return kPointerDefault;
}

void setMousePointer(QObject* object, int code) {
    if (object == nullptr) return;
    if (framework::hasProperty(object, QStringLiteral("MousePointer"))) {
        (void)framework::setProperty(object, QStringLiteral("MousePointer"), code);
        return;
    }
    object->setProperty("_kesMousePointer", code);
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return;
    if (code == kPointerDefault) {
        widget->unsetCursor();
        return;
    }
    for (const PointerShape& s : kShapes) {
        if (s.code == code) {
            widget->setCursor(QCursor(s.shape));
            return;
        }
    }
}

bool setmousepointer::Init(const QVariantList& args) {
    QObject* target = framework::toObject(args.value(1));
    if (target == nullptr) target = framework::mainWindow();
    m_oObject = target;
    if (target == nullptr) return true;
    m_nOldPointer = mousePointer(target);
    setMousePointer(target, args.value(0).toInt());
    return true;
}

setmousepointer::~setmousepointer() {
    if (m_nOldPointer >= 0 && m_oObject) setMousePointer(m_oObject.data(), m_nOldPointer);
}

}  // namespace utility::objects
