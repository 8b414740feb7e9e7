// What the company finder asks of a notebook: its active companies as rows of key, ticker and
// name. A notebook class implements it beside its QObject; the finder looks for it with
// dynamic_cast, because an array passed by reference cannot travel through a call by name.
#pragma once

#include <QVariantList>

namespace screening {

class NotebookCompanies {
public:
    virtual ~NotebookCompanies() = default;
    // Fills TACOMPANIES with one row {key, ticker, name} per active company; answers the count.
    virtual int GetAllActiveCompaniesName(QVariantList& taCompanies) = 0;
};

}  // namespace screening
