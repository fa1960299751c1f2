// zav-edit driven as a person drives it: the program under a virtual X server of its own, real
// key presses, the note saved with Ctrl+S and read back, and pictures of the window.
#include "support/XvfbSession.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

using zav::test::XvfbSession;

namespace {

QString e2eReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A save writes a new file in the note's place (atomically), so each save gives a new inode.
std::optional<ino_t> e2eInode(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status.st_ino;
}

bool e2eWaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Pixels of `image` within `tolerance` of `colour` in every channel.
int e2eCountNear(const QImage& image, QRgb colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance
                && std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance)
                ++count;
        }
    }
    return count;
}

// Pixels darker than mid grey: the ink of text drawn in the theme's full text colour.
int e2eCountDark(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += qGray(line[x]) < 80 ? 1 : 0;
    }
    return count;
}

// The chart's three bar colours: its most frequent strong colours.
std::vector<QRgb> e2eBarColours(const QImage& chart)
{
    std::map<QRgb, int> frequencies;
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x) {
            const QColor colour = chart.pixelColor(x, y);
            if (colour.hsvSaturation() > 100)
                ++frequencies[colour.rgb()];
        }
    std::vector<std::pair<int, QRgb>> byFrequency;
    for (const auto& [colour, count] : frequencies)
        byFrequency.emplace_back(count, colour);
    std::sort(byFrequency.rbegin(), byFrequency.rend());
    std::vector<QRgb> bars;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, byFrequency.size()); ++i)
        bars.push_back(byFrequency[i].second);
    return bars;
}

// A light fill of a highlight rule as drawn over the page: its hue band, tinted, never ink.
enum class E2eTint { none, green, orange };

E2eTint e2eTintOf(QRgb pixel)
{
    const QColor colour = QColor::fromRgb(pixel);
    const int saturation = colour.hsvSaturation();
    if (colour.value() < 170 || saturation < 25 || saturation > 150)
        return E2eTint::none;
    const int hue = colour.hsvHue();
    if (hue >= 100 && hue <= 170)
        return E2eTint::green;
    if (hue >= 20 && hue <= 48)
        return E2eTint::orange;
    return E2eTint::none;
}

// The bounding boxes of the filled areas of one tint (cells with their text inside), large
// enough to be a table cell.
std::vector<QRect> e2eTintedCells(const QImage& image, E2eTint tint)
{
    const int width = image.width();
    const int height = image.height();
    std::vector<char> seen(std::size_t(width) * std::size_t(height), 0);
    std::vector<QRect> cells;
    std::vector<QPoint> stack;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (seen[at] || e2eTintOf(image.pixel(x, y)) != tint)
                continue;
            QRect box(x, y, 1, 1);
            int count = 0;
            stack.assign(1, QPoint(x, y));
            seen[at] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++count;
                box = box.united(QRect(p, QSize(1, 1)));
                for (const QPoint next : {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)}) {
                    if (next.x() < 0 || next.y() < 0 || next.x() >= width || next.y() >= height)
                        continue;
                    const std::size_t n = std::size_t(next.y()) * std::size_t(width) + std::size_t(next.x());
                    if (!seen[n] && e2eTintOf(image.pixel(next)) == tint) {
                        seen[n] = 1;
                        stack.push_back(next);
                    }
                }
            }
            if (box.width() >= 30 && box.height() >= 10 && count * 2 >= box.width() * box.height())
                cells.push_back(box);
        }
    return cells;
}

// The cell of `cells` whose column is that of `cell` and which sits right above it (`above`) or
// right below it.
std::optional<QRect> e2eNeighbour(const std::vector<QRect>& cells, const QRect& cell, bool above)
{
    for (const QRect& other : cells) {
        const int gap = above ? cell.top() - other.bottom() : other.top() - cell.bottom();
        if (std::abs(other.left() - cell.left()) <= 3 && std::abs(other.right() - cell.right()) <= 3 && gap >= 0
            && gap <= 8)
            return other;
    }
    return std::nullopt;
}

// The tour table's Total cells of Pens (over 100: green) and Stamps (under 40: orange), found
// as a green cell with an orange one right below it.
std::optional<std::pair<QRect, QRect>> e2eTotals(const QImage& image)
{
    const std::vector<QRect> oranges = e2eTintedCells(image, E2eTint::orange);
    for (const QRect& green : e2eTintedCells(image, E2eTint::green))
        if (const auto orange = e2eNeighbour(oranges, green, false))
            return std::make_pair(green, *orange);
    return std::nullopt;
}

// Pixels of `area` that differ between two pictures.
int e2eChanged(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(a.rect()).intersected(b.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
                ++count;
        }
    return count;
}

// A copy of the tour (the note, the notes it embeds and its picture) in a scratch folder, and
// zav-edit on its Welcome note under a virtual X server.
class ZavEditTour : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = XvfbSession::missingTool())
            GTEST_SKIP() << missing->toStdString() << " is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(folder_.isValid());
        const QDir tour(zav::test::sourcePath(QStringLiteral("examples/tour")));
        ASSERT_TRUE(QDir(folder_.path()).mkpath(QStringLiteral("images")));
        for (const QString& name : {QStringLiteral("Welcome.md"), QStringLiteral("Projects.md"),
                 QStringLiteral("Glossary.md"), QStringLiteral("images/chart.png")})
            ASSERT_TRUE(QFile::copy(tour.filePath(name), folder_.filePath(name))) << name.toStdString();
        note_ = folder_.filePath(QStringLiteral("Welcome.md"));
        original_ = e2eReadAll(note_);

        QString error;
        ASSERT_TRUE(x_.start(&error)) << error.toStdString();
        app_.setProcessEnvironment(x_.environment());
        app_.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        app_.start(QStringLiteral(ZAV_EDIT_PROGRAM), {note_});
        ASSERT_TRUE(app_.waitForStarted(30000)) << "zav-edit did not start";
        const auto window = x_.waitForWindow(QStringLiteral("^Welcome\\.md"), std::chrono::seconds(120));
        ASSERT_TRUE(window) << "no zav-edit window";
        window_ = *window;
        ASSERT_TRUE(x_.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window_}));
        // The window may be shown before the program reads keys: Ctrl+S is pressed until a save
        // answers. Nothing was typed, so the note is written back as it was read.
        const auto first = answersSave();
        ASSERT_TRUE(first) << "zav-edit never answered Ctrl+S";
        EXPECT_EQ(first->toStdString(), original_.toStdString()) << "opening and saving changed the note";
    }

    // Presses Ctrl+S until a save comes, with nothing typed since the last one; what it wrote.
    std::optional<QString> answersSave()
    {
        const QString expected = e2eReadAll(note_);
        const QDeadlineTimer ready(std::chrono::seconds(120));
        std::optional<QString> written;
        while (!written && !ready.hasExpired())
            written = saveExpecting(expected, std::chrono::seconds(3));
        return written;
    }

    void TearDown() override
    {
        if (app_.state() == QProcess::NotRunning)
            return;
        x_.key({QStringLiteral("ctrl+q")});
        if (!app_.waitForFinished(60000)) {
            app_.kill();
            app_.waitForFinished();
            // After a failed step the window may hold unsaved text and ask before it closes.
            if (!HasFailure())
                ADD_FAILURE() << "zav-edit did not quit on Ctrl+Q";
            return;
        }
        // A sanitizer report ends the program with an error code.
        EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app_.exitCode(), 0);
    }

    // Presses Ctrl+S and waits until a save writes `expected`: a save the window still owed an
    // earlier Ctrl+S may come first. The text last written, or none when no save came.
    std::optional<QString> saveExpecting(const QString& expected, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::optional<QString> written;
        pressSaveAndWait([&](const QString& text) { return text == expected; }, timeout, written);
        return written;
    }

    // Presses Ctrl+S until a save writes text that `wanted` accepts; the text last written.
    std::optional<QString> saveMatching(const std::function<bool(const QString&)>& wanted)
    {
        std::optional<QString> written;
        const QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!deadline.hasExpired() && !(written && wanted(*written)))
            if (!pressSaveAndWait(wanted, std::chrono::seconds(5), written))
                return std::nullopt;
        return written;
    }

    // Presses Ctrl+S once and waits for saves until one writes text that `wanted` accepts; each
    // save seen is put in `written`. False when the key could not be pressed.
    bool pressSaveAndWait(const std::function<bool(const QString&)>& wanted, std::chrono::milliseconds timeout,
        std::optional<QString>& written)
    {
        auto seen = e2eInode(note_);
        if (!x_.key({QStringLiteral("ctrl+s")}))
            return false;
        e2eWaitFor([&] {
            const auto now = e2eInode(note_);
            if (now == seen)
                return false;
            seen = now;
            written = e2eReadAll(note_);
            return wanted(*written);
        },
            timeout);
        return true;
    }

    bool keys(const QStringList& keys) { return x_.key(keys); }
    bool type(const QString& text) { return x_.type(text); }

    QImage picture() { return x_.grab(window_); }

    QTemporaryDir folder_;
    QString note_;
    QString original_;
    XvfbSession x_;
    QProcess app_;
    QString window_;
};

} // namespace

// One launch of zav-edit on the tour note, as a person would use it:
// - the window shows the note (its picture is not blank);
// - preview mode draws the note's picture in the text, source mode shows its Markdown instead,
//   and back in preview mode the picture is there again;
// - Return continues a list and ends it on an empty item;
// - a "json" block is left as typed while the caret is in it and pretty-printed once the caret
//   leaves; one Ctrl+Z takes the formatting back; Ctrl+S writes each state;
// - focus mode dims every paragraph but the caret's, and leaving it restores them.
TEST_F(ZavEditTour, PreviewListsJSONBlocksUndoSaveAndFocus)
{
    const QImage opened = picture();
    ASSERT_FALSE(opened.isNull()) << "no picture of the window";
    EXPECT_GE(opened.width(), 400);
    QSet<QRgb> colours;
    for (int y = 0; y < opened.height(); y += 2)
        for (int x = 0; x < opened.width(); x += 2)
            colours.insert(opened.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "the window's picture is blank";
    EXPECT_GT(e2eCountDark(opened), 2000) << "no text in the window's picture";

    const std::vector<QRgb> bars = e2eBarColours(QImage(folder_.filePath(QStringLiteral("images/chart.png"))));
    ASSERT_EQ(bars.size(), 3U);
    // The fewest pixels of any bar colour: every bar must show.
    const auto barPixels = [&](const QImage& image) {
        int fewest = std::numeric_limits<int>::max();
        for (const QRgb bar : bars)
            fewest = std::min(fewest, e2eCountNear(image, bar, 6));
        return fewest;
    };
    // A taller window and the caret at the end bring the chart (near the end) into view.
    ASSERT_TRUE(x_.xdotool({QStringLiteral("windowsize"), window_, QStringLiteral("1000"), QStringLiteral("1000")}));
    ASSERT_TRUE(keys({QStringLiteral("ctrl+End")}));
    QImage preview;
    EXPECT_TRUE(e2eWaitFor([&] {
        preview = picture();
        return barPixels(preview) > 200;
    },
        std::chrono::seconds(60)))
        << "no chart in preview mode (" << barPixels(preview) << " pixels of its least bar colour)";

    ASSERT_TRUE(keys({QStringLiteral("ctrl+e")}));
    QImage source;
    EXPECT_TRUE(e2eWaitFor([&] {
        source = picture();
        return barPixels(source) < 20;
    },
        std::chrono::seconds(60)))
        << "the chart stays in source mode (" << barPixels(source) << " pixels)";
    EXPECT_GT(e2eCountDark(source), 2000) << "no Markdown source in the window";

    ASSERT_TRUE(keys({QStringLiteral("ctrl+e")}));
    EXPECT_TRUE(e2eWaitFor([&] { return barPixels(picture()) > 200; }, std::chrono::seconds(60)))
        << "the chart does not come back in preview mode";

    // Pretty-printing is a setting, off until asked for: View > Format JSON Blocks.
    ASSERT_TRUE(keys({QStringLiteral("alt+v"), QStringLiteral("j")}));
    // Keys sent while the menu closes can reach no window on a loaded machine: the window is
    // focused again and answers a Ctrl+S before anything is typed.
    ASSERT_TRUE(x_.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window_}));
    ASSERT_TRUE(answersSave()) << "zav-edit does not answer Ctrl+S after its menu";

    ASSERT_TRUE(keys({QStringLiteral("ctrl+End"), QStringLiteral("Return")}));
    ASSERT_TRUE(type(QStringLiteral("- first")));
    ASSERT_TRUE(keys({QStringLiteral("Return")}));
    ASSERT_TRUE(type(QStringLiteral("second")));
    const QString list = original_ + QStringLiteral("\n- first\n- second");
    EXPECT_EQ(saveExpecting(list).value_or(QString()).toStdString(), list.toStdString());

    // Return on the empty item ends the list; Return after the opening fence closes the block.
    ASSERT_TRUE(keys({QStringLiteral("Return"), QStringLiteral("Return")}));
    ASSERT_TRUE(type(QStringLiteral("```json")));
    ASSERT_TRUE(keys({QStringLiteral("Return")}));
    ASSERT_TRUE(type(QStringLiteral(R"({"b": [1, 2], "a": true})")));
    const QString typed = list + QStringLiteral("\n```json\n{\"b\": [1, 2], \"a\": true}\n```");
    EXPECT_EQ(saveExpecting(typed).value_or(QString()).toStdString(), typed.toStdString()) << "formatted with the caret inside";

    ASSERT_TRUE(keys({QStringLiteral("ctrl+Home")}));
    const QString formatted = list + QStringLiteral("\n```json\n{\n    \"b\": [\n        1,\n        2\n    ],\n    \"a\": true\n}\n```");
    EXPECT_EQ(saveExpecting(formatted).value_or(QString()).toStdString(), formatted.toStdString()) << "not formatted once the caret left";

    ASSERT_TRUE(keys({QStringLiteral("ctrl+z")}));
    EXPECT_EQ(saveExpecting(typed).value_or(QString()).toStdString(), typed.toStdString()) << "one Ctrl+Z did not take the formatting back";

    // Focus mode dims every paragraph but the caret's: far less text is drawn in full ink. The
    // caret blinks, so the counts are compared with room for it.
    const int plainInk = e2eCountDark(picture());
    ASSERT_GT(plainInk, 2000);
    ASSERT_TRUE(keys({QStringLiteral("ctrl+shift+f")}));
    int focusedInk = plainInk;
    EXPECT_TRUE(e2eWaitFor([&] { return (focusedInk = e2eCountDark(picture())) < plainInk / 2; }, std::chrono::seconds(30)))
        << "focus mode dims nothing (" << focusedInk << " of " << plainInk << " dark pixels)";
    ASSERT_TRUE(keys({QStringLiteral("ctrl+shift+f")}));
    int restoredInk = focusedInk;
    EXPECT_TRUE(e2eWaitFor([&] { return (restoredInk = e2eCountDark(picture())) > plainInk * 9 / 10; },
        std::chrono::seconds(30)))
        << "leaving focus mode leaves text dimmed (" << restoredInk << " of " << plainInk << " dark pixels)";
}

// The tour's table is a live grid in preview mode: found with the find bar, it shows its toolbar
// on hover; the Paper row's Count set to 30 recalculates its Total to 135, which turns green by
// its highlight rule; Ctrl+S writes it, one Ctrl+Z takes it back to 10 and 45.00.
TEST_F(ZavEditTour, ATableCellRecalculatesItsTotalAndUndoes)
{
    ASSERT_TRUE(x_.xdotool({QStringLiteral("windowsize"), window_, QStringLiteral("1000"), QStringLiteral("1000")}));
    // The find bar brings the table into view.
    ASSERT_TRUE(keys({QStringLiteral("ctrl+f")}));
    ASSERT_TRUE(type(QStringLiteral("Stamps")));
    ASSERT_TRUE(keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(x_.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QStringLiteral("990"),
        QStringLiteral("990")}));

    std::optional<std::pair<QRect, QRect>> totals;
    QImage away;
    ASSERT_TRUE(e2eWaitFor([&] {
        away = picture();
        return (totals = e2eTotals(away)).has_value();
    },
        std::chrono::seconds(60)))
        << "no green Total with an orange one below it in the window";
    const QRect pens = totals->first;
    const int rowHeight = totals->second.top() - pens.top();
    ASSERT_GT(rowHeight, 10);
    EXPECT_FALSE(e2eNeighbour(e2eTintedCells(away, E2eTint::green), pens, true)) << "Paper's Total is green already";

    // Hovering the table shows its toolbar in the band above the header row.
    const QPoint onPens = pens.center();
    ASSERT_TRUE(x_.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_,
        QString::number(onPens.x()), QString::number(onPens.y())}));
    const QRect band(0, pens.top() - 2 * rowHeight - 40, pens.right() + 1, 36);
    int changed = 0;
    EXPECT_TRUE(e2eWaitFor([&] { return (changed = e2eChanged(away, picture(), band)) > 150; }, std::chrono::seconds(30)))
        << "no toolbar above the table on hover (" << changed << " pixels changed)";

    // Pens' Total selected, then up to Paper's and left to its Count: 30 typed and committed.
    ASSERT_TRUE(x_.xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(keys({QStringLiteral("Up"), QStringLiteral("Left")}));
    ASSERT_TRUE(type(QStringLiteral("30")));
    ASSERT_TRUE(keys({QStringLiteral("Return")}));
    std::optional<QRect> paper;
    EXPECT_TRUE(e2eWaitFor([&] {
        const QImage now = picture();
        const auto pair = e2eTotals(now);
        return pair && (paper = e2eNeighbour(e2eTintedCells(now, E2eTint::green), pair->first, true)).has_value();
    },
        std::chrono::seconds(60)))
        << "Paper's Total did not turn green";

    // Escape leaves the grid for the text, where Ctrl+S and Ctrl+Z act on the note.
    ASSERT_TRUE(keys({QStringLiteral("Escape")}));
    const QString before = QStringLiteral("| Paper   |  4.50 |    10 | 45.00 |");
    ASSERT_TRUE(original_.contains(before));
    const QRegularExpression after(QStringLiteral(R"(\| Paper +\| +4\.50 +\| +30 +\| +135(\.00)? +\|)"));
    const auto recalculated = [&](const QString& text) {
        const QRegularExpressionMatch match = after.match(text);
        return match.hasMatch() && QString(text).replace(match.capturedStart(), match.capturedLength(), before) == original_;
    };
    const std::optional<QString> written = saveMatching(recalculated);
    EXPECT_TRUE(written && recalculated(*written)) << written.value_or(QString()).toStdString();

    ASSERT_TRUE(keys({QStringLiteral("ctrl+z")}));
    EXPECT_EQ(saveExpecting(original_).value_or(QString()).toStdString(), original_.toStdString())
        << "one Ctrl+Z did not restore 10 and 45.00";
}
