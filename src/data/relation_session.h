// qelRelation, which registers with its container on creation, and qelSession, the object that
// owns a private workspace with four-digit years.
#pragma once

#include "data/base_kinds.h"

namespace data {

class qelRelation : public Relation {
    Q_OBJECT

public:
    explicit qelRelation(QObject* parent = nullptr);
    Q_INVOKABLE void Release();

protected:
    void created() override;
};

class qelSession : public Session {
    Q_OBJECT

public:
    explicit qelSession(QObject* parent = nullptr);
    bool Init(const QVariantList& args) override;
};

}  // namespace data
