// The record navigation bar qelvcrbar: four picture buttons (first, previous, next, last record)
// that move in the table whose alias the bar's Value (an expression text) names, in the
// window's own workspace. BeforeMove answering false cancels a move; AfterMove follows one.
#pragma once

#include "engine/base/error.h"
#include "ui/buttons.h"
#include "ui/containers.h"

namespace engine {
class WorkArea;
}

namespace ui::controls {

class qelvcrbar : public qelcontainer {
    Q_OBJECT

public:
    explicit qelvcrbar(QWidget* parent = nullptr);
    Q_INVOKABLE virtual bool BeforeMove() { return true; }
    Q_INVOKABLE virtual void AfterMove() {}
};

class qelvcrbutton : public qelcommandbutton {
    Q_OBJECT

public:
    // PICTURE: the resource name of its picture ("top.bmp").
    qelvcrbutton(QWidget* parent, const QString& picture, const QString& toolTip);
    explicit qelvcrbutton(QWidget* parent = nullptr) : qelvcrbutton(parent, {}, {}) {}

    // Freezes the window, selects the bar's table, and moves when the bar's BeforeMove allows.
    void Click() override;
    Q_INVOKABLE bool BeforeMove();
    Q_INVOKABLE void AfterMove();
    // The move itself, in the selected work area. Nothing here.
    virtual engine::Status GoToRecord(engine::WorkArea& area);

protected:
    qelvcrbar* bar() const;
};

}  // namespace ui::controls
