// findcompany: the record finder over the companies of the current notebook, by ticker or name.
// Its search list RecordList (primarykey C 8, ticker C 6, name C 30, tags primarykey, ticker and
// name on the upper-cased name) is built each time it opens, from the notebook's
// GetAllActiveCompaniesName; without a notebook or companies the finder is not created.
#pragma once

#include "ui/controls/finder.h"

namespace screening {

class findcompany : public ui::controls::qelfindrecord {
    Q_OBJECT

public:
    explicit findcompany(QWidget* parent = nullptr);
    int GetRecordList(QVariantList& taColumns) override;
};

}  // namespace screening
