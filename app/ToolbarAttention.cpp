/*
 * Animates toolbars with chains of timed steps. RunSteps walks a list of (delay, action) pairs on
 * one single-shot QTimer owned by the widget, and NudgeToolbar and FlashToolbar each build such a
 * list. RevealToolbar decides whether a toolbar is out of sight, re-places it by docking or moving
 * it, and then starts the shake and the glow. The steps run from the event loop, so each call
 * returns before its animation ends.
 */
#include "ToolbarAttention.h"

#include <QColor>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vantorel {

namespace {

// Runs `steps` one after the other, each after its delay, while the widget lives.
void RunSteps(QWidget* widget, std::vector<std::pair<int, std::function<void(QWidget&)>>> steps,
              std::function<void(QWidget&)> done = {}) {
    // The step index lives in a shared_ptr because connect stores a copy of the lambda, and every
    // timeout must advance the same counter.
    auto state = std::make_shared<std::size_t>(0);
    // Parented to the widget, so the timer is destroyed with it if the widget goes first.
    auto timer = new QTimer(widget);
    timer->setSingleShot(true);
    auto shared = std::make_shared<decltype(steps)>(std::move(steps));
    // The QPointer turns null when the widget is destroyed, and a pending timeout then does
    // nothing.
    QPointer<QWidget> guard(widget);
    QObject::connect(timer, &QTimer::timeout, widget, [guard, timer, state, shared, done] {
        if (!guard)
            return;
        // After the last step, done runs once and the timer removes itself. deleteLater is used
        // because this code is running inside the timer's own slot.
        if (*state >= shared->size()) {
            if (done)
                done(*guard);
            timer->deleteLater();
            return;
        }
        // Each step runs first, and its paired delay is the wait before the next one. The index
        // advances before the step runs.
        auto& [delay, step] = (*shared)[(*state)++];
        step(*guard);
        timer->start(delay);
    });
    // A delay of 0 runs the first step on the next pass of the event loop, not inside this call.
    timer->start(0);
}

} // namespace

void NudgeToolbar(QWidget* toolbar) {
    if (!toolbar)
        return;
    std::vector<std::pair<int, std::function<void(QWidget&)>>> steps;
    // For one call, count steps move the widget 1 px right and then count steps move it 1 px left,
    // each followed by pause ms. For example, shake(9, 5) makes 18 steps over about 90 ms.
    const auto shake = [&steps](int count, int pause) {
        for (int direction : {1, -1})
            for (int i = 0; i < count; ++i)
                steps.push_back({pause, [direction](QWidget& w) { w.move(w.pos() + QPoint(direction, 0)); }});
    };
    shake(9, 5);
    // The two calls give 18 + 8 = 26 steps, and the net movement is zero.
    shake(4, 15);
    RunSteps(toolbar, std::move(steps));
}

void FlashToolbar(QWidget* toolbar) {
    if (!toolbar)
        return;
    // The palette and the fill flag are captured before any step changes them, so the done
    // callback can restore them.
    const QPalette own = toolbar->palette();
    const bool ownFill = toolbar->autoFillBackground();
    const QColor normal = own.color(QPalette::Window);
    const QColor light(248, 248, 216);
    std::vector<std::pair<int, std::function<void(QWidget&)>>> steps;
    // 10 % .. 100 % and back to 0 %.
    for (int tenth : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0})
        steps.push_back({25, [=](QWidget& w) {
                             // Integer blend in tenths. For example, with from 200, to 248 and
                             // tenth 3: 200 + 48*3/10 = 214. At tenth 10 the result is exactly the
                             // light colour.
                             const auto blend = [tenth](int from, int to) { return from + (to - from) * tenth / 10; };
                             QPalette p = own;
                             p.setColor(QPalette::Window,
                                        QColor(blend(normal.red(), light.red()), blend(normal.green(), light.green()),
                                               blend(normal.blue(), light.blue())));
                             // Without autoFillBackground the Window colour of the palette would
                             // not be painted behind the toolbar.
                             w.setAutoFillBackground(true);
                             w.setPalette(p);
                         }});
    // The last step (tenth 0) already shows the normal colour. This callback also puts back the
    // original palette object and the original fill flag.
    RunSteps(toolbar, std::move(steps), [own, ownFill](QWidget& w) {
        w.setPalette(own);
        w.setAutoFillBackground(ownFill);
    });
}

void RevealToolbar(QMainWindow& window, QToolBar& toolbar, bool flash) {
    const QRect frame = window.geometry();
    // A hidden toolbar is always re-placed.
    bool place = toolbar.isHidden();
    if (!toolbar.isFloating()) {
        // Docked so far right that less than half of it shows inside the window.
        const int left = toolbar.mapTo(&window, QPoint(0, 0)).x();
        // For example, with a window 800 wide, a toolbar at x 700 and width 300: 800 - 700 = 100 <
        // 150 + 50, so the toolbar is re-placed.
        place = place || window.width() - left < toolbar.width() / 2 + 50;
    } else if (const QScreen* screen = toolbar.screen()) {
        // The available screen area is widened by 10 px on each side, so a floating toolbar that
        // slightly overhangs the edge still counts as in view.
        const QRect available = screen->availableGeometry().adjusted(-10, -10, 10, 10);
        place = place || !available.contains(toolbar.frameGeometry());
    }
    // A toolbar already in view is only raised, not moved or animated.
    if (!place) {
        toolbar.raise();
        return;
    }
    const bool floating = toolbar.isFloating();
    if (floating) {
        // Centred over the window, just above its bottom edge.
        toolbar.move(frame.center().x() - toolbar.width() / 2, frame.bottom() - toolbar.height() - 10);
    } else {
        // The break puts the toolbar on a new bottom line of its own instead of beside other
        // bottom toolbars.
        window.addToolBarBreak(Qt::BottomToolBarArea);
        window.addToolBar(Qt::BottomToolBarArea, &toolbar);
    }
    toolbar.show();
    toolbar.raise();
    // Only a floating toolbar is shaken. A docked one is only shown, and flashed when flash is
    // set.
    if (floating)
        NudgeToolbar(&toolbar);
    if (flash)
        FlashToolbar(&toolbar);
}

} // namespace vantorel
