#include "ui/controls/progress.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

#include "framework/factory.h"
#include "ui/whole_numbers.h"

namespace ui::controls {

KES_REGISTER_CLASS(qelprogressbar, "controls");
KES_REGISTER_CLASS(qelprogressbarform, "controls");
KES_REGISTER_CLASS(qelprogressbarmirror, "controls");

// ---- qelprogressbar

qelprogressbar::qelprogressbar(QWidget* parent)
    : qelcontainer(parent), m_completed(new qelshape(this)) {
    setFrameShape(QFrame::Box);
    setLineWidth(m_borderWidth);
    resize(200, 20);
    m_completed->setObjectName(QStringLiteral("shpCompleted"));
    m_completed->setAutoFillBackground(true);  // solid fill
    QPalette fill = m_completed->palette();
    fill.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    m_completed->setPalette(fill);
    m_completed->setGeometry(m_borderWidth, m_borderWidth, 0, height() - 2 * m_borderWidth);
}

void qelprogressbar::setBorderWidth(int width) {
    m_borderWidth = width;
    setLineWidth(width);
}

bool qelprogressbar::SetValue(const QVariant& tnValue) {
    if (!isNumber(tnValue)) return true;  // anything else is ignored
    m_value = tnValue.toDouble();
    const double filled = m_nIncrement * tnValue.toDouble();
    // Beyond the bar the shape is cut off by it: a full bar.
    const int bar = std::max(0, width() - 2 * m_borderWidth);
    m_completed->resize(std::clamp(clampedPixels(filled), 0, bar), m_completed->height());
    return true;
}

void qelprogressbar::SetBar(const QVariant& tnStart, const QVariant& tnFinish,
                            const QVariant& tnInitial) {
    if (isNumber(tnStart)) m_nStart = tnStart.toDouble();
    if (isNumber(tnFinish)) m_nFinish = tnFinish.toDouble();
    m_nIncrement = m_nFinish == m_nStart ? 1.0 : width() / std::fabs(m_nFinish - m_nStart);
    m_completed->setGeometry(m_borderWidth, m_borderWidth, 0, height() - 2 * m_borderWidth);
    SetValue(isNumber(tnInitial) ? tnInitial.toDouble() : m_nStart);
}

void qelprogressbar::Increment(const QVariant& tnIncrement) {
    if (!isNumber(m_value)) return;  // no position before SetBar
    const double step = isNumber(tnIncrement) ? tnIncrement.toDouble() : 1.0;
    const double next = m_value.toDouble() + step;
    if (next >= std::min(m_nStart, m_nFinish) && next <= std::max(m_nStart, m_nFinish)) {
        SetValue(next);
    }
}

// ---- qelprogressbarform

qelprogressbarform::qelprogressbarform(QWidget* parent)
    : qelform(parent), m_bar(new qelprogressbar(this)) {
    m_windowType = kModeless;
    m_minButton = false;
    m_maxButton = false;
    m_controlBox = false;
    m_alwaysOnTop = true;
    setCursor(Qt::WaitCursor);  // the hourglass over it
    m_bar->setObjectName(QStringLiteral("cntProgress"));
    m_bar->setGeometry(10, 10, 300, 20);
    resize(320, 40);
}

void qelprogressbarform::advance(const QVariant& ticks) {
    m_bar->Increment(ticks);
    if (isVisible()) {
        if (QWidget* frame = frameWidget()) frame->raise();  // stays on top
        m_bar->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

QVariant qelprogressbarform::Execute(const QVariant& tnTicks) {
    advance(tnTicks);
    return true;
}

void qelprogressbarform::Increment(const QVariant& tnTicks) { advance(tnTicks); }

// ---- qelprogressbarmirror

qelprogressbarmirror::qelprogressbarmirror(QWidget* parent) : qelprogressbarform(parent) {}

bool qelprogressbarmirror::Init(const QVariantList& args) {
    const QVariant caption = args.value(0);
    setWindowTitle(caption.metaType().id() == QMetaType::QString && !caption.isNull()
                       ? caption.toString()
                       : QStringLiteral("Processing..."));
    bar()->SetBar(args.value(1), args.value(2), args.value(3));
    return qelprogressbarform::Init(args);
}

QVariant qelprogressbarmirror::Execute(const QVariant& txValue) {
    advance({});
    return txValue;
}

}  // namespace ui::controls
