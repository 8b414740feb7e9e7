#include "ui/controls/finder.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QResizeEvent>

#include "engine/base/codepage.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "framework/expr_resolver.h"
#include "framework/factory.h"
#include "framework/meta_access.h"
#include "statements/routine.h"
#include "ui/buttonselect/selection_base.h"
#include "ui/record_model.h"
#include "ui/whole_numbers.h"

namespace ui::controls {

KES_REGISTER_CLASS(qelfindrecord, "controls");
KES_REGISTER_CLASS(qelfindengine, "controls");
KES_REGISTER_CLASS(qelFindEngineColumn, "controls");

QVariant columnEntry(const QVariant& row, int entry) { return row.toList().value(entry - 1); }

namespace {

// grdFind: read-only rows without marks, an arrow pointer, a vertical scroll bar only; typed
// characters go to the find box through the current column.
class FindGrid : public qelgrid {
public:
    explicit FindGrid(QWidget* parent) : qelgrid(parent) {
        setObjectName(QStringLiteral("grdFind"));
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        verticalHeader()->hide();
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        viewport()->setCursor(Qt::ArrowCursor);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QString text = event->text();
        const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (!typed) {
            qelgrid::keyPressEvent(event);
            return;
        }
        event->accept();
        const int columnNumber = std::max(0, currentIndex().column()) + 1;
        if (auto* col = qobject_cast<qelFindEngineColumn*>(column(columnNumber))) {
            col->KeyPress(text.at(0).unicode());
        } else if (auto* engine = qobject_cast<qelfindengine*>(parentWidget())) {
            engine->findBox()->SetFocus(text.at(0).unicode());
        }
    }
};

template <class Base>
class ActionButton : public Base {
public:
    ActionButton(QWidget* parent, const QString& name, const QString& caption,
                 std::function<void()> action)
        : Base(parent), m_action(std::move(action)) {
        this->setObjectName(name);
        this->setText(caption);
    }
    void Click() override { m_action(); }

private:
    std::function<void()> m_action;
};

qelfindrecord* finderOf(const QWidget* widget) {
    for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto* finder = qobject_cast<qelfindrecord*>(up)) return finder;
    }
    return nullptr;
}

}  // namespace

// ---- txtFind

FindBox::FindBox(qelfindengine* engine) : qeltextbox(engine), m_engine(engine) {
    setObjectName(QStringLiteral("txtFind"));
    connect(this, &QLineEdit::textEdited, this, [this] { InteractiveChange(); });
}

void FindBox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);  // the text is not selected on entry
}

void FindBox::keyPressEvent(QKeyEvent* event) {
    m_lastKey = event->key();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            m_engine->accept();
            return;
        case Qt::Key_Escape:
            event->accept();
            m_engine->abandon();
            m_engine->grid()->viewport()->update();
            return;
        default:
            qeltextbox::keyPressEvent(event);
    }
}

void FindBox::InteractiveChange() {
    // Emptied with Delete (or anything but Backspace): the pointer stays where it is.
    if (text().isEmpty() && m_lastKey != Qt::Key_Backspace) return;
    m_engine->seekText(text());
}

void FindBox::SetFocus(const QVariant& tnKeyCode, const QVariant& tnShiftAltCtrl) {
    setFocus();
    if (!isNumber(tnKeyCode)) return;
    const int code = clampedInt(tnKeyCode);
    if (code <= 0 || code > 0xFFFF) return;
    m_lastKey = 0;
    insert(QString(QChar(static_cast<char16_t>(code))));
    m_value = text();
    AnyChange();
    InteractiveChange();
}

// ---- qelFindEngineColumn

bool qelFindEngineColumn::Init(const QVariantList& args) {
    m_field = args.value(0).toString().trimmed();
    m_width = clampedPixels(args.value(2).toDouble());
    m_number = clampedInt(args.value(3));
    header()->setCaption(args.value(1).toString());
    return true;
}

void qelFindEngineColumn::KeyPress(int nKeyCode, int nShiftAltCtrl) {
    for (QObject* up = parent(); up; up = up->parent()) {
        if (auto* engine = qobject_cast<qelfindengine*>(up)) {
            engine->findBox()->SetFocus(nKeyCode, nShiftAltCtrl);
            return;
        }
    }
}

// ---- qelfindengine

qelfindengine::qelfindengine(QWidget* parent)
    : qelcontainer(parent),
      m_grid(new FindGrid(this)),
      m_label(new qellabel(this)),
      m_order(new qeloptiongroup(this)),
      m_find(new FindBox(this)) {
    m_label->setObjectName(QStringLiteral("lblFind"));
    m_label->SetValue(QStringLiteral("Find:"));
    m_order->setObjectName(QStringLiteral("opgOrder"));
    resize(480, 330);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) return;
                // The grid has moved the pointer to the row.
                if (engine::WorkArea* area = searchArea(); area && !area->eof()) {
                    m_nCurrentRecord = static_cast<int>(area->recno());
                }
                m_grid->viewport()->update();
            });
}

void qelfindengine::resizeEvent(QResizeEvent* event) {
    qelcontainer::resizeEvent(event);
    const int w = width();
    const int h = height();
    m_grid->setGeometry(0, 0, w, std::max(60, h - 90));
    m_label->setGeometry(0, h - 84, 40, 22);
    m_find->setGeometry(44, h - 84, std::max(60, w - 44), 22);
    m_order->setGeometry(0, h - 56, w, 56);
}

QString qelfindengine::searchAlias() const {
    if (qelfindrecord* finder = finderOf(this)) return finder->property("cSearchAlias").toString();
    return m_grid->recordSource();
}

engine::WorkArea* qelfindengine::searchArea() const {
    auto* form = qobject_cast<qelform*>(selection::owningForm(const_cast<qelfindengine*>(this)));
    const QString alias = searchAlias().trimmed();
    if (!form || alias.isEmpty()) return nullptr;
    return form->workspace().findAlias(alias.toStdString());
}

void qelfindengine::Setup(const QVariantList& taColumns) {
    m_aColumns = taColumns;
    for (int i = 1; i <= taColumns.size(); ++i) {
        const QVariant row = taColumns[i - 1];
        const QString field = columnEntry(row, cnFIELD_NAME).toString().trimmed();
        const QString header = columnEntry(row, cnCOLUMN_HEADER).toString();
        const int width = clampedPixels(columnEntry(row, cnCOLUMN_WIDTH).toDouble());
        QObject* made = framework::createObject(QStringLiteral("controls,qelFindEngineColumn"),
                                                {field, header, width, i});
        if (auto* col = qobject_cast<qelFindEngineColumn*>(made)) {
            col->setObjectName(QStringLiteral("col") + field);
            m_grid->addColumn(col);
            col->setReadOnly(true);
            col->setControlSource(field);
            col->setWidth(width);
        } else {
            delete made;
        }
        QAbstractButton* button =
            m_order->addButton(QStringLiteral("opt") + field, QStringLiteral("By ") + header);
        button->move(clampedPixels(columnEntry(row, cnBUTTON_LEFT).toDouble()),
                     clampedPixels(columnEntry(row, cnBUTTON_TOP).toDouble()));
        button->adjustSize();
        (void)framework::callMethod(button, QStringLiteral("SetValue"), {i});
        button->setVisible(true);
        connect(button, &QAbstractButton::clicked, this, [this, i] { SetOrder(i); });
    }
    SetOrder(1);

    engine::WorkArea* area = searchArea();
    if (!area) return;
    errors::Routine routine(*this, QStringLiteral("Setup"));
    const QString initial =
        finderOf(this) ? finderOf(this)->property("cInitialRecord").toString() : QString();
    const int codepage = area->table().textCodepage();
    const std::string start = engine::text::fromUtf8Lossy(initial.toStdString(), codepage);
    if (!KES_RUN(routine,
                 engine::index::seek(*area, engine::Value::character(start), "primarykey")))
        return;
    // A key that is not in the list starts on the first record rather than on none.
    if (area->eof()) {
        if (!KES_RUN(routine, area->goTop())) return;
    }
    showPointer();
}

void qelfindengine::SetOrder(int tnOrder) {
    auto* form = qobject_cast<qelform*>(selection::owningForm(this));
    engine::WorkArea* area = searchArea();
    if (!form || !area) return;
    errors::Routine routine(*this, QStringLiteral("SetOrder"));
    const QString tag =
        columnEntry(m_aColumns.value(tnOrder - 1), cnFIELD_NAME).toString().trimmed();
    if (!KES_RUN(routine, form->workspace().select(area->number()))) return;
    if (!KES_RUN(routine, engine::index::setOrder(*area, tag.toStdString()))) return;
    m_order->SetValue(tnOrder);
    m_find->SetValue(QString());
    m_find->setFocus();
    m_grid->Refresh();  // the rows come in the new order
    showPointer();
}

void qelfindengine::seekText(const QString& text) {
    engine::WorkArea* area = searchArea();
    if (!area) return;
    errors::Routine routine(*this, QStringLiteral("InteractiveChange"));
    engine::Settings& settings = area->session().settings();
    settings.nearSeek = true;  // no exact match: the next higher key
    // The key as the list's UPPER() keys have it: in the table's code page, its capitals. What
    // the code page cannot hold is in no key: the nearest one is found.
    const int codepage = area->table().textCodepage();
    std::string key = engine::text::fromUtf8Lossy(text.trimmed().toStdString(), codepage);
    engine::text::letters(codepage).toUpper(key);
    const bool sought = KES_RUN(routine, engine::index::seek(*area, engine::Value::character(key)));
    settings.nearSeek = false;
    if (!sought) return;
    if (area->eof()) {
        if (!KES_RUN(routine, area->goBottom())) return;
    }
    showPointer();
}

void qelfindengine::showPointer() {
    engine::WorkArea* area = searchArea();
    if (!area) return;
    m_nCurrentRecord = area->eof() ? 0 : static_cast<int>(area->recno());
    RecordGridModel* model = m_grid->recordModel();
    if (!model->bound()) return;
    const int row = model->pointerRow();
    if (row >= 0) {
        const QModelIndex index = model->index(row, std::max(0, m_grid->currentIndex().column()));
        m_grid->setCurrentIndex(index);
        m_grid->scrollTo(index);
    }
    m_grid->viewport()->update();
}

QVariant qelfindengine::GetValue() const {
    engine::WorkArea* area = searchArea();
    if (!area || !area->used() || area->eof() || area->table().recordCount() == 0) {
        return QString();
    }
    engine::Result<engine::Value> key = area->table().value("primarykey");
    if (!key) return QString();
    return framework::fromValue(*key, area->table().textCodepage());
}

void qelfindengine::accept() {
    if (qelfindrecord* finder = finderOf(this)) finder->Enter();
}

void qelfindengine::abandon() {
    if (qelfindrecord* finder = finderOf(this)) finder->Escape();
}

// ---- qelfindrecord

qelfindrecord::qelfindrecord(QWidget* parent) : qelform(parent), m_engine(new qelfindengine(this)) {
    m_windowType = kModal;
    m_minButton = false;
    m_maxButton = false;
    m_engine->setObjectName(QStringLiteral("cntFindEngine"));
    m_engine->setGeometry(10, 10, 480, 330);
    auto* ok = new ActionButton<qelcommandbutton>(this, QStringLiteral("cmdOK"),
                                                  QStringLiteral("OK"), [this] { Enter(); });
    ok->setDefault(true);  // Enter presses it
    ok->setGeometry(160, 350, 80, 25);
    auto* cancel = new ActionButton<qelcancelbutton>(
        this, QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), [this] { Escape(); });
    cancel->setGeometry(260, 350, 80, 25);
    resize(500, 385);
}

bool qelfindrecord::Init(const QVariantList& args) {
    if (!qelform::Init(args)) return false;
    const QVariant initial = args.value(0);
    m_cInitialRecord = initial.metaType().id() == QMetaType::QString && !initial.isNull()
                           ? initial.toString()
                           : QString();
    QVariantList columns;
    if (GetRecordList(columns) <= 0) return false;
    m_engine->setProperty("aColumns", columns);
    m_engine->grid()->setRecordSource(m_cSearchAlias);
    m_engine->Setup(columns);
    return true;
}

void qelfindrecord::Enter() {
    Hide();
    SetValue(m_engine->GetValue());
    m_lSuccess = true;
}

void qelfindrecord::Escape() {
    SetValue(QString());
    m_lSuccess = false;
    Hide();
}

}  // namespace ui::controls
