// vygrid: the legacy grid. Its headers take the scheme colours of pair 2 once, when it
// initialises; a refresh refreshes every column and reads the rows again, and leaves the headers'
// colours as they are. It shows the work areas of the current workspace unless it sits on a
// framework form, whose private workspace it then uses.
//
// A column may show its current cell in a control of a class of its own (setColumnControl): the
// control opens on the current cell, holding the cell's value, and takes the focus, so that a
// vytextboxfornotebook there takes the colour of the record under it.
#pragma once

#include "ui/grid.h"

namespace ui::legacy {

class vygrid : public ui::qelgrid {
    Q_OBJECT

public:
    explicit vygrid(QWidget* parent = nullptr);
    // Loads the procedure module WindowsColors, binds the record source and colours the headers.
    bool Init(const QVariantList& args) override;
    // Every column's header, first to last, gets WindowsForeColor(1, 2) on
    // WindowsBackColor(1, 2), computed once.
    Q_INVOKABLE void ColorHeader();
    // Refreshes every column and reads the rows again; the headers are not coloured again.
    Q_INVOKABLE void Refresh();

    // Column NUMBER (1-based) shows its current cell in a control of CLASSSPEC ("" : the grid's
    // own editor).
    void setColumnControl(int number, const QString& classSpec);
    QString columnControl(int number) const;
    // The control open on the current cell, or null.
    QWidget* currentControl() const;

private:
    void useWorkspace();
    void openControl(const QModelIndex& current);

    QPersistentModelIndex m_controlCell;
};

}  // namespace ui::legacy
