#pragma once

#include "platform/TextRange.h"

#include <QString>

#include <functional>

namespace zav {

// The text view as auto-pairing changes it: the few operations it needs, so that the decision
// can be carried out on the real view or on a test double alike.
class AutoPairTarget {
public:
    virtual ~AutoPairTarget() = default;

    virtual QString string() const = 0;
    virtual void insertText(const QString& text, TextRange replacementRange) = 0;
    virtual void setSelectedRange(TextRange range) = 0;

    // Runs one insertion of markup. A view that tracks authorship overrides this to let the
    // inserted markers take the author of the neighbouring text for that insertion only.
    virtual void insertInheritingAuthor(const std::function<void()>& insertion) { insertion(); }
};

} // namespace zav
