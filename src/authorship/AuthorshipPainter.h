#pragma once

#include "authorship/AuthorRun.h"
#include "platform/TextRange.h"
#include "platform/text/ObserverList.h"
#include "themes/Theme.h"

#include <QColor>
#include <QPointer>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zav {

class TextStorage;
class TextView;

// Colours the editor's text by who wrote it with foreground-colour rendering attributes, which
// change only how characters are drawn. It is the one writer of those attributes: besides the
// authorship colours it paints its owner's `underpaint` and `dim` strokes. Inside code blocks it
// recolours nothing and hands marks to the view instead, when the view draws them itself
// (`AuthorMarksTarget`). Work follows the screen: strokes are
// computed and set only inside the paint window around the viewport. Main thread only.
class AuthorshipPainter {
public:
    struct Stroke {
        TextRange range;
        QColor color;
        friend bool operator==(const Stroke&, const Stroke&) = default;
    };

    struct Palette {
        std::vector<QColor> ai;
        QColor reference;
        QColor human;
        std::array<QColor, 2> markers;
        std::vector<QColor> gradient = {}; // the 48 steps of the AI sweep, worked out once per paint
        QColor text = {};                  // the system text colour, looked up once per paint
    };

    using RunSource = std::function<std::vector<AuthorRun>()>;

    AuthorshipPainter();
    AuthorshipPainter(const AuthorshipPainter&) = delete;
    AuthorshipPainter& operator=(const AuthorshipPainter&) = delete;
    ~AuthorshipPainter();

    bool isEnabled = false;
    Theme theme = Theme::defaultTheme();
    std::vector<Stroke> underpaint; // painted wherever no authorship stroke lies
    std::vector<Stroke> dim;        // halves the authorship strokes they cover, own colour elsewhere
    std::vector<TextRange> code;    // the styler's code ranges

    bool hasPainted() const { return hasPainted_; }
    bool isScheduled() const { return isScheduled_; }
    const std::vector<Stroke>& painted() const { return painted_; }
    const std::vector<Stroke>& marks() const { return marks_; }

    // Asks for one paint on the next turn of the event loop; any number of calls before then
    // give one paint, which reads `source` when it runs.
    void schedule(TextView& view, RunSource source);
    void paint(TextView& view, const std::vector<AuthorRun>& runs);

    // The characters of the lines the view shows (inside the laid-out paragraphs); none before
    // the view has laid anything out.
    static std::optional<TextRange> viewportRange(const TextView& view);
    // The viewport widened on each side by the larger of 2000 units and its own length, clamped
    // to the text; the whole text without a viewport.
    static TextRange paintRange(std::optional<TextRange> viewport, qsizetype textLength);
    static TextRange paintRange(const TextView& view, qsizetype textLength);
    static std::optional<TextRange> changedRange(const std::vector<Stroke>& oldStrokes,
                                                 const std::vector<Stroke>& newStrokes, TextRange viewport);

    static Palette palette(const Theme& theme);
    static std::vector<Stroke> runStrokes(const std::vector<AuthorRun>& runs, const TextStorage& storage, TextRange window,
                                          const Palette& palette, const Author& me);
    static std::vector<TextRange> chunkRanges(QStringView text, TextRange paragraph);
    static void gradientStrokes(const TextStorage& storage, TextRange piece, TextRange window, const Palette& palette,
                                std::vector<Stroke>& result);
    static QColor gradientColor(const std::vector<QColor>& colors, double position);
    static void appendStroke(const TextStorage& storage, TextRange range, const QColor& color, const Palette& palette,
                             std::vector<Stroke>& result);
    static std::vector<Stroke> removingCode(const std::vector<Stroke>& strokes, const std::vector<TextRange>& blocks);
    static std::vector<Stroke> underlay(std::vector<Stroke> strokes, const std::vector<Stroke>& extra, qsizetype textLength);
    static std::vector<Stroke> applyingDim(const std::vector<Stroke>& strokes, const std::vector<Stroke>& dimStrokes,
                                           qsizetype textLength);

    // The key under which focus mode keeps the own colour of the text it dims.
    static const QString stashedColorKey;

private:
    // Applies the colour change from what is on screen to `strokes`: only the strokes that
    // differ are removed and added, so a repaint after typing touches a few ranges.
    // Gives the ranges whose colour changed.
    std::vector<TextRange> applyStrokes(TextView& view, const std::vector<Stroke>& strokes);
    void clearAll(TextView& view);
    void followEdit(TextRange range, qsizetype changeInLength);

    bool hasPainted_ = false;
    bool isScheduled_ = false;
    std::vector<Stroke> painted_;
    qsizetype paintedLength_ = 0;
    std::vector<Stroke> marks_;
    std::shared_ptr<AuthorshipPainter*> self_; // lets a posted paint find out the painter is gone
    // Where this painter's colours lie now: its last strokes moved through the character edits
    // since (edits carry rendering colours with the text), minus the span those edits touched.
    QPointer<TextView> paintedView_;
    ObserverHandle storageObserver_;
    std::vector<Stroke> onScreen_;
    std::optional<TextRange> dirty_;
};

} // namespace zav
