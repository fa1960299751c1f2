#pragma once

#include <QStringView>

#include <array>
#include <optional>

namespace zav {

class MarkdownStyler;

// One post-pass: runs after the visits over the styler's scope.
struct StylerPostPass {
    const char* name;
    void (MarkdownStyler::*run)(); // null until the pass is built; the slot keeps its place
};

// The ten post-passes in the one order every entry point runs them: highlights, footnotes,
// wiki links, math, escapes, super- and subscripts, table of contents, front matter, prose
// trimming, entities. Later passes rely on earlier ones (prose trimming cuts the math and
// wiki ranges out), so the order lives here and nowhere else.
const std::array<StylerPostPass, 10>& stylerPostPasses();

// The syntax the post-passes look for ("==", "[^", "[[", "^", "~", "$", "\\", "&", "[TOC]" in
// any case) that a scope holds at all, found in one walk over it: a pass with nothing to find
// skips its search, and a search per pass of a long note cost more than the walk.
class ScopeMarks {
public:
    explicit ScopeMarks(QStringView scopeText);
    // Whether the scope holds `needle`; none for a needle the walk does not look for.
    std::optional<bool> contains(QStringView needle, Qt::CaseSensitivity sensitivity) const;

private:
    bool doubleEquals_ = false;
    bool footnoteOpening_ = false;
    bool wikiOpening_ = false;
    bool caret_ = false;
    bool tilde_ = false;
    bool dollar_ = false;
    bool backslash_ = false;
    bool ampersand_ = false;
    bool tableOfContents_ = false;
};

// While alive, the post-passes of `styler` ask `marks` instead of searching its scope. Main
// thread only; the marks go with it, so a later pass over changed text walks that text again.
class ScopeMarksInUse {
public:
    ScopeMarksInUse(const MarkdownStyler& styler, const ScopeMarks& marks);
    ~ScopeMarksInUse();
    ScopeMarksInUse(const ScopeMarksInUse&) = delete;
    ScopeMarksInUse& operator=(const ScopeMarksInUse&) = delete;
    // The marks in use for `styler`, if any.
    static const ScopeMarks* of(const MarkdownStyler& styler);

private:
    const MarkdownStyler* previousStyler_;
    const ScopeMarks* previousMarks_;
};

} // namespace zav
