// Scope guards of the class library `utility`: each changes one piece of the environment when
// it is created and puts it back when it is destroyed. Hold one for the length of a routine:
//
//   auto guard = utility::objects::makeGuard<changealias>({"FILEMAST", "FILENAME"});
//   ... work in FILEMAST ordered by FILENAME ...
//   // leaving the scope selects the former alias again
//
// The classes are registered with the factory, so NewObj("changealias", ...) creates them too.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <memory>

#include "framework/framework_object.h"

namespace engine {
class Session;
}

namespace utility::objects {

// Selects an alias (and sets its order) in the current workspace (workspace_access.h);
// destruction restores the order when one was remembered, then the former selection, in the
// same workspace.
class changealias : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString cOldAlias MEMBER m_cOldAlias)
    Q_PROPERTY(QString cNewAlias MEMBER m_cNewAlias)
    Q_PROPERTY(QString cOldOrder MEMBER m_cOldOrder)

public:
    explicit changealias(QObject* parent = nullptr) : QObject(parent) {}
    ~changealias() override;
    // ARGS: tcNewAlias, tcNewOrder (both optional).
    bool Init(const QVariantList& args) override;
    QObject* asObject() override { return this; }

private:
    QString m_cOldAlias;
    QString m_cNewAlias;
    QString m_cOldOrder;
    int m_oldArea = 0;  // the work area selected before, for when it held no table
    engine::Session* m_session = nullptr;  // the workspace it acts in, fixed at creation
};

// Freezes a form's repainting; destruction puts the former state back. Refused without a form.
class lockscreen : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QObject* oForm READ oForm)
    Q_PROPERTY(bool lOldLockScreen MEMBER m_lOldLockScreen)

public:
    explicit lockscreen(QObject* parent = nullptr) : QObject(parent) {}
    ~lockscreen() override;
    // ARGS: toForm.
    bool Init(const QVariantList& args) override;
    QObject* asObject() override { return this; }
    QObject* oForm() const { return m_oForm.data(); }

private:
    QPointer<QObject> m_oForm;
    bool m_lOldLockScreen = false;
};

// Mouse-pointer codes as the platform numbers them.
inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerHourglass = 11;

// Sets an object's (or the main window's) mouse pointer; destruction puts the former one back.
class setmousepointer : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QObject* oObject READ oObject)
    Q_PROPERTY(int nOldPointer MEMBER m_nOldPointer)

public:
    explicit setmousepointer(QObject* parent = nullptr) : QObject(parent) {}
    ~setmousepointer() override;
    // ARGS: tnNewPointer, toObject (optional).
    bool Init(const QVariantList& args) override;
    QObject* asObject() override { return this; }
    QObject* oObject() const { return m_oObject.data(); }

private:
    QPointer<QObject> m_oObject;
    int m_nOldPointer = -1;  // -1: nothing saved
};

// The mouse-pointer code of OBJECT: its MousePointer property when it has one, else read from
// its cursor (0 for anything else).
int mousePointer(const QObject* object);
void setMousePointer(QObject* object, int code);

// Creates guard T with ARGS through its Init; null when refused.
template <typename T>
std::unique_ptr<T> makeGuard(const QVariantList& args) {
    auto guard = std::make_unique<T>();
    if (!guard->Init(args)) return nullptr;
    return guard;
}

}  // namespace utility::objects
