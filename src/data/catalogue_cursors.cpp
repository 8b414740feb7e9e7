// The table catalogue: one group class per data directory and one cursor class per table of
// the product, created by name as members of the named environments. A group takes its directory
// from oAppType when the cursor is created; the class name is the alias the table opens under.
#include <QObject>

#include "data/cursors.h"
#include "framework/factory.h"
#include "framework/meta_access.h"
#include "statements/routine.h"

namespace data::catalogue {

namespace {

// The value of oAppType's property NAME as a statement of ROUTINE ("" when it fails).
QString appTypeDirectory(errors::Routine& routine, const char* name) {
    const QString path = QStringLiteral("oAppType.") + QLatin1String(name);
    QString value;
    routine.run(__LINE__, path, [&]() -> engine::Status {
        engine::Result<QVariant> v = framework::resolvePath(path);
        if (!v) return v.status();
        value = v->toString();
        return {};
    });
    return value;
}

}  // namespace

// ---- groups
class curKestrineDatadict : public qelCursor {
    Q_OBJECT
public:
protected:
    void defaults(errors::Routine& r) override {
        m_cPath = appTypeDirectory(r, "cDictionaryDataPath");
    }
};
class curKestrineDynamic : public qelCursor {
    Q_OBJECT
public:
    curKestrineDynamic() { m_order = QStringLiteral("company_id"); }

protected:
    void defaults(errors::Routine& r) override {
        m_cPath = appTypeDirectory(r, "cDynamicDataPath");
    }
};
class curKestrineStatic : public qelCursor {
    Q_OBJECT
public:
    curKestrineStatic() { m_order = QStringLiteral("company_id"); }

protected:
    void defaults(errors::Routine& r) override { m_cPath = appTypeDirectory(r, "cStaticDataPath"); }
};
class curKestrineUser : public qelCursor {
    Q_OBJECT
public:
protected:
    void defaults(errors::Routine& r) override { m_cPath = appTypeDirectory(r, "cUserDataPath"); }
};
// ---- tables
class drps : public curKestrineStatic {
    Q_OBJECT
public:
    drps() {
        m_cFile = QStringLiteral("drps");
        m_order = QStringLiteral("ticker");
    }
};
class Vy_bsa : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_bsa() { m_cFile = QStringLiteral("Vy_bsa"); }
};
class Vy_bsq : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_bsq() { m_cFile = QStringLiteral("Vy_bsq"); }
};
class vy_cfa : public curKestrineStatic {
    Q_OBJECT
public:
    vy_cfa() { m_cFile = QStringLiteral("Vy_cfa"); }
};
class Vy_cfq : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_cfq() { m_cFile = QStringLiteral("Vy_cfq"); }
};
class Vy_ci : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_ci() { m_cFile = QStringLiteral("Vy_ci"); }
};
class Vy_date : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_date() { m_cFile = QStringLiteral("Vy_date"); }
};
class Vy_ee : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_ee() { m_cFile = QStringLiteral("Vy_ee"); }
};
class Vy_gr : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_gr() { m_cFile = QStringLiteral("Vy_gr"); }
};
class Vy_isa : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_isa() { m_cFile = QStringLiteral("Vy_isa"); }
};
class Vy_isq : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_isq() { m_cFile = QStringLiteral("Vy_isq"); }
};
class Vy_mlt : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_mlt() { m_cFile = QStringLiteral("Vy_mlt"); }
};
class Vy_perc : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_perc() { m_cFile = QStringLiteral("Vy_perc"); }
};
class Vy_psd : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_psd() { m_cFile = QStringLiteral("Vy_psd"); }
};
class Vy_psda : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_psda() { m_cFile = QStringLiteral("Vy_psda"); }
};
class Vy_psdc : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_psdc() { m_cFile = QStringLiteral("Vy_psdc"); }
};
class Vy_psdd : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_psdd() { m_cFile = QStringLiteral("Vy_psdd"); }
};
class Vy_psdh : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_psdh() { m_cFile = QStringLiteral("Vy_psdh"); }
};
class Vy_psdl : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_psdl() { m_cFile = QStringLiteral("Vy_psdl"); }
};
class Vy_psdv : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_psdv() { m_cFile = QStringLiteral("Vy_psdv"); }
};
class Vy_rat : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_rat() { m_cFile = QStringLiteral("Vy_rat"); }
};
class Vy_udf : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_udf() { m_cFile = QStringLiteral("Vy_udf"); }
};
class Vy_val : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_val() { m_cFile = QStringLiteral("Vy_val"); }
};
class Vy_avg : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_avg() {
        m_cFile = QStringLiteral("Vy_avg");
        m_order = QStringLiteral("field_name");
    }
};
class Vy_mgavg : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_mgavg() {
        m_cFile = QStringLiteral("Vy_mgavg");
        m_order = QStringLiteral("indcode");
    }
};
class Vy_mgav2 : public curKestrineDynamic {
    Q_OBJECT
public:
    Vy_mgav2() {
        m_cFile = QStringLiteral("Vy_mgav2");
        m_order = QStringLiteral("indcode");
    }
};
class Vy_dow : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_dow() {
        m_cFile = QStringLiteral("Vy_dow");
        m_order = QStringLiteral("dow_code");
    }
};
class Vy_sp : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_sp() {
        m_cFile = QStringLiteral("Vy_sp");
        m_order = QStringLiteral("sp_code");
    }
};
class Vy_exchg : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_exchg() {
        m_cFile = QStringLiteral("Vy_exchg");
        m_order = QStringLiteral("exchg_code");
    }
};
class Vy_mgdsc : public curKestrineStatic {
    Q_OBJECT
public:
    Vy_mgdsc() {
        m_cFile = QStringLiteral("Vy_mgdsc");
        m_order = QStringLiteral("mg_code");
    }
};
class filemast : public curKestrineDatadict {
    Q_OBJECT
public:
    filemast() { m_cFile = QStringLiteral("filemast"); }
};
class datadict : public curKestrineDatadict {
    Q_OBJECT
public:
    datadict() { m_cFile = QStringLiteral("datadict"); }
};
class prjct : public curKestrineUser {
    Q_OBJECT
public:
    prjct() { m_cFile = QStringLiteral("prjct"); }
};
class pfcomp : public curKestrineUser {
    Q_OBJECT
public:
    pfcomp() { m_cFile = QStringLiteral("pfcomp"); }
};
class prtflio : public curKestrineUser {
    Q_OBJECT
public:
    prtflio() { m_cFile = QStringLiteral("prtflio"); }
};
class scrndt : public curKestrineUser {
    Q_OBJECT
public:
    scrndt() { m_cFile = QStringLiteral("scrndt"); }
};
class scrnhd : public curKestrineUser {
    Q_OBJECT
public:
    scrnhd() { m_cFile = QStringLiteral("scrnhd"); }
};
class usrpts : public curKestrineUser {
    Q_OBJECT
public:
    usrpts() { m_cFile = QStringLiteral("usrpts"); }
};
class usrptdt : public curKestrineUser {
    Q_OBJECT
public:
    usrptdt() { m_cFile = QStringLiteral("usrptdt"); }
};
class udflds : public curKestrineUser {
    Q_OBJECT
public:
    udflds() { m_cFile = QStringLiteral("udflds"); }
};
// A table of the user group that lies with the static data.
class stdview : public curKestrineUser {
    Q_OBJECT
public:
    stdview() { m_cFile = QStringLiteral("stdview"); }

protected:
    void defaults(errors::Routine& r) override { m_cPath = appTypeDirectory(r, "cStaticDataPath"); }
};
// The set-up table opens in record order although its group orders by company.
class setup : public curKestrineDynamic {
    Q_OBJECT
public:
    setup() {
        m_cFile = QStringLiteral("Setup");
        m_order = QStringLiteral("");
    }
};
KES_REGISTER_CLASS(curKestrineDatadict, "dataenvironments");
KES_REGISTER_CLASS(curKestrineDynamic, "dataenvironments");
KES_REGISTER_CLASS(curKestrineStatic, "dataenvironments");
KES_REGISTER_CLASS(curKestrineUser, "dataenvironments");
KES_REGISTER_CLASS(drps, "dataenvironments");
KES_REGISTER_CLASS(Vy_bsa, "dataenvironments");
KES_REGISTER_CLASS(Vy_bsq, "dataenvironments");
KES_REGISTER_CLASS(vy_cfa, "dataenvironments");
KES_REGISTER_CLASS(Vy_cfq, "dataenvironments");
KES_REGISTER_CLASS(Vy_ci, "dataenvironments");
KES_REGISTER_CLASS(Vy_date, "dataenvironments");
KES_REGISTER_CLASS(Vy_ee, "dataenvironments");
KES_REGISTER_CLASS(Vy_gr, "dataenvironments");
KES_REGISTER_CLASS(Vy_isa, "dataenvironments");
KES_REGISTER_CLASS(Vy_isq, "dataenvironments");
KES_REGISTER_CLASS(Vy_mlt, "dataenvironments");
KES_REGISTER_CLASS(Vy_perc, "dataenvironments");
KES_REGISTER_CLASS(Vy_psd, "dataenvironments");
KES_REGISTER_CLASS(Vy_psda, "dataenvironments");
KES_REGISTER_CLASS(Vy_psdc, "dataenvironments");
KES_REGISTER_CLASS(Vy_psdd, "dataenvironments");
KES_REGISTER_CLASS(Vy_psdh, "dataenvironments");
KES_REGISTER_CLASS(Vy_psdl, "dataenvironments");
KES_REGISTER_CLASS(Vy_psdv, "dataenvironments");
KES_REGISTER_CLASS(Vy_rat, "dataenvironments");
KES_REGISTER_CLASS(Vy_udf, "dataenvironments");
KES_REGISTER_CLASS(Vy_val, "dataenvironments");
KES_REGISTER_CLASS(Vy_avg, "dataenvironments");
KES_REGISTER_CLASS(Vy_mgavg, "dataenvironments");
KES_REGISTER_CLASS(Vy_mgav2, "dataenvironments");
KES_REGISTER_CLASS(Vy_dow, "dataenvironments");
KES_REGISTER_CLASS(Vy_sp, "dataenvironments");
KES_REGISTER_CLASS(Vy_exchg, "dataenvironments");
KES_REGISTER_CLASS(Vy_mgdsc, "dataenvironments");
KES_REGISTER_CLASS(filemast, "dataenvironments");
KES_REGISTER_CLASS(datadict, "dataenvironments");
KES_REGISTER_CLASS(prjct, "dataenvironments");
KES_REGISTER_CLASS(pfcomp, "dataenvironments");
KES_REGISTER_CLASS(prtflio, "dataenvironments");
KES_REGISTER_CLASS(scrndt, "dataenvironments");
KES_REGISTER_CLASS(scrnhd, "dataenvironments");
KES_REGISTER_CLASS(usrpts, "dataenvironments");
KES_REGISTER_CLASS(usrptdt, "dataenvironments");
KES_REGISTER_CLASS(udflds, "dataenvironments");
KES_REGISTER_CLASS(stdview, "dataenvironments");
KES_REGISTER_CLASS(setup, "dataenvironments");

}  // namespace data::catalogue

#include "catalogue_cursors.moc"
