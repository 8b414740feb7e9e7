#include "screening/calculate_custom_fields.h"

#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>

#include "engine/bind/compiled_expr.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "errors/error_manager.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/procedures.h"
#include "framework/run_status.h"
#include "framework/table_text.h"
#include "framework/workspace_access.h"
#include "platform/message_service.h"
#include "screening/custom_field_order.h"
#include "screening/growth.h"
#include "statements/routine.h"
#include "ui/controls/progress.h"
#include "ui/simple_controls.h"

namespace screening {

KES_REGISTER_CLASS(CalculateCustomFields, "KestrineBaseClass");

namespace {

using engine::Value;
using engine::WorkArea;

const char* const kNoFormulas = "No custom fields are currenly defined.";
const char* const kCyclic =
    "There was an error preparing order of calculation - perhaps a cyclic relation.\r"
    "Custom fields not calculated";

std::string trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Moves VALUE into TARGET and answers its status: a statement whose result cannot be copied.
template <typename T>
engine::Status assign(engine::Result<T>& target, engine::Result<T>&& value) {
    target = std::move(value);
    return target.ok() ? engine::Status() : target.status();
}

std::string textField(const engine::Table& t, int index) {
    if (index < 0) return {};
    auto v = t.value(index);
    return v.ok() && !v->null ? v->text : std::string();
}

// Restores a work area's controlling tag (and record) when a routine of this window changed it.
class OrderGuard {
public:
    explicit OrderGuard(WorkArea& area)
        : m_area(area), m_tag(engine::index::orderName(area)), m_recno(area.recno()) {}
    ~OrderGuard() {
        (void)engine::index::setOrder(m_area, m_tag);
        if (m_recno >= 1 && m_recno <= m_area.table().recordCount()) (void)m_area.go(m_recno);
    }
    OrderGuard(const OrderGuard&) = delete;
    OrderGuard& operator=(const OrderGuard&) = delete;

private:
    WorkArea& m_area;
    std::string m_tag;
    std::uint32_t m_recno;
};

// Mouse and keyboard events by which a user moves, resizes, minimises, maximises or closes a
// window frame.
bool isFrameGesture(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
        case QEvent::Close:
            return true;
        default:
            return false;
    }
}

}  // namespace

CalculateCustomFields::CalculateCustomFields(QWidget* parent)
    : qelform(parent),
      m_lblCalculating(new ui::qellabel(this)),
      m_cntField(new ui::controls::qelprogressbar(this)),
      m_cntTotal(new ui::controls::qelprogressbar(this)) {
    m_lAttachDataEnvironment = true;
    m_cDataEnvironment = QStringLiteral("envCalculateCustom");
    m_windowType = kModeless;
    m_showWindow = kInMainWindow;
    m_minButton = false;
    m_maxButton = false;
    setWindowTitle(kCalculateTitle);
    // Fixed on the form itself, so that its frame can never be smaller.
    setFixedSize(400, 110);
    m_lblCalculating->setObjectName(QStringLiteral("lblCalculating"));
    m_lblCalculating->setText(QStringLiteral("Calculating"));
    m_lblCalculating->setGeometry(12, 10, 376, 20);
    m_cntField->setObjectName(QStringLiteral("cntField"));
    m_cntField->setGeometry(12, 40, 376, 20);
    m_cntTotal->setObjectName(QStringLiteral("cntTotal"));
    m_cntTotal->setGeometry(12, 76, 376, 20);
    // The hourglass over the window, the label and the field bar.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_lblCalculating),
                       static_cast<QWidget*>(m_cntField)}) {
        w->setCursor(Qt::WaitCursor);
    }
    registerGrowthFunctions();
}

CalculateCustomFields::~CalculateCustomFields() {
    if (QWidget* frame = frameWidget(); frame != this) frame->removeEventFilter(this);
}

QObject* CalculateCustomFields::labelObject() const { return m_lblCalculating; }
QObject* CalculateCustomFields::fieldBarObject() const { return m_cntField; }
QObject* CalculateCustomFields::totalBarObject() const { return m_cntTotal; }

bool CalculateCustomFields::Init(const QVariantList& args) {
    if (!qelform::Init(args)) return false;
    workspace().settings().exact = false;
    QObject* manager = framework::createObject(QStringLiteral("errormanager,qelErrorManager"),
                                               {kCalculateTitle, false});
    m_oError = qobject_cast<errors::qelErrorManager*>(manager);
    if (!m_oError) {
        delete manager;
        return false;
    }
    m_oError->setParent(this);
    if (QObject* global = framework::globalObject(framework::kGoError)) {
        const QVariant showDebug = global->property("lShowDebug");
        if (showDebug.isValid()) m_oError->setProperty("lShowDebug", showDebug);
    }
    setOError(m_oError);
    const QVariant selector = args.value(0);
    m_cUdfno = selector.typeId() == QMetaType::QString ? selector.toString() : QString();
    const QVariant branch = args.value(1);
    m_lCalculateBranch = branch.typeId() == QMetaType::Bool && branch.toBool();
    // Tables that did not open were an error of their own, answered already: nothing more is said.
    for (const char* alias : {"UDFLDS", "VY_UDF"}) {
        WorkArea* a = workspace().findAlias(alias);
        if (!a || !a->used()) return false;
    }
    if (countFormulas() == 0) {
        platform::messageService().messageBox(
            QString::fromLatin1(kNoFormulas),
            static_cast<int>(platform::Buttons::Ok) + static_cast<int>(platform::Icon::Exclamation),
            kCalculateTitle);
        return false;
    }
    return true;
}

int CalculateCustomFields::countFormulas() {
    WorkArea* udflds = workspace().findAlias("UDFLDS");
    if (!udflds || !udflds->used()) return 0;
    errors::Routine r(*this, QStringLiteral("Init"));
    OrderGuard guard(*udflds);
    const int formIdx = udflds->table().fieldIndex("EXPFORM");
    int count = 0;
    if (!KES_RUN(r, engine::index::setOrder(*udflds, std::string_view{}))) return 0;
    KES_RUN(r, udflds->goTop());
    while (!udflds->eof()) {
        if (!isBlankFormula(textField(udflds->table(), formIdx))) ++count;
        engine::Status moved;
        if (!KES_RUN(r, moved = udflds->skip(1)) || !moved.ok()) break;
    }
    return count;
}

void CalculateCustomFields::Show() {
    m_running = true;
    qelform::Show();
    QWidget* frame = frameWidget();
    // No control box: a title alone, on top of the other windows.
    if (frame != this) {
        frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowStaysOnTopHint);
    } else {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowStaysOnTopHint);
    }
    lockFrame(true);
    frame->show();
    frame->raise();
    repaintNow(this);

    const QString selector = m_cUdfno.trimmed().toUpper();
    if (selector == QLatin1String("ALL")) {
        CalculateAll();
    } else if (m_lCalculateBranch) {
        CalculateBranch(m_cUdfno);
    } else {
        QStringList list{m_cUdfno};
        Calculate(list);
    }
    lockFrame(false);
    m_running = false;
    platform::messageService().bell();
}

void CalculateCustomFields::lockFrame(bool locked) {
    QWidget* frame = frameWidget();
    if (locked) {
        frame->installEventFilter(this);
    } else {
        frame->removeEventFilter(this);
    }
}

bool CalculateCustomFields::eventFilter(QObject* watched, QEvent* event) {
    QWidget* frame = frameWidget();
    if (!m_running || watched != frame) return qelform::eventFilter(watched, event);
    if (isFrameGesture(event->type())) {
        event->ignore();
        return true;
    }
    // Minimised or maximised by some other way (the area's window menu): back to normal.
    if (event->type() == QEvent::WindowStateChange &&
        (frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        // Taken back without the frame ever acting on it.
        frame->overrideWindowState(frame->windowState() &
                                   ~(Qt::WindowMinimized | Qt::WindowMaximized));
        return true;
    }
    return qelform::eventFilter(watched, event);
}

void CalculateCustomFields::CalculateAll() {
    errors::Routine r(*this, QStringLiteral("CalculateAll"));
    engine::Session& ws = workspace();
    WorkArea* udflds = ws.findAlias("UDFLDS");
    if (!udflds || !udflds->used()) return;
    engine::Table& t = udflds->table();
    const int noIdx = t.fieldIndex("UDFNO");
    const int nameIdx = t.fieldIndex("NAME");
    const int formIdx = t.fieldIndex("EXPFORM");

    // The definitions in record order; each one's name becomes its column's description.
    std::vector<CustomFieldDefinition> definitions;
    {
        OrderGuard guard(*udflds);
        if (!KES_RUN(r, engine::index::setOrder(*udflds, std::string_view{}))) return;
        if (!KES_RUN(r, udflds->goTop())) return;
        framework::WorkspaceScope scope(ws);
        while (!udflds->eof()) {
            const std::string udfno = textField(t, noIdx);
            const QString name =
                framework::fromTableText(textField(t, nameIdx), t.fieldCodepage(nameIdx));
            engine::Result<QVariant> stored = QVariant();
            if (!KES_RUN(r, stored = framework::callProcedure(
                                QStringLiteral("PutFDesc"),
                                {name, QString::fromStdString(trimmed(udfno)),
                                 QStringLiteral("vy_udf")}))) {
                return;
            }
            definitions.push_back({udfno, textField(t, formIdx)});
            engine::Status moved;
            if (!KES_RUN(r, moved = udflds->skip(1))) return;
            if (!moved.ok()) break;
        }
    }

    const CalculationOrder order = orderCustomFields(definitions);
    // The work list, kept for the life of the window.
    const int selected = ws.selected();
    const engine::FieldSpec fields[] = {
        {.name = "UDEFNAME", .type = 'C', .length = 6},
        {.name = "UDFNUM", .type = 'N', .length = 2},
        {.name = "PARENT", .type = 'C', .length = static_cast<int>(kParentWidth)},
        {.name = "ORDER", .type = 'N', .length = 2},
    };
    if (WorkArea* old = ws.findAlias("CALCUDF")) (void)ws.closeArea(old->number());
    engine::Result<WorkArea*> calcUdf = nullptr;
    if (KES_RUN(r, calcUdf = ws.createCursor("CalcUdf", fields)) && calcUdf.ok()) {
        engine::Table& c = (*calcUdf)->table();
        for (const CalcUdfRow& row : order.rows) {
            KES_RUN(r, c.appendBlank());
            KES_RUN(r, c.setValue(0, Value::character(row.udefname)));
            KES_RUN(r, c.setValue(1, Value::num(row.udfnum)));
            KES_RUN(r, c.setValue(2, Value::character(row.parent)));
            KES_RUN(r, c.setValue(3, Value::num(row.order)));
        }
        for (const char* tag : {"UDFNUM", "ORDER"}) {
            engine::index::IndexOnOptions o;
            o.key = tag;
            o.tag = tag;
            KES_RUN(r, engine::index::indexOn(**calcUdf, o));
        }
    }
    (void)ws.select(selected);
    if (r.abandoned()) return;

    if (!order.ordered) {
        framework::noteOperationFailed();
        Hide();
        platform::messageService().messageBox(
            QString::fromLatin1(kCyclic),
            static_cast<int>(platform::Buttons::Ok) + static_cast<int>(platform::Icon::Stop),
            kCalculateTitle);
        return;
    }
    QStringList list;
    for (const std::string& name : order.sequence) list << QString::fromStdString(name);
    if (!list.isEmpty()) Calculate(list);
}

bool CalculateCustomFields::findDefinition(errors::Routine& r, const QString& udfno,
                                           Definition& out) {
    const std::string key = upper(trimmed(udfno.toStdString()));
    if (key.empty()) return false;
    WorkArea* udflds = workspace().findAlias("UDFLDS");
    if (!udflds || !udflds->used()) return false;
    engine::Table& t = udflds->table();
    engine::Status sought;
    if (!KES_RUN(r, sought = engine::index::seek(*udflds, Value::character(key), "UDFNO")) ||
        !sought.ok() || !udflds->found()) {
        return false;
    }
    out.udfno = trimmed(textField(t, t.fieldIndex("UDFNO")));
    out.name = textField(t, t.fieldIndex("NAME"));
    out.formula = textField(t, t.fieldIndex("EXPFORM"));
    return !isBlankFormula(out.formula);
}

void CalculateCustomFields::Calculate(QStringList& taList) {
    errors::Routine r(*this, QStringLiteral("Calculate"));
    Definition def;
    taList.erase(std::remove_if(taList.begin(), taList.end(),
                                [&](const QString& entry) {
                                    return r.abandoned() || !findDefinition(r, entry, def);
                                }),
                 taList.end());
    if (r.abandoned()) return;
    m_cntTotal->SetBar(0, static_cast<double>(taList.size()));
    repaintNow(m_cntTotal);
    m_keptOld.clear();
    for (const QString& entry : taList) {
        if (findDefinition(r, entry, def)) {
            // A formula that reads a field left with old values would compute stale results.
            const std::string formula = upper(def.formula);
            const bool readsStale =
                std::any_of(m_keptOld.begin(), m_keptOld.end(), [&](const QString& kept) {
                    return formula.find(kept.toStdString()) != std::string::npos;
                });
            if (readsStale || !calculateField(r, def)) {
                m_keptOld << QString::fromStdString(upper(def.udfno));
            }
        }
        if (r.abandoned()) return;
        m_cntTotal->Increment();
        repaintNow(m_cntTotal);
    }
    if (!m_keptOld.isEmpty()) {
        framework::noteOperationFailed();
        platform::messageService().messageBox(
            QStringLiteral("These custom fields kept their old values, because their writing "
                           "stopped or they read a field whose writing stopped:\r\r") +
                m_keptOld.join(QStringLiteral(", ")),
            static_cast<int>(platform::Buttons::Ok) + static_cast<int>(platform::Icon::Exclamation),
            kCalculateTitle);
    }
}

bool CalculateCustomFields::calculateField(errors::Routine& r, const Definition& def) {
    WorkArea* udf = workspace().findAlias("VY_UDF");
    if (!udf || !udf->used()) return false;
    engine::Table& t = udf->table();
    m_cntField->SetBar(0, static_cast<double>(t.recordCount()));
    m_fieldBarFill = -1;
    m_lblCalculating->setText(QStringLiteral("Calculating ") +
                              framework::fromTableText(trimmed(def.name)) + QStringLiteral("..."));
    repaintNow(this);

    const bool former = m_oError->SetSuppressErrors(true);
    engine::Result<int> column = 0;
    engine::Result<engine::bind::CompiledExpr> formula =
        engine::Status::fail(engine::err::kSyntaxError);
    bool writable = KES_RUN(r, column = t.requireField(def.udfno)) && column.ok();
    if (takeError()) writable = false;
    if (writable) {
        // Compiled once; a formula that does not compile fails for every company.
        KES_RUN(r, assign(formula, engine::bind::compileFor(workspace(), udf->number(),
                                                            trimmed(def.formula))));
        (void)takeError();
    }
    // A text column keeps what fits of a result; one whose integer part does not fit is null.
    std::size_t width = 0;
    if (writable) {
        const engine::Field& field = t.fields()[static_cast<std::size_t>(*column)];
        if (field.type == 'C') width = static_cast<std::size_t>(field.length);
    }
    // The sweep holds VY_UDF whole when nobody else has a lock on it at that moment, as one
    // statement changing every row would: no other program writes it meanwhile, so its records
    // are read from memory and written in runs (Table::setCollectWrites). Otherwise each
    // company's record is locked for its write, as before.
    const bool holds =
        writable && !t.exclusive() && !t.isFileLocked() && !t.holdsRecordLocks() && [&] {
            const engine::Result<bool> got = t.lockFile();
            return got.ok() && *got;
        }();
    t.setCollectWrites(holds);
    engine::Status moved;
    bool whole = false;
    if (writable && KES_RUN(r, moved = udf->goTop()) && !takeError()) {
        engine::bind::CompiledExpr* compiled = formula.ok() ? &*formula : nullptr;
        whole = true;
        while (!udf->eof()) {
            checkOverflow(r, compiled, m_result);
            if (width && !m_result.null && !fitToColumn(m_result.text, width)) m_result = m_null;
            engine::Status stored;
            KES_RUN(r, stored = t.setValue(*column, m_result));
            // A column that takes no value ends this field's writing; the run goes on.
            if (takeError() || r.abandoned() || !stored.ok()) {
                whole = false;
                break;
            }
            KES_RUN(r, moved = udf->skip(1));
            if (takeError() || r.abandoned() || !moved.ok()) {
                whole = false;
                break;
            }
        }
        engine::Status flushed;
        KES_RUN(r, flushed = t.flush());
        if (takeError() || !flushed.ok()) whole = false;
    }
    t.setCollectWrites(false);
    if (holds) {
        engine::Status released;
        KES_RUN(r, released = t.unlockAll());
        if (takeError() || !released.ok()) whole = false;
    }
    m_oError->SetSuppressErrors(former);
    return whole;
}

QVariant CalculateCustomFields::CheckOverflow(const QString& tcFormula) {
    errors::Routine r(*this, QStringLiteral("CheckOverflow"));
    WorkArea* udf = workspace().findAlias("VY_UDF");
    engine::Result<engine::bind::CompiledExpr> formula =
        engine::Status::fail(engine::err::kSyntaxError);
    const int codepage =
        udf && udf->used() ? udf->table().textCodepage() : engine::text::sessionCodepage();
    engine::Result<std::string> source = framework::toTableText(tcFormula, codepage, "formula");
    KES_RUN(r,
            assign(formula,
                   source ? engine::bind::compileFor(workspace(), udf ? udf->number() : 0, *source)
                          : engine::Result<engine::bind::CompiledExpr>(source.status())));
    Value out;
    checkOverflow(r, formula.ok() ? &*formula : nullptr, out);
    if (out.null) return QVariant();
    return framework::fromTableText(out.text, codepage);
}

void CalculateCustomFields::checkOverflow(errors::Routine& r, engine::bind::CompiledExpr* formula,
                                          Value& out) {
    bool ok = false;
    if (formula) {
        engine::Status evaluated;
        ok = KES_RUN(r, evaluated = formula->evalInto(out)) && evaluated.ok();
    }
    if (takeError() || !ok || out.null || out.type != engine::ValueType::Character ||
        !keepsResult(out.text)) {
        out = m_null;
    }
    stepFieldBar();
}

bool CalculateCustomFields::takeError() {
    if (!m_oError || !m_oError->DidErrorOccur()) return false;
    m_oError->ResetError();
    ResetError();
    return true;
}

void CalculateCustomFields::stepFieldBar() {
    m_cntField->Increment();
    const int fill = m_cntField->completed()->width();
    if (fill == m_fieldBarFill) return;
    m_fieldBarFill = fill;
    repaintNow(m_cntField);
}

void CalculateCustomFields::repaintNow(QWidget* widget) {
    if (!isVisible()) return;
    if (QWidget* frame = frameWidget(); frame != this) frame->raise();  // stays on top
    widget->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace screening
