#include "ui/controls/checkboxes.h"

#include <QCheckBox>
#include <QPointer>
#include <QProxyStyle>
#include <algorithm>

#include "framework/factory.h"
#include "framework/meta_access.h"
#include "platform/message_service.h"
#include "ui/buttonselect/selection_base.h"
#include "ui/whole_numbers.h"

namespace ui::controls {

KES_REGISTER_CLASS(qelcheckboxvalued, "controls");
KES_REGISTER_CLASS(qelcheckboxvaluedgroup, "controls");

namespace {

bool isNull(const QVariant& value) { return !value.isValid() || value.isNull(); }

// A logical value or one of the numbers 0, 1 and 2: the states a check box takes.
bool isState(const QVariant& value) {
    if (isNull(value)) return false;
    if (value.metaType().id() == QMetaType::Bool) return true;
    if (!isNumber(value)) return false;
    const double n = value.toDouble();
    return n == 0 || n == 1 || n == 2;
}

bool isEmptyValue(const QVariant& value) {
    if (isNull(value)) return true;
    switch (value.metaType().id()) {
        case QMetaType::QString:
            return value.toString().trimmed().isEmpty();
        case QMetaType::Bool:
            return !value.toBool();
        default:
            return isNumber(value) ? value.toDouble() == 0 : false;
    }
}

QString valueText(const QVariant& value) {
    if (isNull(value)) return {};
    if (value.metaType().id() == QMetaType::Double) return QString::number(value.toDouble());
    return value.toString().trimmed();
}

QVariant valueOf(QWidget* control) {
    engine::Result<QVariant> value = framework::callMethod(control, QStringLiteral("GetValue"));
    return value ? *value : QVariant();
}

QString captionOf(const QWidget* control) {
    if (auto* box = qobject_cast<const QAbstractButton*>(control)) return box->text();
    return control->property("Caption").toString();
}

}  // namespace

// ---- qelcheckboxvalued

QVariant qelcheckboxvalued::GetValue() const {
    const QVariant state = qelcheckbox::GetValue();
    if (isNull(state)) return {};
    if (state.metaType().id() == QMetaType::Bool) {
        return state.toBool() ? m_xValueTrue : m_xValueFalse;
    }
    if (isNumber(state)) {
        const double n = state.toDouble();
        if (n == 0) return m_xValueFalse;
        if (n == 1) return m_xValueTrue;
        if (n == 2) return m_xValueMixed;
    }
    return {};
}

// ---- qelcheckboxvaluedgroup

qelcheckboxvaluedgroup::qelcheckboxvaluedgroup(QWidget* parent) : qelcontainer(parent) {
    resize(200, 100);
}

QList<QWidget*> qelcheckboxvaluedgroup::controls() const {
    return findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

void qelcheckboxvaluedgroup::refuse() {
    QWidget* form = selection::owningForm(this);
    platform::messageService().messageBox(QString::fromLatin1(kWrongClass), 0 + 48,
                                          form ? form->windowTitle() : QString());
}

QString qelcheckboxvaluedgroup::freeName(const QList<QWidget*>& existing) {
    auto taken = [&](const QString& name) {
        for (QWidget* control : existing) {
            if (control->objectName().compare(name, Qt::CaseInsensitive) == 0) return true;
        }
        return false;
    };
    for (;;) {
        const int number = isNumber(m_cNextDefaultName) ? clampedInt(m_cNextDefaultName) : 1;
        const QString name =
            m_cDefaultName + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
        if (!taken(name)) return name;  // the counter stays on a free number
        m_cNextDefaultName = number + 1;
    }
}

QObject* qelcheckboxvaluedgroup::AddCheckBox(const QVariant& tcName, const QVariant& tcClass,
                                             const QVariant& tcCaption,
                                             const QVariant& txValueFalse,
                                             const QVariant& txValueTrue,
                                             const QVariant& txValueMixed) {
    if (tcClass.metaType().id() != QMetaType::QString || tcClass.isNull()) {
        refuse();
        return nullptr;
    }
    const QList<QWidget*> existing = controls();
    QString name;
    if (tcName.metaType().id() == QMetaType::QString && !tcName.toString().isEmpty()) {
        name = tcName.toString();
        for (QWidget* control : existing) {
            if (control->objectName().compare(name, Qt::CaseInsensitive) == 0) name.clear();
        }
    }
    if (name.isEmpty()) name = freeName(existing);

    QObject* created = framework::createObject(tcClass.toString());
    auto* box = qobject_cast<QCheckBox*>(created);
    if (!box) {
        refuse();
        delete created;
        return nullptr;
    }
    box->setParent(this);
    box->setObjectName(name);
    const bool captioned =
        tcCaption.metaType().id() == QMetaType::QString && !tcCaption.toString().isEmpty();
    box->setText(captioned ? tcCaption.toString() : QStringLiteral("Default caption"));
    box->setVisible(true);
    box->setProperty("xValueFalse", txValueFalse);
    box->setProperty("xValueTrue", txValueTrue);
    box->setProperty("xValueMixed", txValueMixed);
    PlaceCheckBox(box);
    return box;
}

namespace {

// Check boxes with an indicator of their own size: rows at a pitch smaller than the style's
// check box (the group's 12 pixels) do not overlap.
class PitchStyle : public QProxyStyle {
public:
    explicit PitchStyle(int indicator) : m_indicator(indicator) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return m_indicator;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int m_indicator;
};

}  // namespace

void qelcheckboxvaluedgroup::fitToPitch(QWidget& box, int pitch) {
    if (!qobject_cast<QCheckBox*>(&box) || pitch < 6) return;
    if (box.sizeHint().height() > pitch) {
        if (!m_pitchStyle || m_pitchStyle->property("pitch").toInt() != pitch) {
            auto* style = new PitchStyle(pitch - 3);
            style->setParent(this);
            style->setProperty("pitch", pitch);
            m_pitchStyle = style;
        }
        box.setStyle(m_pitchStyle);
        QFont small = box.font();
        small.setPixelSize(pitch - 2);
        box.setFont(small);
    }
    box.resize(std::max(box.width(), box.sizeHint().width()),
               std::min(box.sizeHint().height(), pitch));
}

void qelcheckboxvaluedgroup::PlaceCheckBox(QObject* toCheckBox) {
    auto* box = qobject_cast<QWidget*>(toCheckBox);
    if (!box || !isNumber(m_nCurrentRow) || !isNumber(m_nCurrentColumn) ||
        !isNumber(m_nColumnCount) || !isNumber(m_nInterval)) {
        return;
    }
    const double row = m_nCurrentRow.toDouble();
    const double column = m_nCurrentColumn.toDouble();
    const double columns = m_nColumnCount.toDouble();
    const double interval = m_nInterval.toDouble();
    if (row < 0 || column < 0 || columns <= 0 || interval <= 0) return;
    box->move(clampedPixels(width() * column / columns), clampedPixels(row));
    fitToPitch(*box, clampedPixels(interval));
    if (m_lLeftToRight) {
        if (column + 1 < columns) {
            m_nCurrentColumn = column + 1;
        } else {
            m_nCurrentColumn = 0;
            m_nCurrentRow = row + interval;
        }
    } else if (row + interval < height()) {
        m_nCurrentRow = row + interval;
    } else {
        m_nCurrentRow = 0;
        m_nCurrentColumn = column + 1;
    }
}

bool qelcheckboxvaluedgroup::SetValueAll(const QVariant& toValue) {
    if (!isState(toValue)) return false;
    for (QWidget* control : controls()) {
        (void)framework::callMethod(control, QStringLiteral("SetValue"), {toValue});
    }
    return true;
}

QWidget* qelcheckboxvaluedgroup::byCaption(const QString& caption) const {
    for (QWidget* control : controls()) {
        if (captionOf(control).compare(caption, Qt::CaseInsensitive) == 0) return control;
    }
    return nullptr;
}

QVariant qelcheckboxvaluedgroup::GetValue(const QVariant& txInput) const {
    const QList<QWidget*> all = controls();
    switch (m_nGetMethod) {
        case 0: {
            QWidget* control = nullptr;
            if (isNumber(txInput)) {
                const int position = clampedInt(txInput);
                if (position >= 1 && position <= all.size()) control = all[position - 1];
            } else if (txInput.metaType().id() == QMetaType::QString) {
                control = byCaption(txInput.toString());
            }
            return control ? valueOf(control) : QVariant(false);
        }
        case 1: {
            QStringList quoted;
            for (QWidget* control : all) {
                const QVariant value = valueOf(control);
                if (!isEmptyValue(value)) quoted << u'"' + valueText(value) + u'"';
            }
            return quoted.join(u',');
        }
        case 2: {
            QStringList values;
            for (QWidget* control : all) values << valueText(valueOf(control));
            return values.join(u',');
        }
        default:
            return QVariant(false);
    }
}

bool qelcheckboxvaluedgroup::SetValue(const QVariant& txButton, const QVariant& txValue) {
    if (!isState(txValue)) return false;
    QWidget* control = nullptr;
    if (isNumber(txButton)) {
        const QList<QWidget*> all = controls();
        const int position = clampedInt(txButton);
        if (position >= 1 && position <= all.size()) control = all[position - 1];
    } else if (txButton.metaType().id() == QMetaType::QString) {
        control = byCaption(txButton.toString());
    }
    if (!control) return false;
    (void)framework::callMethod(control, QStringLiteral("SetValue"), {txValue});
    return true;
}

}  // namespace ui::controls
