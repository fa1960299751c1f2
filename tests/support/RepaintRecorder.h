#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

namespace zav::test {

// Collects the regions a widget is asked to paint, as an event filter.
class RepaintRecorder : public QObject {
public:
    QRegion painted;

    // The pixels that differ between two pictures of the widget, and how many of them lie
    // outside what was repainted (which a partial repaint would have left stale).
    struct Changes {
        int changed = 0;
        int missed = 0;
    };
    Changes changesBetween(const QImage& before, const QImage& after) const
    {
        Changes result;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    ++result.changed;
                    result.missed += painted.contains(QPoint(x, y)) ? 0 : 1;
                }
        return result;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

} // namespace zav::test
