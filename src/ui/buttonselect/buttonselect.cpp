#include "ui/buttonselect/buttonselect.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QShowEvent>
#include <memory>

#include "engine/expr/date_text.h"
#include "engine/expr/expression.h"
#include "engine/session/session.h"
#include "framework/expr_resolver.h"
#include "framework/factory.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/table_text.h"
#include "platform/message_service.h"
#include "ui/main_window.h"

namespace ui::buttonselect {

KES_REGISTER_CLASS(qelellipsisbutton, "buttonselect");
KES_REGISTER_CLASS(qelbuttonselect, "buttonselect");
KES_REGISTER_CLASS(qeldateselect, "buttonselect");
KES_REGISTER_CLASS(qelDateSelectCalendar, "buttonselect");
KES_REGISTER_CLASS(qelfileselect, "buttonselect");
KES_REGISTER_CLASS(qeldirectoryselect, "buttonselect");
KES_REGISTER_CLASS(qelDirectorySelectForm, "buttonselect");

namespace {

bool isNull(const QVariant& value) { return !value.isValid() || value.isNull(); }

// TRANSFORM(number, picture) of the expression language, over two variables of its own.
class PictureResolver : public engine::expr::Resolver {
public:
    PictureResolver(engine::Value number, engine::Value picture)
        : m_values{std::move(number), std::move(picture)} {}
    engine::Result<engine::expr::Binding> bind(const engine::expr::NameRef& name) override {
        engine::expr::Binding binding;
        binding.handle = name.parts.back() == "tnNumber" ? 0 : 1;
        return binding;
    }
    engine::Status read(std::uint32_t handle, std::span<engine::Value>,
                        engine::Value& out) override {
        out = m_values[handle];
        return {};
    }

private:
    engine::Value m_values[2];
};

QString formatNumber(const QVariant& number, const QString& picture) {
    engine::Result<engine::Value> value = framework::toValue(number);
    if (!value) return {};
    engine::Result<std::string> pictureText = framework::toTableText(picture);
    if (!pictureText) return {};
    PictureResolver resolver(*value, engine::Value::character(std::move(*pictureText)));
    const char* text =
        picture.isEmpty() ? "TRANSFORM(m.tnNumber)" : "TRANSFORM(m.tnNumber, m.tcPicture)";
    engine::Result<engine::Value> shown = engine::expr::evaluate(text, resolver);
    if (!shown) return {};
    return framework::fromTableText(shown->text);
}

QString formatDate(const QVariant& date, const QString& pattern) {
    std::unique_ptr<QObject> utilities(
        framework::createObject(QStringLiteral("utility,utilities")));
    if (!utilities) return {};
    engine::Result<QVariant> shown =
        framework::callMethod(utilities.get(), QStringLiteral("DateFormat"), {date, pattern});
    return shown ? shown->toString() : QString();
}

QString trimRight(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') --end;
    return text.left(end);
}

// A button whose press runs a method of its form.
template <class Base, class Form>
class FormButton : public Base {
public:
    FormButton(Form* form, void (Form::*action)(), const QString& name, const QString& caption)
        : Base(form), m_form(form), m_action(action) {
        this->setObjectName(name);
        this->setText(caption);
    }
    void Click() override { (m_form->*m_action)(); }

private:
    Form* m_form;
    void (Form::*m_action)();
};

// The host area of the main window (where forms are shown), else the screen.
QRect hostArea(QWidget* frame) {
    if (frame && frame->parentWidget()) return frame->parentWidget()->rect();
    return {};
}

}  // namespace

// ---- qelbuttonselect

qelbuttonselect::qelbuttonselect(QWidget* parent) : selection::SelectionBase(parent) {}

QString qelbuttonselect::shownText(const QVariant& value, const QString& format) {
    if (isNull(value)) return {};
    switch (value.metaType().id()) {
        case QMetaType::QString:
            return trimRight(value.toString());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
            return formatNumber(value, format);
        case QMetaType::QDate:
        case QMetaType::QDateTime:
            return formatDate(value, format);
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
        default:
            return {};
    }
}

bool qelbuttonselect::SetValue(const QVariant& txValue) {
    m_value = txValue;
    showText(shownText(txValue, m_cFormatString));
    return true;
}

// ---- qeldateselect

qeldateselect::qeldateselect(QWidget* parent) : qelbuttonselect(parent) {
    m_cFormatString = QStringLiteral("{MMMM} {d}, {yyyy}");
}

void qeldateselect::SelectClick() {
    QObject* created =
        framework::createObject(QStringLiteral("buttonselect,qelDateSelectCalendar"), {m_value});
    auto* calendar = qobject_cast<qelDateSelectCalendar*>(created);
    if (!calendar) {
        delete created;
        return;
    }
    QPointer<qelDateSelectCalendar> guard(calendar);
    QWidget* form = selection::owningForm(this);
    QPoint formPos = form->pos();
    if (auto* qform = qobject_cast<qelform*>(form)) formPos = QPoint(qform->left(), qform->top());
    const QPoint inForm = mapTo(form, QPoint(0, 0));
    // Under the control, allowing 24 pixels for the window's title bar.
    calendar->setProperty("AutoCenter", false);
    calendar->placeAt(QPoint(formPos.x() + inForm.x(), formPos.y() + inForm.y() + height() + 24));
    calendar->Show();
    if (!guard) return;
    SetValue(calendar->GetValue());
    calendar->Release();
}

// ---- qelfileselect

qelfileselect::qelfileselect(QWidget* parent) : qelbuttonselect(parent) {}

QString qelfileselect::describeFile(const QString& path, bool century) {
    const QFileInfo info(path);
    if (path.trimmed().isEmpty() || !info.isFile()) return {};
    QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString size = english.toString(static_cast<qlonglong>(info.size()));
    const QDateTime modified = info.lastModified();
    // The date as the platform shows dates now (its date order and century setting).
    engine::expr::Settings settings;
    settings.century = century;
    std::string date;
    engine::expr::formatDate(static_cast<std::int32_t>(modified.date().toJulianDay()), settings,
                             date);
    return QStringLiteral("%1:     Size: %2 bytes     Modified: %3 %4")
        .arg(info.fileName(), size, QString::fromStdString(date),
             modified.time().toString(QStringLiteral("hh:mm:ss")));
}

bool qelfileselect::SetValue(const QVariant& txValue) {
    qelbuttonselect::SetValue(txValue);
    results()->setToolTip(QString());
    if (isNull(txValue)) return true;
    auto* form = qobject_cast<qelform*>(selection::owningForm(this));
    const bool century = form ? form->workspace().settings().century : false;
    results()->setToolTip(describeFile(txValue.toString().trimmed(), century));
    return true;
}

void qelfileselect::SelectClick() {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogRequest::Kind::Open;
    request.title = QStringLiteral("Open");
    request.extensions = platform::FileDialogRequest::parseExtensions(m_cExtensions);
    request.labelText = m_cDialogText;
    request.selectCaption = m_cSelectCaption;
    request.buttonType = m_nButtonType;
    const QString chosen = platform::messageService().fileDialog(request);
    if (!chosen.isEmpty()) SetValue(chosen);
}

// ---- qeldirectoryselect

qeldirectoryselect::qeldirectoryselect(QWidget* parent) : qelbuttonselect(parent) {}

void qeldirectoryselect::SelectClick() {
    const QString chosen = platform::messageService().getDirectory(
        QStringLiteral("Select directory"), GetValue().toString());
    if (!chosen.isEmpty()) SetValue(selection::withBackslash(chosen));
}

void qeldirectoryselect::AddBackslash() {
    SetValue(selection::withBackslash(GetValue().toString().trimmed()));
}

// ---- the calendar control

CalendarControl::CalendarControl(QWidget* parent)
    : QWidget(parent), m_calendar(new QCalendarWidget(this)) {
    setObjectName(QStringLiteral("oleCalendar"));
    const QDate today = QDate::currentDate();
    m_year = today.year();
    m_month = today.month();
    m_day = today.day();
    m_calendar->setGridVisible(true);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate date) {
        m_year = date.year();
        m_month = date.month();
        m_day = date.day();
    });
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        const QDate date = m_calendar->selectedDate();
        m_year = date.year();
        m_month = date.month();
        m_day = date.day();
    });
    showDate();
}

void CalendarControl::setMonth(int month) {
    m_month = month;
    showDate();
}
void CalendarControl::setDay(int day) {
    m_day = day;
    showDate();
}
void CalendarControl::setYear(int year) {
    m_year = year;
    showDate();
}

void CalendarControl::showDate() {
    // The three parts are set one at a time: show the nearest real date meanwhile.
    const int year = std::clamp(m_year, 100, 9999);
    const int month = std::clamp(m_month, 1, 12);
    const int day = std::clamp(m_day, 1, QDate(year, month, 1).daysInMonth());
    const QSignalBlocker block(m_calendar);
    m_calendar->setSelectedDate(QDate(year, month, day));
    m_calendar->setCurrentPage(year, month);
}

// ---- qelDateSelectCalendar

qelDateSelectCalendar::qelDateSelectCalendar(QWidget* parent)
    : qelform(parent), m_calendar(new CalendarControl(this)) {
    setWindowTitle(QStringLiteral("Choose a date"));
    m_windowType = kModal;
    m_minButton = false;
    m_maxButton = false;
    m_controlBox = false;
    m_alwaysOnTop = true;
    const QSize calendarSize = m_calendar->widget()->sizeHint().expandedTo(QSize(260, 180));
    m_calendar->setGeometry(5, 5, calendarSize.width(), calendarSize.height());
    m_calendar->widget()->resize(calendarSize);
    const int buttonsTop = 5 + calendarSize.height() + 8;
    auto* ok = new FormButton<qelcommandbutton, qelDateSelectCalendar>(
        this, &qelDateSelectCalendar::OkClick, QStringLiteral("cmdOk"), QStringLiteral("OK"));
    ok->setGeometry(calendarSize.width() / 2 - 80, buttonsTop, 75, 25);
    ok->setDefault(true);
    auto* cancel = new FormButton<qelcancelbutton, qelDateSelectCalendar>(
        this, &qelDateSelectCalendar::CancelClick, QStringLiteral("cmdCancel"),
        QStringLiteral("Cancel"));
    cancel->setGeometry(calendarSize.width() / 2 + 5, buttonsTop, 75, 25);
    resize(calendarSize.width() + 10, buttonsTop + 25 + 8);
}

bool qelDateSelectCalendar::Init(const QVariantList& args) {
    const QVariant date = args.value(0);
    m_dOriginalDate =
        !isNull(date) && date.metaType().id() == QMetaType::QDate && date.toDate().isValid()
            ? date.toDate()
            : QDate::currentDate();
    m_calendar->setMonth(m_dOriginalDate.month());
    m_calendar->setDay(m_dOriginalDate.day());
    m_calendar->setYear(m_dOriginalDate.year());
    return qelform::Init(args);
}

void qelDateSelectCalendar::placeAt(const QPoint& topLeft) {
    m_requestedPos = topLeft;
    m_placeRequested = true;
}

void qelDateSelectCalendar::showEvent(QShowEvent* event) {
    qelform::showEvent(event);
    if (!m_placeRequested) return;
    m_placeRequested = false;
    QWidget* frame = frameWidget();
    const QRect host = hostArea(frame);
    QPoint pos = m_requestedPos;
    if (host.isValid() &&
        (pos.y() + frame->height() > host.height() || pos.x() + frame->width() > host.width())) {
        // It would reach past the main window: centred in it instead.
        pos = QPoint((host.width() - frame->width()) / 2, (host.height() - frame->height()) / 2);
    }
    frame->move(pos);
}

void qelDateSelectCalendar::OkClick() {
    SetValue(QDate(m_calendar->year(), m_calendar->month(), m_calendar->day()));
    Hide();
}

void qelDateSelectCalendar::CancelClick() {
    SetValue(m_dOriginalDate);
    Hide();
}

// ---- the directory window

namespace {
// Hides and releases the window that holds it (the window inside the main window, not the
// main window itself).
class ReleasingCancelButton : public qelcancelbutton {
public:
    ReleasingCancelButton(QWidget* parent, const QString& name) : qelcancelbutton(parent) {
        setObjectName(name);
    }
    void Click() override {
        if (auto* form = qobject_cast<qelform*>(selection::owningForm(this))) {
            form->Hide();
            form->Release();
        } else {
            qelcancelbutton::Click();
        }
    }
};
}  // namespace

DirectoryFormBase::DirectoryFormBase(selection::SelectionBase* control, const QString& cancelName,
                                     QWidget* parent)
    : qelform(parent), m_control(control) {
    setWindowTitle(QStringLiteral("Select a directory"));
    m_windowType = kModal;
    m_minButton = false;
    m_maxButton = false;
    control->setParent(this);
    control->setObjectName(QStringLiteral("cntDirectory"));
    control->setTypingAllowed(true);
    control->setGeometry(10, 12, 330, 24);
    auto* ok = new FormButton<qelcommandbutton, DirectoryFormBase>(
        this, &DirectoryFormBase::OkClick, QStringLiteral("cmdOk"), QStringLiteral("OK"));
    ok->setGeometry(95, 48, 75, 25);
    ok->setDefault(true);
    auto* cancel = new ReleasingCancelButton(this, cancelName);
    cancel->setGeometry(180, 48, 75, 25);
    // Enter in the directory box presses OK, as it does in a dialog with a default button.
    for (QLineEdit* edit : control->findChildren<QLineEdit*>()) {
        connect(edit, &QLineEdit::returnPressed, ok, [ok] { ok->click(); });
    }
    resize(350, 85);
}

bool DirectoryFormBase::Init(const QVariantList& args) {
    const QVariant caption = args.value(0);
    if (caption.metaType().id() == QMetaType::QString && !caption.toString().isEmpty()) {
        setWindowTitle(caption.toString());
    }
    const QVariant icon = args.value(1);
    if (icon.metaType().id() == QMetaType::QString && !icon.toString().isEmpty()) {
        setWindowIcon(QIcon(icon.toString()));
    }
    return qelform::Init(args);
}

void DirectoryFormBase::OkClick() {
    SetValue(m_control->GetValue().toString().trimmed());
    Hide();
}

qelDirectorySelectForm::qelDirectorySelectForm(QWidget* parent)
    : DirectoryFormBase(new qeldirectoryselect, QStringLiteral("cmdCancel"), parent) {}

}  // namespace ui::buttonselect
