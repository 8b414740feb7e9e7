// The platform's base kinds of data objects: a data environment with cursor and relation
// members, and the object that owns a private workspace.
//
// A data environment's members are created in declaration order when the environment is created
// (Init): each is created by class name with the environment as its container, after the
// property values the declaration gives it. OpenTables opens every cursor member, then sets every
// relation member, in the workspace that is current at that moment (a form's private workspace
// while it loads); CloseTables closes what it opened. A failing statement goes to the object's
// Error, and so through the error routing of the window the environment belongs to.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "framework/framework_object.h"

namespace engine {
class Session;
class WorkArea;
}  // namespace engine

namespace errors {
class Routine;
}

namespace data {

class Cursor;
class Relation;

// A member as an environment class declares it: its class, its name (empty: the class name),
// and property values set before its creation runs.
struct MemberDeclaration {
    QString className;
    QString name;
    QVariantMap properties;
};

class DataEnvironment : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(bool AutoOpenTables MEMBER m_autoOpenTables)

public:
    explicit DataEnvironment(QObject* parent = nullptr);
    ~DataEnvironment() override;

    // Creates the declared members in order; opens the tables when AutoOpenTables is true.
    bool Init(const QVariantList& args) override;
    QObject* asObject() override { return this; }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override;

    // Opens every cursor member, then sets every relation member. Nothing happens while the
    // tables of an earlier call are open.
    Q_INVOKABLE virtual void OpenTables();
    // Closes the tables this environment opened. The workspace they were opened in must still
    // exist (a form calls it before its workspace goes).
    Q_INVOKABLE virtual void CloseTables();

    // Members of each kind in declaration order.
    QList<Cursor*> cursorMembers() const;
    QList<Relation*> relationMembers() const;
    // The workspace the tables were opened in (null before OpenTables and after CloseTables).
    engine::Session* openedIn() const { return m_session; }

protected:
    // The members of this class, its base classes' first. Subclasses call the base and append.
    virtual void declareMembers(std::vector<MemberDeclaration>& members) const {}
    // The platform's opening, which OpenTables runs.
    void openAll();

private:
    bool m_autoOpenTables = true;
    engine::Session* m_session = nullptr;
    struct Opened {
        int area;
        const void* table;
    };
    std::vector<Opened> m_opened;
};

// One opened table of an environment.
class Cursor : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Alias MEMBER m_alias)
    Q_PROPERTY(QString CursorSource MEMBER m_cursorSource)
    Q_PROPERTY(QString Database MEMBER m_database)
    Q_PROPERTY(QString Order MEMBER m_order)
    Q_PROPERTY(bool ReadOnly MEMBER m_readOnly)
    Q_PROPERTY(bool Exclusive MEMBER m_exclusive)

public:
    explicit Cursor(QObject* parent = nullptr);
    ~Cursor() override;

    // ARGS: the container, the member's name and its declared property values (all optional).
    bool Init(const QVariantList& args) override;
    QObject* asObject() override { return this; }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override;

    // The alias the table opens under: Alias, else the table's file name without directory
    // and extension.
    QString effectiveAlias() const;
    // Opens the table in SESSION as the statements of ROUTINE; answers the area, or null when
    // it did not open.
    engine::WorkArea* open(engine::Session& session, errors::Routine& routine);

protected:
    // Property defaults that are worked out when the member is created (before the declared
    // values are applied), with ROUTINE for their statements.
    virtual void defaults(errors::Routine& routine) {}
    // Runs once the member exists and has its declared properties (subclasses' creation).
    virtual void created() {}
    // The file to open; a database cursor finds it through its container.
    virtual bool tablePath(QString& path, errors::Routine& routine);

    QString m_alias;
    QString m_cursorSource;
    QString m_database;
    QString m_order;
    bool m_readOnly = false;
    bool m_exclusive = false;
};

// A link between two opened cursors.
class Relation : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString ParentAlias MEMBER m_parentAlias)
    Q_PROPERTY(QString ChildAlias MEMBER m_childAlias)
    Q_PROPERTY(QString ChildOrder MEMBER m_childOrder)
    Q_PROPERTY(QString RelationalExpr MEMBER m_relationalExpr)

public:
    explicit Relation(QObject* parent = nullptr);
    ~Relation() override;

    // ARGS as for Cursor::Init.
    bool Init(const QVariantList& args) override;
    QObject* asObject() override { return this; }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override;

    // Sets the relation in SESSION as statements of ROUTINE: the child takes ChildOrder as its
    // controlling order and follows every move of the parent.
    void set(engine::Session& session, errors::Routine& routine);

protected:
    virtual void created() {}

    QString m_parentAlias;
    QString m_childAlias;
    QString m_childOrder;
    QString m_relationalExpr;
};

// The object that owns a private workspace.
class Session : public QObject, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit Session(QObject* parent = nullptr);
    ~Session() override;
    QObject* asObject() override { return this; }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override;

    engine::Session& workspace() { return *m_workspace; }

private:
    std::unique_ptr<engine::Session> m_workspace;
};

}  // namespace data
