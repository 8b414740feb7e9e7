#include "ui/controls/small_controls.h"

#include <QResizeEvent>
#include <cmath>

#include "framework/factory.h"
#include "platform/help.h"
#include "ui/buttonselect/selection_base.h"
#include "ui/list_controls.h"
#include "ui/simple_controls.h"
#include "ui/whole_numbers.h"

namespace ui::controls {

KES_REGISTER_CLASS(qeldisplayseconds, "controls");
KES_REGISTER_CLASS(qelhelpbutton, "controls");
KES_REGISTER_CLASS(qeleditform, "controls");
KES_REGISTER_CLASS(qelcategoryselect, "controls");

// ---- qeldisplayseconds

qeldisplayseconds::qeldisplayseconds(QWidget* parent) : qeltextboxnoedit(parent) {
    SetDisplayValue();
}

QString qeldisplayseconds::durationText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("NA");
    if (!isNumber(value)) return {};
    const double seconds = value.toDouble();
    if (!(seconds >= 0) || !std::isfinite(seconds)) return {};
    constexpr double kExact = 9007199254740992.0;    // 2^53: beyond it no whole second is exact
    if (seconds >= kExact) return QString(9, u'*');  // too large to show, as numbers overflow
    const auto whole = static_cast<long long>(std::floor(seconds));
    const long long hours = whole / 3600;
    const long long minutes = whole % 3600 / 60;
    const long long rest = whole % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'))
        .rightJustified(9, u' ');
}

void qeldisplayseconds::SetDisplayValue() { setText(durationText(m_xRealValue)); }

// ---- qelhelpbutton

qelhelpbutton::qelhelpbutton(QWidget* parent) : qelcommandbutton(parent) {
    setText(QStringLiteral("Help"));
}

void qelhelpbutton::Click() {
    QWidget* form = selection::owningForm(this);
    const QString title = form ? form->windowTitle() : QString();
    if (isNumber(m_nHelpTopicID)) {
        platform::showHelp(clampedInt(m_nHelpTopicID.toDouble()), title);
    } else {
        platform::showHelp(std::nullopt, title);
    }
}

// ---- qeleditform

namespace {
// The text of the window: read-only, not selected on entry.
class DisplayBox : public qeleditbox {
public:
    explicit DisplayBox(QWidget* parent) : qeleditbox(parent) {
        setObjectName(QStringLiteral("edtDisplay"));
        setReadOnly(true);
    }

protected:
    void focusInEvent(QFocusEvent* event) override { QPlainTextEdit::focusInEvent(event); }
};

// OK of the text window: hides and releases the window that holds it.
class ReleaseButton : public qelcancelbutton {
public:
    explicit ReleaseButton(QWidget* parent) : qelcancelbutton(parent) {
        setObjectName(QStringLiteral("cmdOk"));
        setText(QStringLiteral("Ok"));
    }
    void Click() override {
        if (auto* form = qobject_cast<qelform*>(selection::owningForm(this))) {
            form->Hide();
            form->Release();
        }
    }
};
}  // namespace

qeleditform::qeleditform(QWidget* parent)
    : qelform(parent), m_display(new DisplayBox(this)), m_ok(new ReleaseButton(this)) {
    setNBorderStyle(3);
    m_alwaysOnTop = true;
    setMinimumSize(375, 250);
    m_display->setGeometry(12, 12, 348, 190);
    m_ok->resize(75, 25);
    resize(375, 250);
}

bool qeleditform::SetValue(const QVariant& txValue) {
    if (txValue.metaType().id() != QMetaType::QString || txValue.isNull()) return true;
    m_display->SetValue(txValue);
    return true;
}

void qeleditform::resizeEvent(QResizeEvent* event) {
    qelform::resizeEvent(event);
    const QPoint origin = m_display->pos();
    m_display->setGeometry(origin.x(), origin.y(), std::max(0, width() - 15 - origin.x()),
                           std::max(0, height() - 48 - origin.y()));
    m_ok->move((width() - m_ok->width()) / 2, height() - 34);
}

}  // namespace ui::controls
