// The relation catalogue: relKestrine hangs a company table from the custom field values
// (vy_udf) by company_id; the classes that hang from the company record vy_ci name their own tag
// and key.
#include <QObject>

#include "data/relation_session.h"
#include "framework/factory.h"

namespace data::catalogue {

class relKestrine : public qelRelation {
    Q_OBJECT
public:
    relKestrine() {
        m_parentAlias = QStringLiteral("vy_udf");
        m_childOrder = QStringLiteral("company_id");
    }

protected:
    void created() override {
        m_relationalExpr = m_parentAlias.trimmed() + QStringLiteral(".company_id");
        qelRelation::created();
    }
};

// A link from the company record to a code, average or description table.
class relFromCompany : public relKestrine {
    Q_OBJECT
protected:
    relFromCompany(const char* parent, const char* child, const char* tag, const char* key)
        : m_tag(QString::fromLatin1(tag)), m_key(QString::fromLatin1(key)) {
        m_parentAlias = QString::fromLatin1(parent);
        m_childAlias = QString::fromLatin1(child);
    }
    void created() override {
        relKestrine::created();
        m_childOrder = m_tag;
        m_relationalExpr = m_key;
    }

private:
    QString m_tag;
    QString m_key;
};

class relVy_bsa : public relKestrine {
    Q_OBJECT
public:
    relVy_bsa() { m_childAlias = QStringLiteral("Vy_bsa"); }
};
class relVy_bsq : public relKestrine {
    Q_OBJECT
public:
    relVy_bsq() { m_childAlias = QStringLiteral("Vy_bsq"); }
};
class relvy_cfa : public relKestrine {
    Q_OBJECT
public:
    relvy_cfa() { m_childAlias = QStringLiteral("Vy_cfa"); }
};
class relVy_cfq : public relKestrine {
    Q_OBJECT
public:
    relVy_cfq() { m_childAlias = QStringLiteral("Vy_cfq"); }
};
class relVy_ci : public relKestrine {
    Q_OBJECT
public:
    relVy_ci() { m_childAlias = QStringLiteral("Vy_ci"); }
};
class relVy_date : public relKestrine {
    Q_OBJECT
public:
    relVy_date() { m_childAlias = QStringLiteral("Vy_date"); }
};
class relVy_ee : public relKestrine {
    Q_OBJECT
public:
    relVy_ee() { m_childAlias = QStringLiteral("Vy_ee"); }
};
class relVy_gr : public relKestrine {
    Q_OBJECT
public:
    relVy_gr() { m_childAlias = QStringLiteral("Vy_gr"); }
};
class relVy_isa : public relKestrine {
    Q_OBJECT
public:
    relVy_isa() { m_childAlias = QStringLiteral("Vy_isa"); }
};
class relVy_isq : public relKestrine {
    Q_OBJECT
public:
    relVy_isq() { m_childAlias = QStringLiteral("Vy_isq"); }
};
class relVy_mlt : public relKestrine {
    Q_OBJECT
public:
    relVy_mlt() { m_childAlias = QStringLiteral("Vy_mlt"); }
};
class relVy_perc : public relKestrine {
    Q_OBJECT
public:
    relVy_perc() { m_childAlias = QStringLiteral("Vy_perc"); }
};
class relVy_psd : public relKestrine {
    Q_OBJECT
public:
    relVy_psd() { m_childAlias = QStringLiteral("Vy_psd"); }
};
class relVy_psda : public relKestrine {
    Q_OBJECT
public:
    relVy_psda() { m_childAlias = QStringLiteral("Vy_psda"); }
};
class relVy_psdc : public relKestrine {
    Q_OBJECT
public:
    relVy_psdc() { m_childAlias = QStringLiteral("Vy_psdc"); }
};
class relVy_psdd : public relKestrine {
    Q_OBJECT
public:
    relVy_psdd() { m_childAlias = QStringLiteral("Vy_psdd"); }
};
class relVy_psdh : public relKestrine {
    Q_OBJECT
public:
    relVy_psdh() { m_childAlias = QStringLiteral("Vy_psdh"); }
};
class relVy_psdl : public relKestrine {
    Q_OBJECT
public:
    relVy_psdl() { m_childAlias = QStringLiteral("Vy_psdl"); }
};
class relVy_psdv : public relKestrine {
    Q_OBJECT
public:
    relVy_psdv() { m_childAlias = QStringLiteral("Vy_psdv"); }
};
class relVy_rat : public relKestrine {
    Q_OBJECT
public:
    relVy_rat() { m_childAlias = QStringLiteral("Vy_rat"); }
};
class relVy_val : public relKestrine {
    Q_OBJECT
public:
    relVy_val() { m_childAlias = QStringLiteral("Vy_val"); }
};
class relDrps : public relFromCompany {
    Q_OBJECT
public:
    relDrps() : relFromCompany("vy_ci", "drps", "ticker", "vy_ci.ticker") {}
};
class relVy_Mgdsc : public relFromCompany {
    Q_OBJECT
public:
    relVy_Mgdsc() : relFromCompany("vy_ci", "vy_mgdsc", "mg_code", "vy_ci.ind_2_dig") {}
};
class relMgdsc_2 : public relFromCompany {
    Q_OBJECT
public:
    relMgdsc_2() : relFromCompany("vy_ci", "Mgdsc_2", "mg_code", "vy_ci.ind_3_dig") {}
};
class relVy_mgavg : public relFromCompany {
    Q_OBJECT
public:
    relVy_mgavg() : relFromCompany("Vy_ci", "Vy_mgavg", "indcode", "vy_ci.ind_2_dig") {}
};
class relVy_mgav2 : public relFromCompany {
    Q_OBJECT
public:
    relVy_mgav2() : relFromCompany("Vy_ci", "Vy_mgav2", "indcode", "vy_ci.ind_3_dig") {}
};
class relVy_dow : public relFromCompany {
    Q_OBJECT
public:
    relVy_dow() : relFromCompany("Vy_ci", "Vy_dow", "dow_code", "vy_ci.dow") {}
};
class relVy_sp : public relFromCompany {
    Q_OBJECT
public:
    relVy_sp() : relFromCompany("Vy_ci", "Vy_sp", "sp_code", "vy_ci.sp") {}
};
class relVy_exchg : public relFromCompany {
    Q_OBJECT
public:
    relVy_exchg() : relFromCompany("Vy_ci", "Vy_exchg", "exchg_code", "vy_ci.exchange") {}
};

KES_REGISTER_CLASS(relKestrine, "dataenvironments");
KES_REGISTER_CLASS(relVy_bsa, "dataenvironments");
KES_REGISTER_CLASS(relVy_bsq, "dataenvironments");
KES_REGISTER_CLASS(relvy_cfa, "dataenvironments");
KES_REGISTER_CLASS(relVy_cfq, "dataenvironments");
KES_REGISTER_CLASS(relVy_ci, "dataenvironments");
KES_REGISTER_CLASS(relVy_date, "dataenvironments");
KES_REGISTER_CLASS(relVy_ee, "dataenvironments");
KES_REGISTER_CLASS(relVy_gr, "dataenvironments");
KES_REGISTER_CLASS(relVy_isa, "dataenvironments");
KES_REGISTER_CLASS(relVy_isq, "dataenvironments");
KES_REGISTER_CLASS(relVy_mlt, "dataenvironments");
KES_REGISTER_CLASS(relVy_perc, "dataenvironments");
KES_REGISTER_CLASS(relVy_psd, "dataenvironments");
KES_REGISTER_CLASS(relVy_psda, "dataenvironments");
KES_REGISTER_CLASS(relVy_psdc, "dataenvironments");
KES_REGISTER_CLASS(relVy_psdd, "dataenvironments");
KES_REGISTER_CLASS(relVy_psdh, "dataenvironments");
KES_REGISTER_CLASS(relVy_psdl, "dataenvironments");
KES_REGISTER_CLASS(relVy_psdv, "dataenvironments");
KES_REGISTER_CLASS(relVy_rat, "dataenvironments");
KES_REGISTER_CLASS(relVy_val, "dataenvironments");
KES_REGISTER_CLASS(relDrps, "dataenvironments");
KES_REGISTER_CLASS(relVy_Mgdsc, "dataenvironments");
KES_REGISTER_CLASS(relMgdsc_2, "dataenvironments");
KES_REGISTER_CLASS(relVy_mgavg, "dataenvironments");
KES_REGISTER_CLASS(relVy_mgav2, "dataenvironments");
KES_REGISTER_CLASS(relVy_dow, "dataenvironments");
KES_REGISTER_CLASS(relVy_sp, "dataenvironments");
KES_REGISTER_CLASS(relVy_exchg, "dataenvironments");

}  // namespace data::catalogue

#include "catalogue_relations.moc"
