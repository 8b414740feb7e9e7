#include "errors/error_message.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

#include "framework/factory.h"
#include "platform/message_service.h"
#include "statements/resolution.h"
#include "ui/simple_controls.h"

namespace errors {

KES_REGISTER_CLASS(qelErrorMessage, "errormanager");

namespace {

// The stop sign: the product's picture when it is there, else the platform's own.
QPixmap stopPicture() {
    const QString path =
        QApplication::applicationDirPath() + QStringLiteral("/../graphics/stop.bmp");
    QPixmap picture;
    if (QFile::exists(path) && picture.load(path)) return picture;
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32);
}

}  // namespace

qelMessageButton::qelMessageButton(QWidget* parent) : ui::qelcommandbutton(parent) {
    setText(QStringLiteral("Command1"));
}

void qelMessageButton::Click() {
    auto* form = qobject_cast<ui::qelform*>(window());
    if (form == nullptr) return;
    form->SetValue(text());
    form->Hide();
}

ErrorMessageBox::ErrorMessageBox(QWidget* parent) : ui::qeleditbox(parent) {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

qelErrorMessage::qelErrorMessage(QWidget* parent) : ui::qelform(parent) {
    setWindowTitle(QStringLiteral("Error"));
    m_maxButton = false;
    m_minButton = false;
    m_windowType = kModal;
    m_showWindow = kTopLevel;
    m_autoCenter = true;

    auto* icon = new ui::qelimage(this);
    icon->setObjectName(QStringLiteral("imgIcon"));
    icon->setPixmap(stopPicture());
    icon->setGeometry(kMargin, kMargin, kIconSize, kIconSize);

    auto* message = new ErrorMessageBox(this);
    message->setObjectName(QStringLiteral("edtMessage"));
    const int messageLeft = kMargin + kIconSize + kMargin;
    message->setGeometry(messageLeft, kMargin, kMessageWidth, kMessageHeight);

    const QString captions[] = {ccMSG_CANCEL, ccMSG_CONTINUE, ccMSG_RETRY, ccMSG_QUIT, ccMSG_DEBUG};
    const char* names[] = {"cmdCancel", "cmdContinue", "cmdRetry", "cmdQuit", "cmdDebug"};
    const int top = kMargin + kMessageHeight + kMargin;
    int left = kMargin;
    for (int i = 0; i < 5; ++i) {
        auto* button = new qelMessageButton(this);
        button->setObjectName(QString::fromLatin1(names[i]));
        button->setText(captions[i]);
        button->setGeometry(left, top, kButtonWidth, kButtonHeight);
        left += kButtonWidth + kButtonGap;
    }
    const int width = std::max(messageLeft + kMessageWidth, left - kButtonGap) + kMargin;
    resize(width, top + kButtonHeight + kMargin);
}

bool qelErrorMessage::Init(const QVariantList& args) {
    const bool showDebug = args.value(0).typeId() == QMetaType::Bool && args.value(0).toBool();
    if (!showDebug) {
        auto* debug = findChild<QWidget*>(QStringLiteral("cmdDebug"));
        auto* quit = findChild<QWidget*>(QStringLiteral("cmdQuit"));
        auto* cancel = findChild<QWidget*>(QStringLiteral("cmdCancel"));
        debug->setVisible(false);
        debug->setEnabled(false);
        const int width = quit->x() + quit->width() + cancel->x();
        resize(width, height());
        if (auto* message = findChild<QWidget*>(QStringLiteral("edtMessage"))) {
            message->resize(width - message->x() - kMargin, message->height());
        }
    }
    return ui::qelform::Init(args);
}

void qelErrorMessage::Show(int tnStyle) {
    platform::messageService().bell();
    m_windowType = tnStyle == 0 ? kModeless : kModal;
    ui::qelform::Show();
}

}  // namespace errors
