// The named environments: each the tables and links one kind of window needs, its base
// environment's members first, then its own in the order given.
#include <QObject>

#include "data/catalogue.h"
#include "data/data_environment.h"
#include "framework/factory.h"

namespace data::catalogue {

namespace {

void add(std::vector<MemberDeclaration>& members, std::initializer_list<const char*> classes) {
    for (const char* name : classes) {
        members.push_back({QString::fromLatin1(name), QString::fromLatin1(name), {}});
    }
}

}  // namespace

class envNumeric : public qelDataEnvironment {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        qelDataEnvironment::declareMembers(members);
        add(members, {"Vy_bsa",  "Vy_bsq",  "vy_cfa",  "Vy_cfq",  "Vy_ci",  "Vy_ee",   "Vy_gr",
                      "Vy_isa",  "Vy_isq",  "Vy_mlt",  "Vy_perc", "Vy_psd", "Vy_psda", "Vy_psdc",
                      "Vy_psdh", "Vy_psdl", "Vy_psdv", "Vy_rat",  "Vy_udf", "Vy_val"});
        add(members,
            {"relVy_bsa", "relVy_bsq", "relvy_cfa", "relVy_cfq", "relVy_ci", "relVy_ee", "relVy_gr",
             "relVy_isa", "relVy_isq", "relVy_mlt", "relVy_perc", "relVy_psd", "relVy_psda",
             "relVy_psdc", "relVy_psdh", "relVy_psdl", "relVy_psdv", "relVy_rat", "relVy_val"});
    }
};
class envCalculateCustom : public envNumeric {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        envNumeric::declareMembers(members);
        add(members, {"datadict", "filemast", "udflds"});
    }
};
class envFullDataSet : public envNumeric {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        envNumeric::declareMembers(members);
        add(members, {"drps", "Vy_avg", "Vy_date", "Vy_mgavg", "Vy_mgav2", "Vy_psdd"});
        add(members, {"relDrps", "relVy_date", "relVy_mgavg", "relVy_mgav2", "relVy_psdd"});
    }
};
class envFullDisplaySet : public envFullDataSet {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        envFullDataSet::declareMembers(members);
        add(members, {"setup", "Vy_dow", "Vy_sp", "Vy_exchg", "Vy_mgdsc"});
        // Vy_mgdsc a second time, for the other industry code.
        members.push_back({QStringLiteral("Vy_mgdsc"),
                           QStringLiteral("mgdsc_2"),
                           {{QStringLiteral("Alias"), QStringLiteral("mgdsc_2")}}});
        add(members, {"relVy_dow", "relVy_sp", "relVy_exchg", "relVy_Mgdsc", "relMgdsc_2"});
    }
};
class envIndMeds : public envNumeric {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        envNumeric::declareMembers(members);
        add(members, {"Vy_mgavg", "Vy_mgav2", "Vy_mgdsc"});
    }
};
class envStatSumActive : public envNumeric {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        envNumeric::declareMembers(members);
        add(members, {"datadict", "usrpts", "usrptdt", "stdview"});
    }
};
class envStatSumAll : public qelDataEnvironment {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        qelDataEnvironment::declareMembers(members);
        add(members, {"Vy_avg", "datadict", "filemast"});
    }
};
class envViewReport : public envFullDisplaySet {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        envFullDisplaySet::declareMembers(members);
        add(members, {"datadict", "usrpts", "usrptdt", "stdview"});
    }
};
class envNotebook : public envFullDisplaySet {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        envFullDisplaySet::declareMembers(members);
        add(members, {"datadict", "prjct", "prtflio", "usrpts", "usrptdt", "stdview"});
    }
};
class envFindCompany : public qelDataEnvironment {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        qelDataEnvironment::declareMembers(members);
        add(members, {"Vy_ci"});
    }
};
class envUserDataDialogs : public qelDataEnvironment {
    Q_OBJECT
protected:
    void declareMembers(std::vector<MemberDeclaration>& members) const override {
        qelDataEnvironment::declareMembers(members);
        add(members, {"datadict", "prjct", "usrpts", "usrptdt", "scrnhd", "scrndt", "prtflio",
                      "pfcomp", "udflds"});
    }
};

KES_REGISTER_CLASS(envNumeric, "dataenvironments");
KES_REGISTER_CLASS(envCalculateCustom, "dataenvironments");
KES_REGISTER_CLASS(envFullDataSet, "dataenvironments");
KES_REGISTER_CLASS(envFullDisplaySet, "dataenvironments");
KES_REGISTER_CLASS(envIndMeds, "dataenvironments");
KES_REGISTER_CLASS(envStatSumActive, "dataenvironments");
KES_REGISTER_CLASS(envStatSumAll, "dataenvironments");
KES_REGISTER_CLASS(envViewReport, "dataenvironments");
KES_REGISTER_CLASS(envNotebook, "dataenvironments");
KES_REGISTER_CLASS(envFindCompany, "dataenvironments");
KES_REGISTER_CLASS(envUserDataDialogs, "dataenvironments");

}  // namespace data::catalogue

namespace data {

const QStringList& namedEnvironments() {
    static const QStringList names{"envNumeric",        "envCalculateCustom", "envFullDataSet",
                                   "envFullDisplaySet", "envIndMeds",         "envStatSumActive",
                                   "envStatSumAll",     "envViewReport",      "envNotebook",
                                   "envFindCompany",    "envUserDataDialogs"};
    return names;
}

}  // namespace data

#include "named_environments.moc"
