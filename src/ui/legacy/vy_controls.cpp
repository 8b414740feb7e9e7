#include "ui/legacy/vy_controls.h"

#include <QEvent>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QSysInfo>

#include "framework/factory.h"
#include "ui/legacy/vy_forms.h"

namespace ui::legacy {

KES_REGISTER_CLASS(vylabel, "legacy");
KES_REGISTER_CLASS(vylargelabel, "legacy");
KES_REGISTER_CLASS(vylabelwrap, "legacy");
KES_REGISTER_CLASS(vylinelabel, "legacy");
KES_REGISTER_CLASS(vydropdown, "legacy");
KES_REGISTER_CLASS(vylistbox, "legacy");
KES_REGISTER_CLASS(vycheckbox, "legacy");
KES_REGISTER_CLASS(vypicturecheckbox, "legacy");
KES_REGISTER_CLASS(vyoptiongroup, "legacy");
KES_REGISTER_CLASS(vypageframe, "legacy");
KES_REGISTER_CLASS(vyline, "legacy");
KES_REGISTER_CLASS(vyshape, "legacy");
KES_REGISTER_CLASS(vytimer, "legacy");

// ---- labels

vylabel::vylabel(QWidget* parent) : QLabel(parent) { setText(QStringLiteral("Label1")); }

vylargelabel::vylargelabel(QWidget* parent) : QLabel(parent) { setText(QStringLiteral("Label1")); }

vylabelwrap::vylabelwrap(QWidget* parent) : vylabel(parent) { setWordWrap(true); }

vylinelabel::vylinelabel(QWidget* parent) : QLabel(parent) {
    setText(QStringLiteral("Label1"));
    if (parent) takeWindowColour();
}

bool vylinelabel::Init(const QVariantList&) {
    if (parentWidget()) takeWindowColour();
    return true;
}

bool vylinelabel::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && !m_coloured && parentWidget()) {
        takeWindowColour();
    }
    return QLabel::event(event);
}

void vylinelabel::takeWindowColour() {
    QWidget* form = owningForm(this);
    if (!form) return;
    m_coloured = true;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, form->palette().color(QPalette::Window));
    setPalette(palette);
    setAutoFillBackground(true);
}

// ---- lists

vydropdown::vydropdown(QWidget* parent) : QComboBox(parent) { setEditable(false); }

// ---- check boxes

QString osVersionText() {
    QString type = QSysInfo::kernelType();
    if (type == QLatin1String("winnt")) type = QStringLiteral("Windows");
    return type + u' ' + QSysInfo::kernelVersion();
}

bool shellVersion4() {
    return QSysInfo::kernelType() == QLatin1String("winnt") &&
           osVersionText().contains(QStringLiteral("4."));
}

vycheckbox::vycheckbox(QWidget* parent) : QCheckBox(parent) {
    setText(QStringLiteral("Check1"));
    connect(this, &QCheckBox::clicked, this, [this] { Click(); });
}

void vycheckbox::Click() {
    if (shellVersion4()) return;
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

QSize vypicturecheckbox::sizeHint() const {
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    option.icon = icon();
    option.iconSize = iconSize();
    const QSize content = fontMetrics().size(Qt::TextShowMnemonic, text()).expandedTo(iconSize());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

void vypicturecheckbox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    option.icon = icon();
    option.iconSize = iconSize();
    if (isChecked()) option.state |= QStyle::State_On | QStyle::State_Sunken;
    if (isDown()) option.state |= QStyle::State_Sunken;
    painter.drawControl(QStyle::CE_PushButton, option);
}

// ---- vyoptiongroup

vyoptiongroup::vyoptiongroup(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    m_group.setExclusive(true);
    const char* captions[] = {"Option1", "Option2"};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(captions[i]), this);
        button->setObjectName(QString::fromLatin1(captions[i]));
        button->move(5, 5 + i * 22);
        m_group.addButton(button, i + 1);
    }
    resize(90, 50);
    setValue(1);
}

QRadioButton* vyoptiongroup::button(int number) const {
    return qobject_cast<QRadioButton*>(m_group.button(number));
}

int vyoptiongroup::value() const { return std::max(0, m_group.checkedId()); }

void vyoptiongroup::setValue(int value) {
    if (QRadioButton* chosen = button(value)) {
        chosen->setChecked(true);
        return;
    }
    m_group.setExclusive(false);
    for (QAbstractButton* each : m_group.buttons()) each->setChecked(false);
    m_group.setExclusive(true);
}

// ---- vypageframe

vypageframe::vypageframe(QWidget* parent) : QTabWidget(parent) {
    for (const char* caption : {"Page1", "Page2"}) {
        auto* page = new QWidget(this);
        page->setObjectName(QString::fromLatin1(caption));
        addTab(page, QString::fromLatin1(caption));
    }
}

// ---- vyline, vyshape

vyline::vyline(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Plain);
}

vyshape::vyshape(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
}

}  // namespace ui::legacy
