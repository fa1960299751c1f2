#pragma once

#include "markdown/styler/EditorMode.h"
#include "platform/TextRange.h"
#include "platform/text/AttributedString.h"
#include "themes/Theme.h"

#include <QStringView>

#include <cstddef>
#include <vector>

namespace zav {

// The styler's paragraph-style factory: every line of a block gets a variant of one base style
// (spacing before on the first line only, spacing after on the last line only). The variants
// come from one process-wide cache, emptied whole when it passes `cacheLimit` entries. Main
// thread only.
struct BlockLayout {
    static constexpr std::size_t cacheLimit = 1024;

    // Key of the variant cache: the base style by value, the line's place and the spacing after.
    struct LineStyleKey {
        ParagraphStyle style;
        bool first = false;
        double spacing = 0;
        friend bool operator==(const LineStyleKey&, const LineStyleKey&) = default;
    };
    struct LineStyleKeyHash {
        std::size_t operator()(const LineStyleKey& key) const noexcept;
    };

    Theme theme;
    EditorMode mode = EditorMode::source;

    // `base` with its spacing before kept on a first line and zeroed otherwise, and spacing
    // after = `spacing`.
    static ParagraphStyle paragraphStyle(const ParagraphStyle& base, bool first, double spacing);
    // Whole lines (terminators included) covering `range`; an empty range still gives its line.
    static std::vector<TextRange> lineRanges(TextRange range, QStringView text);
    // Whether the line before the one holding `position` has only white space; false on the
    // first line.
    static bool isPreviousLineBlank(qsizetype position, QStringView text);

    // The platform's line range at `position` (start through terminator, or to the text's end).
    static TextRange lineRange(qsizetype position, QStringView text);

    static std::size_t cacheSize();
    static void clearCache();
};

} // namespace zav
