#include "ui/controls/vcrbar.h"

#include <QIcon>
#include <optional>

#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "framework/evaluator.h"
#include "framework/factory.h"
#include "framework/workspace_access.h"
#include "statements/routine.h"
#include "ui/buttonselect/selection_base.h"
#include "ui/qelform.h"

namespace ui::controls {

KES_REGISTER_CLASS(qelvcrbar, "controls");
KES_REGISTER_CLASS(qelvcrbutton, "controls");

namespace {

class TopButton : public qelvcrbutton {
public:
    explicit TopButton(QWidget* parent)
        : qelvcrbutton(parent, QStringLiteral("top.bmp"), QStringLiteral("First Record")) {}
    engine::Status GoToRecord(engine::WorkArea& area) override { return area.goTop(); }
};

class PreviousButton : public qelvcrbutton {
public:
    explicit PreviousButton(QWidget* parent)
        : qelvcrbutton(parent, QStringLiteral("prior.bmp"), QStringLiteral("Previous Record")) {}
    engine::Status GoToRecord(engine::WorkArea& area) override {
        if (area.bof()) return {};
        return area.skip(-1);
    }
};

class NextButton : public qelvcrbutton {
public:
    explicit NextButton(QWidget* parent)
        : qelvcrbutton(parent, QStringLiteral("next.bmp"), QStringLiteral("Next Record")) {}
    engine::Status GoToRecord(engine::WorkArea& area) override {
        if (!area.eof()) {
            engine::Status moved = area.skip(1);
            if (!moved) return moved;
        }
        return area.eof() ? area.goBottom() : engine::Status();
    }
};

class BottomButton : public qelvcrbutton {
public:
    explicit BottomButton(QWidget* parent)
        : qelvcrbutton(parent, QStringLiteral("bottom.bmp"), QStringLiteral("Last record")) {}
    engine::Status GoToRecord(engine::WorkArea& area) override { return area.goBottom(); }
};

// Freezes WIDGET's repainting for the scope and puts the former state back.
class Freeze {
public:
    explicit Freeze(QWidget* widget) : m_widget(widget), m_was(widget && widget->updatesEnabled()) {
        if (m_widget) m_widget->setUpdatesEnabled(false);
    }
    ~Freeze() {
        if (m_widget) m_widget->setUpdatesEnabled(m_was);
    }
    Freeze(const Freeze&) = delete;
    Freeze& operator=(const Freeze&) = delete;

private:
    QPointer<QWidget> m_widget;
    bool m_was;
};

}  // namespace

qelvcrbar::qelvcrbar(QWidget* parent) : qelcontainer(parent) {
    const struct {
        qelvcrbutton* button;
        const char* name;
    } buttons[] = {{new TopButton(this), "cmdTop"},
                   {new PreviousButton(this), "cmdPrevious"},
                   {new NextButton(this), "cmdNext"},
                   {new BottomButton(this), "cmdBottom"}};
    int left = 0;
    for (const auto& b : buttons) {
        b.button->setObjectName(QString::fromLatin1(b.name));
        b.button->setGeometry(left, 0, 24, 24);
        left += 24;
    }
    resize(left, 24);
}

qelvcrbutton::qelvcrbutton(QWidget* parent, const QString& picture, const QString& toolTip)
    : qelcommandbutton(parent) {
    // The picture comes first, before the base settings take effect.
    if (!picture.isEmpty()) setIcon(QIcon(QStringLiteral(":/controls/") + picture));
    setText(QString());
    setToolTip(toolTip);
}

qelvcrbar* qelvcrbutton::bar() const { return qobject_cast<qelvcrbar*>(parentWidget()); }

bool qelvcrbutton::BeforeMove() { return bar() ? bar()->BeforeMove() : true; }

void qelvcrbutton::AfterMove() {
    if (bar()) bar()->AfterMove();
}

engine::Status qelvcrbutton::GoToRecord(engine::WorkArea&) { return {}; }

void qelvcrbutton::Click() {
    QWidget* window = selection::owningForm(this);
    Freeze freeze(window);
    auto* form = qobject_cast<qelform*>(window);
    engine::Session& session = form ? form->workspace() : framework::currentWorkspace();
    framework::WorkspaceScope scope(session);
    errors::Routine routine(*this, QStringLiteral("Click"));
    const QString expression = bar() ? bar()->GetValue().toString() : QString();
    std::optional<QString> alias;
    auto evaluateAlias = [&]() -> engine::Status {
        engine::Result<QVariant> value = framework::evaluate(expression);
        if (!value) return value.status();
        alias = value->toString().trimmed();
        return {};
    };
    bool selected = false;
    auto selectAlias = [&]() -> engine::Status {
        engine::Status status = session.select(alias->toStdString());
        selected = status.ok();
        return status;
    };
    // Gone on past a failed statement, there is no table to move in: the other table selected
    // is never moved instead.
    if (!KES_RUN(routine, evaluateAlias()) || !alias) return;
    if (!KES_RUN(routine, selectAlias()) || !selected) return;
    if (!BeforeMove()) return;
    if (!KES_RUN(routine, GoToRecord(session.current()))) return;
    AfterMove();
}

}  // namespace ui::controls
