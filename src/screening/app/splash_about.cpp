#include "screening/app/splash_about.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <QWindow>
#include <cstdint>

#include "framework/factory.h"
#include "framework/meta_access.h"
#include "screening/app/pictures.h"
#include "ui/buttons.h"
#include "ui/simple_controls.h"

namespace screening {

KES_REGISTER_CLASS(splash, "KestrineBaseClass");
KES_REGISTER_CLASS(about, "KestrineBaseClass");

namespace {

constexpr qint64 kLargestProgram = 256LL * 1024 * 1024;

std::uint32_t dword(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

bool developmentLayout() {
    engine::Result<QVariant> develop = framework::resolvePath(QStringLiteral("oAppType.lDevelop"));
    return develop && develop.value().toBool();
}

ui::qellabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
    auto* made = new ui::qellabel(parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setText(text);
    made->setGeometry(x, y, w, 18);
    return made;
}

}  // namespace

QString fileVersion(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestProgram) return {};
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("MZ")) return {};
    // The fixed part of the version resource: signature, structure version, then the file
    // version as two double words (major.minor, build.revision).
    static const char kSignature[] = {'\xBD', '\x04', '\xEF', '\xFE'};
    const qsizetype at = bytes.indexOf(QByteArray(kSignature, 4));
    if (at < 0 || at + 16 > bytes.size()) return {};
    const std::uint32_t high = dword(bytes.constData() + at + 8);
    const std::uint32_t low = dword(bytes.constData() + at + 12);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(high >> 16)
        .arg(high & 0xFFFF)
        .arg(low >> 16)
        .arg(low & 0xFFFF);
}

// ---- splash

splash::splash(QWidget* parent) : qelform(parent), m_picture(new QLabel(this)) {
    m_windowType = kModeless;
    m_showWindow = kTopLevel;
    m_titleBar = false;
    m_minButton = false;
    m_maxButton = false;
    setWindowTitle(QStringLiteral("Loading Kestrine..."));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_picture->setObjectName(QStringLiteral("imgBackground"));
}

bool splash::Init(const QVariantList& args) {
    if (!qelform::Init(args)) return false;
    setNBorderStyle(0);
    setWindowIcon(QIcon(picturePath("vy.ico")));
    const QPixmap logo(picturePath("vylogo.gif"));
    m_picture->setPixmap(logo);
    m_picture->setGeometry(0, 0, logo.width(), logo.height());
    resize(logo.size());
    return true;
}

void splash::Show() {
    qelform::Show();
    (void)paintWhenShown(*this);
}

bool paintWhenShown(QWidget& window, int timeoutMs) {
    QWidget* top = window.window();
    top->show();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QWindow* handle = top->windowHandle();
        if (handle && handle->isExposed()) break;
        if (waited.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    top->repaint();
    QCoreApplication::processEvents();
    return true;
}

// ---- about

about::about(QWidget* parent) : qelform(parent) {
    m_windowType = kModal;
    m_showWindow = kTopLevel;
    m_minButton = false;
    m_maxButton = false;
    setWindowTitle(QStringLiteral("About Kestrine Professional"));
    auto* logo = new ui::qelimage(this);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setGeometry(50, 12, 360, 120);
    label(this, "lblVersion", QStringLiteral("Program Version:"), 20, 146, 110);
    label(this, "lblVersion_Data", QStringLiteral("3.6 (uncompiled)"), 134, 146, 306);
    label(this, "lblLocation", QStringLiteral("Program Location:"), 20, 166, 110);
    label(this, "lblLocation_Data", QStringLiteral("None found"), 134, 166, 306)
        ->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label(this, "lblCopyright",
          QStringLiteral("Kestrine Professional 3.6 - Copyright Quorvel. All rights reserved."), 20,
          194, 420);
    label(this, "lblFundamentalDataProviders",
          QStringLiteral("Fundamental company data provided by Quorvel Data Services."), 20, 214,
          420);
    label(this, "lblEarningsDataProviders",
          QStringLiteral("Earnings estimates provided by Quorvel Research."), 20, 234, 420);
    auto* ok = new ui::qelcancelbutton(this);
    ok->setObjectName(QStringLiteral("cmdOk"));
    ok->setText(QStringLiteral("Ok"));
    ok->setGeometry(190, 262, 80, 25);
    resize(460, 300);
}

bool about::Init(const QVariantList& args) {
    if (!qelform::Init(args)) return false;
    setWindowIcon(QIcon(picturePath("vy.ico")));
    if (auto* logo = findChild<QLabel*>(QStringLiteral("imgLogo"))) {
        logo->setPixmap(QPixmap(picturePath("vylogo.gif")));
    }
    if (!developmentLayout()) {
        const QString version = fileVersion(QStringLiteral("vy.exe"));
        if (!version.isEmpty()) {
            findChild<QLabel*>(QStringLiteral("lblVersion_Data"))->setText(version);
        }
    }
    findChild<QLabel*>(QStringLiteral("lblLocation_Data"))
        ->setText(QDir::toNativeSeparators(QDir::currentPath()));
    return true;
}

}  // namespace screening
