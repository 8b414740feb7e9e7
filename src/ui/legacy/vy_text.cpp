#include "ui/legacy/vy_text.h"

#include <QPalette>

#include "engine/bind/compiled_expr.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "framework/error_router.h"
#include "framework/expr_resolver.h"
#include "framework/factory.h"
#include "framework/table_text.h"
#include "framework/workspace_access.h"
#include "ui/formcolor.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/whole_numbers.h"

namespace ui::legacy {

KES_REGISTER_CLASS(vytextbox, "legacy");
KES_REGISTER_CLASS(vytextboxnoedit, "legacy");
KES_REGISTER_CLASS(vytextboxnoeditthin, "legacy");
KES_REGISTER_CLASS(vycalcbox, "legacy");
KES_REGISTER_CLASS(vytextboxfornotebook, "legacy");
KES_REGISTER_CLASS(vyeditbox, "legacy");
KES_REGISTER_CLASS(vyeditablebox, "legacy");

namespace {

// The data session of the grid or form around OBJECT: a grid that names one, else the private
// workspace of a framework form, else the current workspace.
engine::Session& sessionAround(const QObject* object) {
    for (const QObject* up = object; up; up = up->parent()) {
        if (const auto* form = qobject_cast<const ui::qelform*>(up)) {
            return const_cast<ui::qelform*>(form)->workspace();
        }
    }
    return framework::currentWorkspace();
}

}  // namespace

// ---- vytextbox

vytextbox::vytextbox(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { m_value = text; });
    display(m_value);
}

QString vytextbox::displayText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("NA");
    return value.toString();
}

void vytextbox::setValue(const QVariant& value) {
    m_value = value;
    display(value);
}

void vytextbox::display(const QVariant& value) { showValueText(*this, displayText(value), value); }

// ---- vytextboxnoedit

vytextboxnoedit::vytextboxnoedit(QWidget* parent) : vytextbox(parent) {
    setFocusPolicy(Qt::NoFocus);
}

// ---- vycalcbox

vycalcbox::vycalcbox(QWidget* parent) : vytextbox(parent) { setFocusPolicy(Qt::NoFocus); }

void vycalcbox::Refresh() {
    const QString text = m_tag.trimmed();
    if (text.isEmpty()) {
        vytextbox::Refresh();
        return;
    }
    framework::ObjectResolver objects;
    engine::bind::BindOptions options;
    options.outer = &objects;
    engine::Session& session = sessionAround(this);
    // The expression's text and its result are in the code page of the table it reads.
    const engine::Table* table = session.current().tablePtr();
    const int codepage = table ? table->textCodepage() : engine::text::sessionCodepage();
    engine::Result<std::string> source = framework::toTableText(text, codepage, "expression");
    auto compiled = source ? engine::bind::compileFor(session, 0, *source, options)
                           : engine::Result<engine::bind::CompiledExpr>(source.status());
    engine::Value result;
    engine::Status status = compiled ? compiled->evalInto(result) : compiled.status();
    if (!status) {
        (void)framework::raiseError(*this, status.error(), QStringLiteral("Refresh"), text);
        return;
    }
    setValue(framework::fromValue(result, codepage));
}

// ---- vytextboxfornotebook

vytextboxfornotebook::vytextboxfornotebook(QWidget* parent) : vytextbox(parent) {
    setReadOnly(true);
}

void vytextboxfornotebook::display(const QVariant& value) {
    showValueText(*this, displayText(value).trimmed(), value);
}

void vytextboxfornotebook::focusInEvent(QFocusEvent* event) {
    vytextbox::focusInEvent(event);
    QString alias;
    const QObject* grid = nullptr;
    for (const QObject* up = parent(); up && !grid; up = up->parent()) {
        const QVariant source = up->property("RecordSource");
        if (source.isValid()) {
            grid = up;
            alias = source.toString().trimmed();
        }
    }
    if (alias.isEmpty()) return;
    auto area = sessionAround(grid).resolveArea(alias.toStdString());
    if (!area || !(*area)->used()) return;
    auto color = (*area)->table().value(std::string_view("color"));
    if (!color) return;
    const QVariant number = framework::fromValue(color.value());
    if (!number.canConvert<double>() || number.isNull()) return;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, toQColor(clampedInt(number.toDouble())));
    setPalette(palette);
}

// ---- vyeditbox

vyeditbox::vyeditbox(QWidget* parent) : QPlainTextEdit(parent) { setFocusPolicy(Qt::NoFocus); }

}  // namespace ui::legacy
