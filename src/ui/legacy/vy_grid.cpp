#include "ui/legacy/vy_grid.h"

#include "framework/factory.h"
#include "framework/utility/workspace_access.h"
#include "ui/formcolor.h"
#include "ui/legacy/windows_colors.h"
#include "ui/qelform.h"
#include "ui/record_model.h"

namespace ui::legacy {

KES_REGISTER_CLASS(vygrid, "legacy");

vygrid::vygrid(QWidget* parent) : qelgrid(parent) {}

void vygrid::useWorkspace() {
    for (QObject* up = parent(); up; up = up->parent()) {
        if (qobject_cast<ui::qelform*>(up)) return;
    }
    setSession(&framework::utility::currentWorkspace());
}

bool vygrid::Init(const QVariantList& args) {
    loadWindowsColors();
    useWorkspace();
    qelgrid::Init(args);
    ColorHeader();
    return true;
}

void vygrid::ColorHeader() {
    const QColor fore = toQColor(WindowsForeColor(1, 2));
    const QColor back = toQColor(WindowsBackColor(1, 2));
    for (int i = 1; i <= columnCount(); ++i) column(i)->header()->setColors(fore, back);
}

void vygrid::Refresh() {
    for (int i = 1; i <= columnCount(); ++i) column(i)->Refresh();
    RecordGridModel* model = recordModel();
    if (!model->bound()) {
        if (!recordSource().isEmpty()) setRecordSource(recordSource());
    } else {
        model->reload();
        const int row = model->pointerRow();
        if (row >= 0) setCurrentIndex(model->index(row, std::max(0, currentIndex().column())));
    }
    viewport()->update();
}

}  // namespace ui::legacy
