#include "data/relation_session.h"

#include "data/cursors.h"
#include "engine/session/session.h"
#include "framework/factory.h"

namespace data {

KES_REGISTER_CLASS(qelRelation, "baseclass");
KES_REGISTER_CLASS(qelSession, "baseclass");

qelRelation::qelRelation(QObject* parent) : Relation(parent) {}

void qelRelation::created() { registerWithContainer(this); }

void qelRelation::Release() { delete this; }

qelSession::qelSession(QObject* parent) : Session(parent) {}

bool qelSession::Init(const QVariantList&) {
    workspace().settings().century = true;
    return true;
}

}  // namespace data
