#pragma once

#include "platform/TextRange.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextStorage.h"

namespace zav {

// Carries a styled copy's attributes into the live text storage, writing only the runs whose
// attributes differ, so an unchanged stretch costs no storage edit (and no relayout). A run that
// focus mode dimmed compares by its own (stashed) colour, so restyling keeps unchanged dimming. The caller
// brackets the call with the storage's beginEditing/endEditing. Main thread only.
class StyledDiff {
public:
    // Where focus mode keeps a dimmed run's own colour ("zavFocusStashedColor"); a styling write
    // that gives such a run a new colour drops it, and focus mode dims the run again.
    static const QString focusStashedColorKey;

    // `range` is ignored when `whole` is set; `force` writes every run of the range (a theme
    // change). When the storage's length differs from the copy's, the copy's runs are laid over
    // a cleared storage by position (runs reaching past its end are dropped); that last resort
    // is counted, because styling by another text's positions is a fault of the caller.
    static void apply(const AttributedString& styled, TextStorage& storage, TextRange range, bool whole, bool force);

    // How many times the unequal-length last resort ran in this process.
    static qint64 unequalLengthFallbacks() { return unequalLengthFallbacks_; }

    // Unchanged stretches are compared in chunks of this many UTF-16 units.
    static constexpr qsizetype chunkLength = 4096;

private:
    static void applyUnequalLengths(const AttributedString& styled, TextStorage& storage);

    static inline qint64 unequalLengthFallbacks_ = 0;
};

} // namespace zav
