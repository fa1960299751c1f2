#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace zav {

// The display formulas of one note for the rich-text composer: each formula typeset once and
// kept as long as its owner keeps this object (an embedded note recomposed at every width step
// keeps its formulas, however many), and a typesetting-time budget per composition, past which a
// formula not yet kept shows as its source. Main thread.
class FormulaImages {
public:
    using Typeset = std::function<std::optional<QImage>(const QString& latex, double fontSize, bool dark)>;

    // The preview page's budget for the typesetting of one note.
    static constexpr std::chrono::milliseconds defaultBudget{5000};

    explicit FormulaImages(std::chrono::milliseconds budget = defaultBudget, Typeset typeset = {});

    // A composition starts: its budget is whole again.
    void startComposition() { spent_ = {}; }

    // The image of a formula: kept, else typeset while the budget lasts, else none.
    std::optional<QImage> image(const QString& latex, double fontSize, bool dark);

    std::size_t keptCount() const { return kept_.size(); }

private:
    std::chrono::milliseconds budget_;
    Typeset typeset_;
    std::chrono::nanoseconds spent_{0};
    std::map<QString, std::optional<QImage>> kept_; // by the math renderer's cache key
};

} // namespace zav
