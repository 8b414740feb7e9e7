// The product's catalogue of tables, relations and named environments (class library
// "dataenvironments"). Environments are created by name, for instance by a form whose
// cDataEnvironment names one; their cursors take their directories from oAppType then.
#pragma once

#include <QStringList>

namespace data {

// The named environments, as the catalogue lists them. Referring to it links the catalogue.
const QStringList& namedEnvironments();

}  // namespace data
