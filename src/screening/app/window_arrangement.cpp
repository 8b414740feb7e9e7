#include "screening/app/window_arrangement.h"

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPoint>
#include <algorithm>

namespace screening {

namespace {

constexpr int kSmallestStep = 20;

// The windows that take part: shown and not minimised.
QList<QMdiSubWindow*> arranged(QMdiArea& area, QMdiArea::WindowOrder order) {
    QList<QMdiSubWindow*> frames;
    for (QMdiSubWindow* frame : area.subWindowList(order)) {
        if (frame->isVisible() && !frame->isMinimized()) frames << frame;
    }
    return frames;
}

// One title bar: how far the inside of a window lies below its top edge.
int stepOf(const QMdiSubWindow& frame) {
    const QWidget* inside = frame.widget();
    return std::max(kSmallestStep, inside ? inside->y() : 0);
}

bool fits(const QMdiArea& area, const QPoint& at, const QMdiSubWindow& frame) {
    const QSize room = area.viewport()->size();
    return at.x() + frame.width() <= room.width() && at.y() + frame.height() <= room.height();
}

void restore(QMdiSubWindow& frame) {
    if (frame.isMaximized()) frame.showNormal();
}

}  // namespace

void cascadeWindows(QMdiArea& area) {
    QMdiSubWindow* active = area.activeSubWindow();
    QList<QMdiSubWindow*> frames = arranged(area, QMdiArea::StackingOrder);
    if (active && frames.removeOne(active)) frames << active;  // the active one ends on top
    QPoint at(0, 0);
    int run = 0;
    for (QMdiSubWindow* frame : frames) {
        restore(*frame);
        const int step = stepOf(*frame);
        if (at != QPoint(run * step, 0) && !fits(area, at, *frame)) {
            ++run;  // a new run, a little to the right of the last one
            at = QPoint(run * step, 0);
            if (!fits(area, at, *frame)) {
                run = 0;
                at = QPoint(0, 0);
            }
        }
        frame->move(at);
        frame->raise();
        at += QPoint(step, step);
    }
    if (active) area.setActiveSubWindow(active);
}

void tileWindows(QMdiArea& area) {
    const QList<QMdiSubWindow*> frames = arranged(area, QMdiArea::CreationOrder);
    const QSize room = area.viewport()->size();
    // When the rows fill the area, the next ones lie over them one title bar down and right, so
    // that no window hides another's title.
    QPoint origin(0, 0);
    int x = 0, y = 0, rowHeight = 0;
    for (QMdiSubWindow* frame : frames) {
        restore(*frame);
        if (x > origin.x() && x + frame->width() > room.width()) {
            x = origin.x();
            y += rowHeight;
            rowHeight = 0;
        }
        if (y > origin.y() && y + frame->height() > room.height()) {
            origin += QPoint(stepOf(*frame), stepOf(*frame));
            x = origin.x();
            y = origin.y();
            rowHeight = 0;
        }
        frame->move(x, y);
        x += frame->width();
        rowHeight = std::max(rowHeight, frame->height());
    }
}

void placeAfterLast(QMdiArea& area, QMdiSubWindow& frame) {
    const QList<QMdiSubWindow*> frames = arranged(area, QMdiArea::CreationOrder);
    QMdiSubWindow* before = nullptr;
    for (QMdiSubWindow* other : frames) {
        if (other != &frame) before = other;
    }
    if (!before) return;
    const int step = stepOf(*before);
    QPoint at = before->pos() + QPoint(step, step);
    if (!fits(area, at, frame)) at = QPoint(0, 0);
    frame.move(at);
}

}  // namespace screening
