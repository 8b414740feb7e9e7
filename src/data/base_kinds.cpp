#include "data/base_kinds.h"

#include "data/database_container.h"
#include "engine/index/index.h"
#include "engine/index/relation.h"
#include "engine/session/session.h"
#include "framework/factory.h"
#include "framework/meta_access.h"
#include "framework/workspace_access.h"
#include "statements/routine.h"

namespace data {

namespace {

std::string text(const QString& s) { return s.trimmed().toStdString(); }

// The declared container, name and property values of a member (Init's arguments), put in
// place before the member's own creation runs.
void placeMember(QObject* member, const QVariantList& args) {
    if (QObject* container = framework::toObject(args.value(0))) member->setParent(container);
    QString name = args.value(1).toString();
    if (name.isEmpty()) name = framework::className(member);
    member->setObjectName(name);
}

void applyProperties(QObject* member, const QVariantList& args) {
    const QVariantMap properties = args.value(2).toMap();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        member->setProperty(it.key().toLatin1().constData(), it.value());
    }
}

}  // namespace

// ---- DataEnvironment

DataEnvironment::DataEnvironment(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Dataenvironment"));
}

DataEnvironment::~DataEnvironment() = default;

QString DataEnvironment::Error(int tnError, const QString& tcMethod, int tnLine) {
    return FrameworkObject::Error(tnError, tcMethod, tnLine);
}

bool DataEnvironment::Init(const QVariantList&) {
    std::vector<MemberDeclaration> members;
    declareMembers(members);
    errors::Routine r(*this, QStringLiteral("Init"));
    for (const MemberDeclaration& m : members) {
        const QVariantList args{QVariant::fromValue<QObject*>(this), m.name, m.properties};
        const bool go = r.run(
            __LINE__, QStringLiteral("ADD OBJECT %1 AS %2").arg(m.name, m.className),
            [&]() -> engine::Status {
                if (framework::createObject(m.className, args)) return {};
                return engine::Status::fail(engine::err::kClassNotFound, m.className.toStdString());
            });
        if (!go) return true;
    }
    if (m_autoOpenTables) OpenTables();
    return true;
}

QList<Cursor*> DataEnvironment::cursorMembers() const {
    QList<Cursor*> out;
    for (QObject* child : children()) {
        if (auto* c = qobject_cast<Cursor*>(child)) out << c;
    }
    return out;
}

QList<Relation*> DataEnvironment::relationMembers() const {
    QList<Relation*> out;
    for (QObject* child : children()) {
        if (auto* r = qobject_cast<Relation*>(child)) out << r;
    }
    return out;
}

void DataEnvironment::OpenTables() { openAll(); }

void DataEnvironment::openAll() {
    if (m_session) return;
    engine::Session& session = framework::currentWorkspace();
    m_session = &session;
    errors::Routine r(*this, QStringLiteral("OpenTables"));
    for (Cursor* cursor : cursorMembers()) {
        engine::WorkArea* area = cursor->open(session, r);
        if (r.abandoned()) return;
        if (area) m_opened.push_back({area->number(), area->tablePtr()});
    }
    for (Relation* relation : relationMembers()) {
        relation->set(session, r);
        if (r.abandoned()) return;
    }
}

void DataEnvironment::CloseTables() {
    if (!m_session) return;
    errors::Routine r(*this, QStringLiteral("CloseTables"));
    for (const Opened& o : m_opened) {
        engine::WorkArea& area = m_session->area(o.area);
        if (area.tablePtr() != o.table) continue;  // closed and reused by someone else
        if (!KES_RUN(r, m_session->closeArea(o.area))) break;
    }
    m_opened.clear();
    m_session = nullptr;
}

// ---- Cursor

Cursor::Cursor(QObject* parent) : QObject(parent) {}
Cursor::~Cursor() = default;

QString Cursor::Error(int tnError, const QString& tcMethod, int tnLine) {
    return FrameworkObject::Error(tnError, tcMethod, tnLine);
}

bool Cursor::Init(const QVariantList& args) {
    placeMember(this, args);
    {
        errors::Routine r(*this, QStringLiteral("Init"));
        defaults(r);
    }
    applyProperties(this, args);
    created();
    return true;
}

QString Cursor::effectiveAlias() const {
    if (!m_alias.trimmed().isEmpty()) return m_alias.trimmed();
    QString name = m_cursorSource.trimmed();
    const qsizetype slash = std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/'));
    if (slash >= 0) name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) name = name.left(dot);
    return name;
}

bool Cursor::tablePath(QString& path, errors::Routine&) {
    path = m_cursorSource.trimmed();
    return true;
}

engine::WorkArea* Cursor::open(engine::Session& session, errors::Routine& routine) {
    QString path;
    if (!tablePath(path, routine)) return nullptr;
    const QString alias = effectiveAlias();
    engine::UseOptions options;
    options.alias = text(alias);
    options.again = true;  // the same table may be a member twice, under two aliases
    options.exclusive = m_exclusive ? 1 : 0;
    options.readOnly = m_readOnly;
    options.area = -1;
    engine::WorkArea* area = nullptr;
    const QString use =
        QStringLiteral("USE %1 AGAIN ALIAS %2 %3%4 IN 0")
            .arg(path, alias, m_exclusive ? QStringLiteral("EXCLUSIVE") : QStringLiteral("SHARED"),
                 m_readOnly ? QStringLiteral(" NOUPDATE") : QString());
    const bool go = routine.run(__LINE__, use, [&]() -> engine::Status {
        engine::Result<engine::WorkArea*> opened = session.use(text(path), options);
        if (!opened) return opened.status();
        area = *opened;
        return {};
    });
    if (!go || !area) return area;
    const QString tag = m_order.trimmed();
    if (!tag.isEmpty()) {
        routine.run(__LINE__, QStringLiteral("SET ORDER TO TAG %1 IN %2").arg(tag, alias),
                    [&]() -> engine::Status {
                        engine::Status s = engine::index::setOrder(*area, text(tag));
                        if (!s) return s;
                        return area->goTop();
                    });
    }
    return area;
}

// ---- Relation

Relation::Relation(QObject* parent) : QObject(parent) {}
Relation::~Relation() = default;

QString Relation::Error(int tnError, const QString& tcMethod, int tnLine) {
    return FrameworkObject::Error(tnError, tcMethod, tnLine);
}

bool Relation::Init(const QVariantList& args) {
    placeMember(this, args);
    applyProperties(this, args);
    created();
    return true;
}

void Relation::set(engine::Session& session, errors::Routine& routine) {
    const QString parentAlias = m_parentAlias.trimmed();
    const QString childAlias = m_childAlias.trimmed();
    const QString expression = m_relationalExpr.trimmed();
    const QString statement = QStringLiteral("SET RELATION TO %1 INTO %2 IN %3 ADDITIVE")
                                  .arg(expression, childAlias, parentAlias);
    engine::WorkArea* parent = session.findAlias(text(parentAlias));
    engine::WorkArea* child = session.findAlias(text(childAlias));
    for (const auto& [area, alias] :
         {std::pair{parent, parentAlias}, std::pair{child, childAlias}}) {
        if (area) continue;
        routine.raise(__LINE__, statement,
                      engine::makeError(engine::err::kAliasNotFound, text(alias)));
        return;
    }
    const QString tag = m_childOrder.trimmed();
    if (!tag.isEmpty()) {
        const bool go =
            routine.run(__LINE__, QStringLiteral("SET ORDER TO TAG %1 IN %2").arg(tag, childAlias),
                        [&] { return engine::index::setOrder(*child, text(tag)); });
        if (!go) return;
    }
    routine.run(__LINE__, statement, [&] {
        return engine::index::setRelation(*parent, text(expression), *child, true);
    });
}

// ---- Session

Session::Session(QObject* parent)
    : QObject(parent),
      m_workspace(std::make_unique<engine::Session>(engine::Session::Kind::Private)) {}
Session::~Session() = default;

QString Session::Error(int tnError, const QString& tcMethod, int tnLine) {
    return FrameworkObject::Error(tnError, tcMethod, tnLine);
}

}  // namespace data
