#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <vector>

class QWebEngineView;

namespace zav {

// One picture of the page in a view, at a width and the page's full height (up to the tallest
// picture made), taken band by band. A display draws the parts of a window that lie outside its
// screen late or not at all, so a view as tall as the page grabbed at once can come out blank
// below its first screen. Here the view is no taller than its screen, scrolled to each band, and
// a band is taken only once its text shows ink throughout (`PageInk::textIsDrawn`). A band that
// is not drawn in time ends the picture with a null image: a picture is whole or there is none.
// Lives on the view's thread, as a child of `owner`; it deletes itself once it has answered.
class PageSnapshot : public QObject {
public:
    using Completion = std::function<void(const QImage&)>;

    static void take(QObject* owner, QWebEngineView* view, int width, Completion completion);

    // The tallest picture made, in the page's pixels.
    static constexpr int maximumHeight = 16384;

private:
    PageSnapshot(QObject* owner, QWebEngineView* view, int width, Completion completion);

    void measure();
    void scrollToBand();
    void checkBand();
    bool showsBandMark(const QImage& grab) const;
    void finish(const QImage& image);

    QWebEngineView* view_;
    int width_;
    Completion completion_;
    QTimer poll_;
    QElapsedTimer bandClock_;
    std::vector<QRectF> lines_; // every stretch of text in the page, in the page's coordinates
    int pageHeight_ = 0;
    int bandHeight_ = 0;
    int nextBandTop_ = 0;
    int bandTop_ = 0;
    bool scrolled_ = false; // the page stands at the band's top (the answer to the scroll came)
    QRgb bandMark_ = qRgb(0, 7, 211); // the colour of the strip that shows the band asked for
    qint64 inkSince_ = -1; // when the band's text was first seen drawn; -1 while it is not
    QImage previousGrab_;
    QImage picture_;
};

} // namespace zav
