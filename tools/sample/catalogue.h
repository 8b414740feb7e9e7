// The tables of a sample product installation: their directory, dictionary entries, fields,
// indexes and relations. The data dictionary of the installation is written from this, and
// describes itself here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sample {

// The four data directories of the hard-disk layout.
enum class Group : std::uint8_t { Static, Dynamic, User, Dictionary };

const char* directoryOf(Group group);       // "static", "dbfs", "user", "datadict"
const char* runDirOf(Group group);          // "~oAppType.cStaticDataPath" ...
const char* developmentDirOf(Group group);  // "data files\static" ...

struct IndexDef {
    std::string indfile;  // empty: the table's structural index (the table name)
    std::string tag;      // empty: a single-index file named indfile
    std::string expression;
    std::string forexpr;
    bool descend = false;
    bool unique = false;
    std::string collate;  // empty: MACHINE
};

struct FieldDef {
    std::string name;
    std::string type;  // "C(6)", "N(12,1)", "D", "M", "C(10) NULL"
    std::string description;
};

struct TableDef {
    std::string file;  // upper case, without extension
    std::string descrip;
    std::string alias;  // empty: the table name
    Group group = Group::Static;
    bool system = false;
    int openOrder = 50;
    bool vyCom = false;  // a company table of the screening field list
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;

    std::string fieldList() const;  // "COMPANY_ID C(6), TICKER C(6), ..."
    std::string directory() const { return directoryOf(group); }
};

struct RelationDef {
    std::string file1, index1, tag1, file2, index2, tag2, expression;
    int type = 0;
};

struct AliasDef {
    std::string alias, file;
};

// A custom field definition of UDFLDS.
struct CustomFieldDef {
    std::string udfno;  // "UDEF01"
    std::string name;
    std::string formula;  // may be blank or longer than 255 characters
};

struct Catalogue {
    std::vector<TableDef> tables;
    std::vector<RelationDef> relations;
    std::vector<AliasDef> aliases;
    std::vector<CustomFieldDef> customFields;

    const TableDef* find(const std::string& file) const;  // by upper-case name
};

// The product's catalogue: every table the programs know, the dictionary tables (system) and
// SETUP, with the custom field definitions of the sample user.
const Catalogue& productCatalogue();

}  // namespace sample
