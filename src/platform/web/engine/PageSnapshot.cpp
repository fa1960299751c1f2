#include "platform/web/engine/PageSnapshot.h"

#include "platform/web/PageInk.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

namespace zav {

namespace {

// Time for the page to lay itself out at the snapshot's width before it is measured.
constexpr int layoutDelayMs = 200;
constexpr int pollIntervalMs = 40;
// A band not drawn this long after the previous one (or the page not measured this long after
// the snapshot began) is taken as one the display cannot draw.
constexpr qint64 bandDeadlineMs = 15000;
// A band that keeps changing once its text is drawn (an animated image) is taken after this long.
constexpr qint64 settleLimitMs = 1000;
// Smaller stretches of text may be a glyph's empty side only.
constexpr double minimumSide = 4;
// A display draws a page in tiles: text is judged stripe by stripe, each about a tile tall, so a
// band drawn in part is not taken, yet no single word has to show ink.
constexpr int stripeHeight = 128;
// The strip along the view's lower edge that shows which band the display has drawn: the page
// reports its scroll position to the view late or not at all, so the picture itself must say it.
constexpr int bandMarkHeight = 4;

// The page's height and every stretch of its visible text (each word's boxes, cut to the boxes
// of the scrolling or clipping elements around it), in the page's coordinates. Words are taken
// one by one so that no box covers only the spaces of an indented line.
const QString measureScript = QStringLiteral(R"JS((() => {
  // Scrolled by the snapshot alone: a scroll bar would narrow the page and be drawn into every band.
  document.documentElement.style.overflow = 'hidden';
  const limit = %1;
  const sx = window.scrollX, sy = window.scrollY;
  const whole = {l: -Infinity, t: -Infinity, r: Infinity, b: Infinity};
  const clips = new Map();
  const clipOf = (element) => {
    if (!element || element === document.documentElement || element === document.body) return whole;
    let clip = clips.get(element);
    if (clip) return clip;
    clip = clipOf(element.parentElement);
    const style = getComputedStyle(element);
    if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
      const box = element.getBoundingClientRect();
      clip = {l: Math.max(clip.l, box.left), t: Math.max(clip.t, box.top),
              r: Math.min(clip.r, box.right), b: Math.min(clip.b, box.bottom)};
    }
    clips.set(element, clip);
    return clip;
  };
  // Text in the colour of what lies behind it shows no ink even where the display has drawn it.
  const backgrounds = new Map();
  const backgroundOf = (element) => {
    if (!element) return 'rgb(255, 255, 255)';
    let colour = backgrounds.get(element);
    if (colour) return colour;
    colour = getComputedStyle(element).backgroundColor;
    if (colour === 'transparent' || /,\s*0\)$/.test(colour)) colour = backgroundOf(element.parentElement);
    backgrounds.set(element, colour);
    return colour;
  };
  // A closed disclosure lays out what it holds below its summary but draws none of it.
  const folded = (element) => {
    for (let e = element; e && e.parentElement; e = e.parentElement) {
      const p = e.parentElement;
      if (p.tagName === 'DETAILS' && !p.open && e !== p.querySelector(':scope > summary')) return true;
    }
    return false;
  };
  const lines = [];
  const range = document.createRange();
  const walker = document.createTreeWalker(document.body || document.documentElement, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || !/\S/.test(node.data)) continue;
    const style = getComputedStyle(parent);
    if (style.visibility !== 'visible' || /,\s*0\)$/.test(style.color) || style.color === backgroundOf(parent) || folded(parent)) continue;
    const clip = clipOf(parent);
    for (const word of node.data.matchAll(/\S+/g)) {
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word[0].length);
      for (const box of range.getClientRects()) {
        const l = Math.max(box.left, clip.l), t = Math.max(box.top, clip.t);
        const r = Math.min(box.right, clip.r), b = Math.min(box.bottom, clip.b);
        if (r - l >= %2 && b - t >= %2 && t + sy < limit)
          lines.push(l + sx, t + sy, r - l, b - t);
      }
    }
  }
  const height = Math.ceil(Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0));
  const mark = document.createElement('div');
  mark.id = '__zavBandMark';
  mark.style.cssText = 'position: fixed; left: 0; right: 0; bottom: 0; height: %3px; z-index: 2147483647; margin: 0; border: 0';
  document.documentElement.appendChild(mark);
  // Room below the page for the strip to cover, so that the page's last rows can scroll above it.
  const room = document.createElement('div');
  room.style.cssText = 'height: %3px; margin: 0; border: 0';
  document.documentElement.appendChild(room);
  // The rows that can scroll above the strip: a page shorter than the view is as tall as the view.
  const reach = document.documentElement.scrollHeight - %3;
  return {height: Math.min(height, reach), viewHeight: window.innerHeight - %3, lines: lines};
})())JS");

} // namespace

void PageSnapshot::take(QObject* owner, QWebEngineView* view, int width, Completion completion)
{
    new PageSnapshot(owner, view, width, std::move(completion));
}

PageSnapshot::PageSnapshot(QObject* owner, QWebEngineView* view, int width, Completion completion)
    : QObject(owner)
    , view_(view)
    , width_(std::max(width, 1))
    , completion_(std::move(completion))
{
    poll_.setInterval(pollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &PageSnapshot::checkBand);
    // The view stays within its screen, where the display draws all of it.
    QScreen* screen = view_->screen() ? view_->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, width_, 1024);
    view_->move(available.topLeft());
    view_->resize(width_, std::max(available.height(), 64));
    view_->show();
    bandClock_.start();
    poll_.start();
    QTimer::singleShot(layoutDelayMs, this, &PageSnapshot::measure);
}

void PageSnapshot::measure()
{
    // The page answers scripts without knowing of this object, which may be gone by then.
    const QString script = measureScript.arg(maximumHeight).arg(minimumSide).arg(bandMarkHeight);
    view_->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
        [this, self = QPointer<PageSnapshot>(this)](const QVariant& result) {
            if (!self || !completion_)
                return;
            const QVariantMap measured = result.toMap();
            const QVariantList numbers = measured.value(QStringLiteral("lines")).toList();
            for (qsizetype i = 0; i + 3 < numbers.size(); i += 4)
                lines_.emplace_back(numbers[i].toDouble(), numbers[i + 1].toDouble(), numbers[i + 2].toDouble(),
                    numbers[i + 3].toDouble());
            pageHeight_ = std::clamp(measured.value(QStringLiteral("height")).toInt(), 1, maximumHeight);
            const int viewHeight = measured.value(QStringLiteral("viewHeight")).toInt();
            if (viewHeight < 1) {
                finish(QImage());
                return;
            }
            bandHeight_ = std::min(viewHeight, pageHeight_);
            // A page shorter than the screen is one band of the page's own height.
            if (bandHeight_ + bandMarkHeight < view_->height())
                view_->resize(width_, bandHeight_ + bandMarkHeight);
            nextBandTop_ = 0;
            scrollToBand();
        });
}

void PageSnapshot::scrollToBand()
{
    const int top = std::min(nextBandTop_, pageHeight_ - bandHeight_);
    previousGrab_ = QImage();
    inkSince_ = -1;
    bandClock_.start();
    bandMark_ = qRgb((qRed(bandMark_) + 53) % 256, 7, 211);
    const QString script = QStringLiteral(
        "window.scrollTo(0, %1); document.getElementById('__zavBandMark').style.background = '%2'; window.scrollY")
                               .arg(top)
                               .arg(QColor(bandMark_).name());
    view_->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
        [this, self = QPointer<PageSnapshot>(this)](const QVariant& scrolled) {
            if (!self || !completion_)
                return;
            const int scrolledTop = static_cast<int>(std::lround(scrolled.toDouble()));
            // A page that scrolls no further than the band taken last (it grew shorter since it
            // was measured) ends with the rows it has shown.
            if (!picture_.isNull() && scrolledTop <= bandTop_) {
                QImage shown = picture_.copy(0, 0, picture_.width(),
                    static_cast<int>(std::lround((bandTop_ + bandHeight_) * picture_.devicePixelRatio())));
                shown.setDevicePixelRatio(picture_.devicePixelRatio());
                finish(shown);
                return;
            }
            bandTop_ = scrolledTop;
            scrolled_ = true;
        });
}

bool PageSnapshot::showsBandMark(const QImage& grab) const
{
    // The middle row of the strip, at a few places across: the colour of this band's mark, give or
    // take a step of blending.
    const int y = grab.height() - std::max(1, static_cast<int>(std::lround(bandMarkHeight * grab.devicePixelRatio() / 2)));
    for (const int x : {grab.width() / 8, grab.width() / 2, grab.width() * 7 / 8}) {
        const QRgb seen = grab.pixel(x, y);
        if (std::abs(qRed(seen) - qRed(bandMark_)) > 2 || std::abs(qGreen(seen) - qGreen(bandMark_)) > 2
            || std::abs(qBlue(seen) - qBlue(bandMark_)) > 2)
            return false;
    }
    return true;
}

void PageSnapshot::checkBand()
{
    if (bandClock_.elapsed() > bandDeadlineMs) {
        finish(QImage());
        return;
    }
    if (!scrolled_)
        return;
    const QImage grab = view_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = grab.devicePixelRatio();
    // Until the display has drawn the page at the band's scroll position, it shows the last one.
    if (grab.isNull() || !showsBandMark(grab))
        return;
    const int bandBottom = bandTop_ + bandHeight_;
    int nextTop = bandBottom;
    std::vector<QRect> words;
    for (const QRectF& line : lines_) {
        if (line.bottom() <= bandTop_ || line.top() >= bandBottom)
            continue;
        // A line cut by the band's lower edge is checked whole in the next band, which starts at it.
        const bool cut = line.top() < bandTop_ || line.bottom() > bandBottom;
        if (cut && line.height() <= bandHeight_) {
            if (line.bottom() > bandBottom && line.top() > bandTop_)
                nextTop = std::min(nextTop, static_cast<int>(std::floor(line.top())));
            continue;
        }
        // Text beside the view (a wide table's far columns) is not in the picture.
        const QRectF inView = line.translated(0, -bandTop_).intersected(QRectF(0, 0, width_, bandHeight_));
        if (inView.width() < minimumSide || inView.height() < minimumSide)
            continue;
        words.emplace_back(QPoint(std::ceil(inView.left() * scale), std::ceil(inView.top() * scale)),
            QPoint(std::floor(inView.right() * scale) - 1, std::floor(inView.bottom() * scale) - 1));
    }
    const bool drawn = PageInk::textIsDrawn(grab, words, static_cast<int>(std::lround(stripeHeight * scale)));
    if (!drawn) {
        inkSince_ = -1;
        previousGrab_ = QImage();
        return;
    }
    // Drawn text first; then one more look, so a frame still being put on screen is not taken.
    if (inkSince_ < 0)
        inkSince_ = bandClock_.elapsed();
    const bool settled = grab == previousGrab_ || bandClock_.elapsed() - inkSince_ > settleLimitMs;
    previousGrab_ = grab;
    if (!settled)
        return;
    scrolled_ = false;

    if (picture_.isNull()) {
        picture_ = QImage(grab.width(), std::lround(pageHeight_ * scale), QImage::Format_RGB32);
        picture_.fill(grab.pixel(0, 0));
        picture_.setDevicePixelRatio(scale);
    }
    QPainter painter(&picture_);
    painter.drawImage(QPointF(0, bandTop_), grab, QRectF(0, 0, grab.width(), std::lround(bandHeight_ * scale)));
    painter.end();

    if (bandBottom >= pageHeight_) {
        finish(picture_);
        return;
    }
    nextBandTop_ = std::max(nextTop, bandTop_ + 1);
    scrollToBand();
}

void PageSnapshot::finish(const QImage& image)
{
    poll_.stop();
    const Completion completion = std::move(completion_);
    deleteLater();
    if (completion)
        completion(image);
}

} // namespace zav
