/*
 * Fixes the order of the post-passes and lets a styler learn which marks its scope holds without
 * searching for each. ScopeMarks sets its flags in one walk over the text; ScopeMarksInUse then
 * publishes them, together with the styler they belong to, in a single static slot. The slot holds
 * plain pointers and owns nothing, so styler and marks must outlive the ScopeMarksInUse object.
 * Nested objects must end in reverse order of their creation, as each puts back what it found.
 */
#include "markdown/styler/StylerPostPasses.h"

#include "markdown/styler/MarkdownStyler.h"

namespace zav {

const std::array<StylerPostPass, 10>& stylerPostPasses()
{
    static const std::array<StylerPostPass, 10> passes{{
        {"applyHighlights", &MarkdownStyler::applyHighlights},
        {"applyFootnotes", &MarkdownStyler::applyFootnotes},
        {"applyWikiLinks", &MarkdownStyler::applyWikiLinks},
        {"applyMath", &MarkdownStyler::applyMath},
        {"applyEscapes", &MarkdownStyler::applyEscapes},
        {"applySuperSubscripts", &MarkdownStyler::applySuperSubscripts},
        {"applyTableOfContents", &MarkdownStyler::applyTableOfContents},
        {"applyFrontMatter", &MarkdownStyler::applyFrontMatter},
        {"trimProseRanges", &MarkdownStyler::trimProseRanges},
        {"applyEntities", &MarkdownStyler::applyEntities},
    }};
    return passes;
}

namespace {

struct MarksInUse {
    const MarkdownStyler* styler = nullptr;
    const ScopeMarks* marks = nullptr;
};

MarksInUse& marksInUse()
{
    static MarksInUse inUse;
    return inUse;
}

} // namespace

ScopeMarks::ScopeMarks(QStringView window)
{
    const qsizetype n = window.size();
    // Case folds to one of "toc" only from itself and its capital.
    const auto lower = [&](qsizetype i) { return i < n ? char16_t(window[i].unicode() | 0x20) : u'\0'; };
    for (qsizetype i = 0; i < n; ++i) {
        switch (window[i].unicode()) {
        case u'=':
            doubleEquals_ = doubleEquals_ || (i + 1 < n && window[i + 1] == u'=');
            break;
        case u'[':
            if (i + 1 < n) {
                footnoteOpening_ = footnoteOpening_ || window[i + 1] == u'^';
                wikiOpening_ = wikiOpening_ || window[i + 1] == u'[';
            }
            // `lower` gives NUL past the end, which equals no letter, so a `[` close to the end
            // fails here without a read out of bounds; only the closing bracket needs its own
            // check.
            tableOfContents_ = tableOfContents_
                || (lower(i + 1) == u't' && lower(i + 2) == u'o' && lower(i + 3) == u'c' && i + 4 < n
                    && window[i + 4] == u']');
            break;
        case u'^': caret_ = true; break;
        case u'~': tilde_ = true; break;
        case u'$': dollar_ = true; break;
        case u'\\': backslash_ = true; break;
        case u'&': ampersand_ = true; break;
        default: break;
        }
    }
}

// No value means "not known", not "absent", and the caller has to search for itself. A
// case-sensitive "[TOC]" gets that answer too, because its flag is set for any mix of case.
std::optional<bool> ScopeMarks::contains(QStringView needle, Qt::CaseSensitivity sensitivity) const
{
    if (sensitivity == Qt::CaseInsensitive)
        return needle.compare(u"[TOC]", Qt::CaseInsensitive) == 0 ? std::optional(tableOfContents_) : std::nullopt;
    const std::pair<QStringView, bool> known[] = {
        {u"==", doubleEquals_}, {u"[^", footnoteOpening_}, {u"[[", wikiOpening_}, {u"^", caret_}, {u"~", tilde_},
        {u"$", dollar_}, {u"\\", backslash_}, {u"&", ampersand_},
    };
    for (const auto& [mark, found] : known)
        if (needle == mark)
            return found;
    return std::nullopt;
}

ScopeMarksInUse::ScopeMarksInUse(const MarkdownStyler& styler, const ScopeMarks& marks)
    : previousStyler_(marksInUse().styler)
    , previousMarks_(marksInUse().marks)
{
    marksInUse() = {&styler, &marks};
}

ScopeMarksInUse::~ScopeMarksInUse() { marksInUse() = {previousStyler_, previousMarks_}; }

const ScopeMarks* ScopeMarksInUse::of(const MarkdownStyler& styler)
{
    // Stylers are compared by address, so another styler running meanwhile gets null instead of
    // marks from the wrong text.
    return marksInUse().styler == &styler ? marksInUse().marks : nullptr;
}

} // namespace zav
