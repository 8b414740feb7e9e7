#include "sample/catalogue.h"

#include <utility>

namespace sample {

namespace {

const char* kId = "COMPANY_ID";

IndexDef tag(std::string name, std::string expression) {
    IndexDef d;
    d.tag = std::move(name);
    d.expression = std::move(expression);
    return d;
}

IndexDef byCompany() { return tag("COMPANY_ID", "COMPANY_ID"); }

FieldDef field(std::string name, std::string type, std::string description) {
    return FieldDef{std::move(name), std::move(type), std::move(description)};
}

FieldDef companyId() { return field(kId, "C(6)", "Company identifier"); }

// A company table: the key, then MEASURES over PERIODS ("Y" 1..5 annual, "Q" 1..4 quarterly).
TableDef companyTable(std::string file, std::string descrip, Group group, int order,
                      const std::vector<std::pair<std::string, std::string>>& measures,
                      char period = 0, int periods = 0) {
    TableDef t;
    t.file = std::move(file);
    t.descrip = std::move(descrip);
    t.group = group;
    t.openOrder = order;
    t.vyCom = true;
    t.fields.push_back(companyId());
    for (const auto& [name, desc] : measures) {
        if (period == 0) {
            t.fields.push_back(field(name, "N(12,2)", desc));
            continue;
        }
        for (int p = 1; p <= periods; ++p) {
            std::string suffix = std::string("_") + period + std::to_string(p);
            std::string when = period == 'Y' ? " (year " : " (quarter ";
            t.fields.push_back(
                field(name + suffix, "N(14,2)", desc + when + std::to_string(p) + " back)"));
        }
    }
    t.indexes.push_back(byCompany());
    return t;
}

TableDef codeTable(std::string file, std::string descrip, std::string key, int width, int order) {
    TableDef t;
    t.file = std::move(file);
    t.descrip = std::move(descrip);
    t.group = Group::Static;
    t.openOrder = order;
    t.fields = {field(key, "C(" + std::to_string(width) + ")", "Code"),
                field("DESCRIP", "C(40)", "Description of the code")};
    t.indexes = {tag(key, key), tag("DESCRIP", "UPPER(DESCRIP)")};
    return t;
}

TableDef plain(std::string file, std::string descrip, Group group, int order,
               std::vector<FieldDef> fields, std::vector<IndexDef> indexes) {
    TableDef t;
    t.file = std::move(file);
    t.descrip = std::move(descrip);
    t.group = group;
    t.openOrder = order;
    t.fields = std::move(fields);
    t.indexes = std::move(indexes);
    return t;
}

void addDictionary(Catalogue& c) {
    auto dict = [&](std::string file, std::string descrip, std::vector<FieldDef> fields,
                    std::vector<IndexDef> indexes) {
        TableDef t = plain(std::move(file), std::move(descrip), Group::Dictionary, 1,
                           std::move(fields), std::move(indexes));
        t.system = true;
        c.tables.push_back(std::move(t));
    };
    dict("FILEMAST", "Data dictionary: tables",
         {field("FILE", "C(10)", "Table name"), field("DESCRIP", "C(40)", "Table description"),
          field("ALIAS", "C(10)", "Alias when opened"),
          field("RUN_DIR", "C(40)", "Directory at run time"),
          field("DIRECTORY", "C(40)", "Directory in the development tree"),
          field("SYSTEM", "L", "System table"), field("OPEN_ORDER", "N(2)", "Opening order"),
          field("VY_COM", "L", "Company table of the field list")},
         {tag("FILE", "FILE"), tag("ALIAS", "ALIAS"), tag("DESCRIP", "UPPER(DESCRIP)"),
          tag("OPENORDER", "STR(OPEN_ORDER,2)+DESCRIP")});
    dict("ALSMAST", "Data dictionary: further aliases",
         {field("ALIAS", "C(10)", "Alias"), field("FILE", "C(10)", "Table name")},
         {tag("ALIAS", "ALIAS")});
    dict("INDXMAST", "Data dictionary: indexes",
         {field("FILE", "C(10)", "Table name"), field("INDFILE", "C(10)", "Index file name"),
          field("TAG", "C(10)", "Tag name"), field("EXPRESSION", "C(120)", "Key expression"),
          field("FOREXPR", "C(80)", "Filter expression"), field("DESCEND", "L", "Descending"),
          field("UNIQUE", "L", "Unique"), field("COLLATE", "C(10)", "Collating sequence")},
         {tag("FILE", "FILE")});
    dict("RELATION", "Data dictionary: relations",
         {field("FILE1", "C(10)", "First table"), field("INDEX1", "C(10)", "First index file"),
          field("TAG1", "C(10)", "First tag"), field("FILE2", "C(10)", "Second table"),
          field("INDEX2", "C(10)", "Second index file"), field("TAG2", "C(10)", "Second tag"),
          field("EXPRESSION", "C(80)", "Relational expression"),
          field("TYPE", "N(1)", "Relation type")},
         {tag("FILE1", "FILE1"), tag("FILE2", "FILE2")});
    dict("DATADICT", "Data dictionary: fields",
         {field("FILE", "C(10)", "Table name"), field("FIELD_NAME", "C(10)", "Field name"),
          field("FIELD_TYPE", "C(1)", "Field type"), field("VY_TYPE", "C(10)", "Kind shown"),
          field("FIELD_DESC", "C(60)", "Field description")},
         {tag("FIELD", "FILE+FIELD_NAME")});
}

void addStatic(Catalogue& c) {
    TableDef ci = plain(
        "VY_CI", "Company information", Group::Static, 3,
        {companyId(), field("TICKER", "C(6)", "Ticker symbol"),
         field("COMPANY", "C(30)", "Company name"),
         field("IND_2_DIG", "C(2)", "Industry sector code"),
         field("IND_3_DIG", "C(3)", "Industry group code"),
         field("DOW", "C(2)", "Dow index membership"), field("SP", "C(2)", "S&P index membership"),
         field("EXCHANGE", "C(2)", "Exchange"), field("STATE", "C(2)", "State")},
        {byCompany(), tag("TICKER", "TICKER"), tag("COMPANY", "UPPER(COMPANY)"),
         tag("IND_2_DIG", "IND_2_DIG+COMPANY_ID"), tag("IND_3_DIG", "IND_3_DIG+COMPANY_ID")});
    IndexDef sp = tag("SPMEMBER", "TICKER");
    sp.forexpr = "!EMPTY(SP)";
    IndexDef sectors = tag("SECTORS", "IND_2_DIG");
    sectors.unique = true;
    ci.indexes.push_back(sp);
    ci.indexes.push_back(sectors);
    ci.vyCom = true;
    c.tables.push_back(ci);

    c.tables.push_back(plain(
        "DRPS", "Dividend reinvestment plans", Group::Static, 4,
        {field("TICKER", "C(6)", "Ticker symbol"), field("DRP", "L", "Offers a reinvestment plan"),
         field("PLAN_TYPE", "C(10)", "Kind of plan")},
        {tag("TICKER", "TICKER")}));
    c.tables.push_back(companyTable("VY_BSA", "Balance sheet - annual", Group::Static, 5,
                                    {{"TASSETS", "Total assets"},
                                     {"TLIAB", "Total liabilities"},
                                     {"EQUITY", "Shareholder equity"}},
                                    'Y', 5));
    c.tables.push_back(companyTable("VY_BSQ", "Balance sheet - quarterly", Group::Static, 5,
                                    {{"TASSETS", "Total assets"},
                                     {"TLIAB", "Total liabilities"},
                                     {"EQUITY", "Shareholder equity"}},
                                    'Q', 4));
    c.tables.push_back(companyTable("VY_CFA", "Cash flow - annual", Group::Static, 5,
                                    {{"CASHFL", "Cash flow"}, {"CAPEX", "Capital spending"}}, 'Y',
                                    5));
    c.tables.push_back(companyTable("VY_CFQ", "Cash flow - quarterly", Group::Static, 5,
                                    {{"CASHFL", "Cash flow"}, {"CAPEX", "Capital spending"}}, 'Q',
                                    4));
    c.tables.push_back(companyTable(
        "VY_ISA", "Income statement - annual", Group::Static, 5,
        {{"SALES", "Sales"}, {"NETINC", "Net income"}, {"EPS", "Earnings per share"}}, 'Y', 5));
    c.tables.push_back(companyTable(
        "VY_ISQ", "Income statement - quarterly", Group::Static, 5,
        {{"SALES", "Sales"}, {"NETINC", "Net income"}, {"EPS", "Earnings per share"}}, 'Q', 4));
    c.tables.push_back(companyTable("VY_EE", "Earnings estimates", Group::Static, 6,
                                    {{"EPS_EST1", "Estimated earnings, this year"},
                                     {"EPS_EST2", "Estimated earnings, next year"},
                                     {"NUM_EST", "Number of estimates"}}));
    c.tables.push_back(codeTable("VY_DOW", "Dow index codes", "DOW_CODE", 2, 10));
    c.tables.push_back(codeTable("VY_SP", "S&P index codes", "SP_CODE", 2, 10));
    c.tables.push_back(codeTable("VY_EXCHG", "Exchange codes", "EXCHG_CODE", 2, 10));
    c.tables.push_back(codeTable("VY_MGDSC", "Industry descriptions", "MG_CODE", 3, 10));
    TableDef stdview =
        plain("STDVIEW", "Standard views", Group::Static, 20,
              {field("VIEWNO", "C(6)", "View number"), field("NAME", "C(30)", "View name"),
               field("FIELDS", "C(200)", "Fields shown")},
              {tag("VIEWNO", "VIEWNO")});
    c.tables.push_back(stdview);
}

void addDynamic(Catalogue& c) {
    c.tables.push_back(plain("SETUP", "Setup", Group::Dynamic, 2,
                             {field("MONTHDATE", "D", "Date of the monthly data"),
                              field("WEEKDATE", "D", "Date of the weekly data")},
                             {tag("MONTHDATE", "DTOS(MONTHDATE)")}));
    TableDef date = plain("VY_DATE", "Data dates", Group::Dynamic, 7,
                          {companyId(), field("LASTQTR", "D", "End of the last quarter"),
                           field("FYEND", "C(2)", "Month the fiscal year ends")},
                          {byCompany()});
    date.vyCom = true;
    c.tables.push_back(date);
    c.tables.push_back(companyTable(
        "VY_GR", "Growth rates", Group::Dynamic, 7,
        {{"SALES_GR5", "Sales growth, 5 years"}, {"EPS_GR5", "Earnings growth, 5 years"}}));
    c.tables.push_back(companyTable(
        "VY_MLT", "Multiples", Group::Dynamic, 7,
        {{"PE", "Price to earnings"}, {"PB", "Price to book"}, {"PS", "Price to sales"}}));
    c.tables.push_back(companyTable(
        "VY_PERC", "Percent ranks", Group::Dynamic, 7,
        {{"PE_RANK", "Rank of price to earnings"}, {"PB_RANK", "Rank of price to book"}}));
    TableDef psd = companyTable("VY_PSD", "Price and share data", Group::Dynamic, 7,
                                {{"PRICE", "Last price"},
                                 {"HIGH52", "52 week high"},
                                 {"LOW52", "52 week low"},
                                 {"VOLUME", "Average volume"}});
    IndexDef byPrice;
    byPrice.indfile = "PSDPRICE";  // a single-index file of its own
    byPrice.expression = "STR(PRICE,12,2)+COMPANY_ID";
    psd.indexes.push_back(byPrice);
    c.tables.push_back(psd);
    const std::pair<const char*, const char*> series[] = {
        {"VY_PSDA", "Price history - annual"}, {"VY_PSDC", "Price history - changes"},
        {"VY_PSDD", "Price history - daily"},  {"VY_PSDH", "Price history - highs"},
        {"VY_PSDL", "Price history - lows"},   {"VY_PSDV", "Price history - volume"},
    };
    for (const auto& [file, descrip] : series) {
        c.tables.push_back(
            companyTable(file, descrip, Group::Dynamic, 8, {{"P", "Price"}}, 'Q', 4));
    }
    c.tables.push_back(companyTable("VY_RAT", "Ratios", Group::Dynamic, 7,
                                    {{"ROE", "Return on equity"},
                                     {"ROA", "Return on assets"},
                                     {"CURRATIO", "Current ratio"},
                                     {"DEBTEQ", "Debt to equity"}}));
    TableDef val = companyTable("VY_VAL", "Valuation", Group::Dynamic, 7,
                                {{"MKTCAP", "Market capitalisation"}, {"EV", "Enterprise value"}});
    IndexDef bySize = tag("MKTCAP", "MKTCAP");
    bySize.descend = true;
    val.indexes.push_back(bySize);
    c.tables.push_back(val);

    TableDef udf =
        plain("VY_UDF", "Custom field values", Group::Dynamic, 9, {companyId()}, {byCompany()});
    udf.vyCom = true;
    for (const CustomFieldDef& def : c.customFields) {
        udf.fields.push_back(field(def.udfno, "C(10) NULL", def.name));
    }
    c.tables.push_back(udf);

    TableDef avg = plain("VY_AVG", "Field averages", Group::Dynamic, 11,
                         {field("FIELD_NAME", "C(10)", "Field name"),
                          field("AVERAGE", "N(14,2)", "Average of all companies"),
                          field("MEDIAN", "N(14,2)", "Median of all companies")},
                         {tag("FIELD_NAME", "FIELD_NAME")});
    IndexDef other = tag("AVERAGE", "AVERAGE");
    other.indfile = "AVGALT";  // a tag of a compound file other than the structural one
    avg.indexes.push_back(other);
    c.tables.push_back(avg);
    struct Medians {
        const char* file;
        const char* descrip;
        int width;
    };
    for (const Medians& m : {Medians{"VY_MGAVG", "Sector medians", 2},
                             Medians{"VY_MGAV2", "Industry group medians", 3}}) {
        c.tables.push_back(plain(m.file, m.descrip, Group::Dynamic, 11,
                                 {field("INDCODE", "C(" + std::to_string(m.width) + ")", "Code"),
                                  field("PE", "N(10,2)", "Median price to earnings"),
                                  field("PB", "N(10,2)", "Median price to book")},
                                 {tag("INDCODE", "INDCODE")}));
    }
}

void addUser(Catalogue& c) {
    c.tables.push_back(plain(
        "PRTFLIO", "Portfolios", Group::User, 12,
        {field("PFID", "C(6)", "Portfolio key"), field("PORTFOLIO", "C(30)", "Portfolio name"),
         field("CREATED", "D", "Date created"), field("NOTES", "M", "Notes")},
        {tag("PFID", "PFID"), tag("PORTFOLIO", "UPPER(PORTFOLIO)")}));
    TableDef pfcomp =
        plain("PFCOMP", "Portfolio companies", Group::User, 13,
              {field("PFID", "C(6)", "Portfolio key"), field("TICKER", "C(6)", "Ticker symbol"),
               companyId(), field("SHARES", "N(10)", "Shares held")},
              {tag("PFID", "PFID+TICKER"), byCompany()});
    // Names a field of PRTFLIO, so it is built with PRTFLIO related. It lives in a compound
    // file of its own: as a structural tag every change of PFCOMP would need PRTFLIO related,
    // and a check of PFCOMP on its own could not verify it.
    IndexDef byName = tag("PFNAME", "UPPER(PRTFLIO.PORTFOLIO)+TICKER");
    byName.indfile = "PFNAMES";
    pfcomp.indexes.push_back(byName);
    c.tables.push_back(pfcomp);
    c.tables.push_back(plain("PRJCT", "Projects", Group::User, 13,
                             {field("PRJID", "C(6)", "Project key"),
                              field("NAME", "C(30)", "Project name"), field("NOTES", "M", "Notes")},
                             {tag("PRJID", "PRJID")}));
    c.tables.push_back(plain(
        "SCRNHD", "Screens", Group::User, 13,
        {field("SCRNID", "C(6)", "Screen key"), field("NAME", "C(30)", "Screen name"),
         field("DESCRIP", "M", "Description"), field("SCRNNAME", "C(30)", "Screen name as listed"),
         field("INCOMPLETE", "L", "Screen not finished")},
        {tag("SCRNID", "SCRNID"), tag("NAME", "UPPER(NAME)")}));
    c.tables.push_back(plain(
        "SCRNDT", "Screen criteria", Group::User, 13,
        {field("SCRNID", "C(6)", "Screen key"), field("LINENO", "N(3)", "Line number"),
         field("FIELD_NAME", "C(10)", "Field compared"), field("OPERATOR", "C(2)", "Comparison"),
         field("VALUE", "C(20)", "Value compared with")},
        {tag("SCRNID", "SCRNID+STR(LINENO,3)")}));
    c.tables.push_back(
        plain("USRPTS", "User views", Group::User, 14,
              {field("VIEWNO", "C(6)", "View number"), field("NAME", "C(30)", "View name"),
               field("RPTID", "N(6)", "View key")},
              {tag("VIEWNO", "VIEWNO"), tag("RPTID", "RPTID")}));
    c.tables.push_back(
        plain("USRPTDT", "User view columns", Group::User, 14,
              {field("VIEWNO", "C(6)", "View number"), field("COLNO", "N(3)", "Column number"),
               field("FIELD_NAME", "C(10)", "Field shown"), field("WIDTH", "N(3)", "Column width")},
              {tag("VIEWNO", "VIEWNO+STR(COLNO,3)")}));
    c.tables.push_back(
        plain("UDFLDS", "Custom fields", Group::User, 14,
              {field("UDFNO", "C(6)", "Custom field number"),
               field("NAME", "C(30)", "Custom field name"), field("EXPFORM", "M", "Formula")},
              {tag("UDFNO", "UDFNO")}));
}

void addCustomFields(Catalogue& c) {
    std::string longFormula =
        "IIF(IsFieldNull(VY_ISA.SALES_Y1) = 0 OR IsFieldNull(VY_ISA.SALES_Y5) = 0, .NULL., "
        "IIF(VY_ISA.SALES_Y5 <= 0, .NULL., STR((GrowthRate(VY_ISA.SALES_Y1, VY_ISA.SALES_Y5, 4) "
        "+ GrowthRate(VY_ISA.NETINC_Y1, VY_ISA.NETINC_Y5, 4) + GrowthRate(VY_BSA.EQUITY_Y1, "
        "VY_BSA.EQUITY_Y5, 4) + GrowthRate(VY_CFA.CASHFL_Y1, VY_CFA.CASHFL_Y5, 4)) / 4 + "
        "VAL(VY_UDF.UDEF01) * 0, 6, 1)))";
    c.customFields = {
        {"UDEF01", "Sales growth, 4 years", "Growth(VY_ISA.SALES_Y1, VY_ISA.SALES_Y5, 4)"},
        {"UDEF02", "EPS growth, 2 years", "Growth(VY_ISA.EPS_Y1, VY_ISA.EPS_Y3, 2)"},
        {"UDEF03", "Average sales and EPS growth",
         "STR((VAL(VY_UDF.UDEF01) + VAL(VY_UDF.UDEF02)) / 2, 6, 1)"},
        {"UDEF04", "Blended growth", longFormula},
        {"UDEF05", "Reserved (no formula)", ""},
        {"UDEF06", "Asset growth, 4 years", "Growth(VY_BSA.TASSETS_Y1, VY_BSA.TASSETS_Y5, 4)"},
        {"UDEF07", "Growth spread", "STR(VAL(VY_UDF.UDEF03) - VAL(VY_UDF.UDEF06), 6, 1)"},
        {"UDEF08", "Income and cash flow to assets",
         "STR((VY_ISA.NETINC_Y1 + VY_CFA.CASHFL_Y1) / VY_BSA.TASSETS_Y1 * 100, 8, 2)"},
        {"UDEF09", "Estimated EPS uplift",
         "IIF(NVL(VY_EE.NUM_EST, 0) > 0, STR(NVL(VY_EE.EPS_EST1, 0) / VY_ISA.EPS_Y1 * 100 - 100, "
         "8, 1), .NULL.)"},
        {"UDEF10", "Traded value", "STR(VY_PSD.PRICE * VY_PSD.VOLUME, 10, 0)"},
        {"UDEF11", "Uplift over returns", "STR(VAL(VY_UDF.UDEF09) - VAL(VY_UDF.UDEF08), 8, 2)"},
    };
}

}  // namespace

const char* directoryOf(Group group) {
    switch (group) {
        case Group::Static:
            return "static";
        case Group::Dynamic:
            return "dbfs";
        case Group::User:
            return "user";
        case Group::Dictionary:
            return "datadict";
    }
    return "";
}

const char* runDirOf(Group group) {
    switch (group) {
        case Group::Static:
            return "~oAppType.cStaticDataPath";
        case Group::Dynamic:
            return "~oAppType.cDynamicDataPath";
        case Group::User:
            return "~oAppType.cUserDataPath";
        case Group::Dictionary:
            return "~oAppType.cDictionaryDataPath";
    }
    return "";
}

const char* developmentDirOf(Group group) {
    switch (group) {
        case Group::Static:
            return "data files\\static";
        case Group::Dynamic:
            return "data files\\dynamic";
        case Group::User:
            return "data files\\user";
        case Group::Dictionary:
            return "data files\\dictionary";
    }
    return "";
}

std::string TableDef::fieldList() const {
    std::string out;
    for (const FieldDef& f : fields) {
        if (!out.empty()) out += ", ";
        out += f.name + " " + f.type;
    }
    return out;
}

const TableDef* Catalogue::find(const std::string& file) const {
    for (const TableDef& t : tables) {
        if (t.file == file) return &t;
    }
    return nullptr;
}

const Catalogue& productCatalogue() {
    static const Catalogue catalogue = [] {
        Catalogue c;
        addCustomFields(c);
        addDictionary(c);
        addStatic(c);
        addDynamic(c);
        addUser(c);
        c.relations = {
            // Entered from PFCOMP: PRTFLIO ordered by PFID, looked up with PFCOMP's pfid.
            {"PFCOMP", "PFCOMP", "PFID", "PRTFLIO", "PRTFLIO", "PFID", "PFID", 0},
            {"VY_UDF", "VY_UDF", "COMPANY_ID", "VY_CI", "VY_CI", "COMPANY_ID", "COMPANY_ID", 0},
            {"VY_CI", "VY_CI", "TICKER", "DRPS", "DRPS", "TICKER", "TICKER", 1},
        };
        c.aliases = {{"MGDSC_2", "VY_MGDSC"}};
        return c;
    }();
    return catalogue;
}

}  // namespace sample
