#pragma once

// Markdown documents and random editing scripts for the live styler, shared by its differential
// test, its fuzz target and its benchmark (header only: the fuzz and benchmark programs do not
// link the test support library).

#include "FullPassAgreement.h"

#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/styling/StyledDiff.h"
#include "markdown/styler/EditorMode.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/text/TextView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <time.h>

namespace zav::corpus {

// CommonMark's example suite as JSON (installed by scripts/install-deps.sh).
inline const QString specExamplesPath =
    QStringLiteral("/usr/share/gocode/src/github.com/yuin/goldmark/_test/spec.json");

// One stretch of every construct the styler treats apart: headings of both kinds, emphasis
// nesting, links, images, lists and tasks, quotes and callouts, fenced and indented code, tables,
// math, wiki links, footnotes, rules, HTML, entities and text outside the BMP. No reference
// definitions: with one in the text, every edit near a bracket restyles the whole text.
inline const QString& mixedSection()
{
    static const QString section = QStringLiteral(
        "# Heading with *emphasis* and `code`\n\n"
        "A paragraph with **strong text**, a [link](https://example.com \"title\"), an image ![alt|200](img.png),\n"
        "~~struck~~ words, \"smart quotes\", [see [1] here](notes.md) and caf\u00e9 cr\u00e8me \U0001F600 across two lines.\n\n"
        "> A quote with *emphasis*\n> and a second line with `inline code`.\n\n"
        "> [!NOTE] A callout\n> with a body.\n\n"
        "- item one\n- item **two**\n  - nested [x](y)\n  - nested two\n- [x] done task\n- [ ] open task\n\n"
        "1. first\n2. second <https://example.org>\n\n"
        "| Name | Value | Note |\n|:-----|------:|:----:|\n| a | 1 | *x* |\n| b | 2 | `y` |\n\n"
        "<!-- zav:table -->\n\n"
        "```swift\nlet value = compute(1, 2)\nprint(value)\n```\n\n"
        "~~~\nplain tilde fence\n~~~\n\n"
        "    indented code\n    second line\n\n"
        "Setext heading\n--------------\n\n***\n\n"
        "Plain prose that goes on for a while, the way most of a long note does, with a ***bold italic*** word.\n\n"
        "Math $x^2 + a_{ij}$ inline, H^2^O and x~i~, an ==important== mark, a note[^1], see [[Other Note#Part|this]]\n"
        "and [[Caf\u00e9]], arrows &rarr; &amp; &#x1F600; and an escaped \\* star, mail me@example.com.\n\n"
        "$$\n\\int_0^1 f(x)\\,dx\n$$\n\n"
        "<div>\nan HTML block\n</div>\n\n"
        "[^1]: The footnote text. ^block-id\n\n");
    return section;
}

// Small documents of one kind of construct each, with the cases where block boundaries move:
// lazy continuation, unclosed fences, list runs, setext underlines, tables without a body.
inline const std::vector<QString>& constructDocuments()
{
    static const std::vector<QString> documents = {
        QStringLiteral("---\ntitle: Front matter\ntags: [a, b]\n---\n\n# After front matter\n\nText.\n"),
        QStringLiteral("[TOC]\n\n# One\n\ntext\n\n## Two\n\nmore text\n\n### Three\n"),
        QStringLiteral("```\nunclosed fence\n\n# not a heading\n\n- not a list\n"),
        QStringLiteral("> quote\nlazy continuation\n> - list in quote\n>   continued\n\nafter\n"),
        QStringLiteral("- a\n\n- b\n\n      code in item\n\n- c\n1. ordered\n2) other delimiter\n"),
        QStringLiteral("Title\n===\n\nNot a title\n=== x\n\nLine\n---\n"),
        QStringLiteral("| a |\n|---|\n\n| only | header |\n| --- | --- |\n| x | y\n|z|\n"),
        QStringLiteral("$$\nx = 1\n\n$$\n\ntext $$ inline $$ text\n\n$$ a $$\n"),
        QStringLiteral("*a **b** c* _d __e__ f_ ***g*** **h *i* j** `k *l* m` \\*n\\*\n\n<span>*o*</span>\n"),
        QStringLiteral("Text using [ref] and [the ref][ref].\n\n[ref]: https://example.com/ref \"Reference\"\n\nmore [text]\n"),
        QStringLiteral("[[Link]] [[Link|alias]] [[Link#Heading]] ![[Embed]] [[broken\n\n[x]: <y> 'z'\n[x]\n"),
    };
    return documents;
}

// The CommonMark examples, each section's joined into one document and long sections cut
// into documents of about `maxUnits`; empty when the examples are not installed.
inline std::vector<QString> specDocuments(qsizetype maxUnits = 4000)
{
    QFile file(specExamplesPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).array();
    std::vector<QString> documents;
    QString current;
    QString section;
    for (const QJsonValue& value : examples) {
        const QJsonObject example = value.toObject();
        const QString markdown = example.value(QStringLiteral("markdown")).toString();
        const QString name = example.value(QStringLiteral("section")).toString();
        if (!current.isEmpty() && (name != section || current.size() + markdown.size() > maxUnits)) {
            documents.push_back(current);
            current.clear();
        }
        section = name;
        if (!current.isEmpty())
            current += QStringLiteral("\n\n");
        current += markdown;
    }
    if (!current.isEmpty())
        documents.push_back(current);
    return documents;
}

// The example notes shipped with the program (examples/**/*.md under `root`).
inline std::vector<QString> exampleDocuments(const QString& root)
{
    std::vector<QString> documents;
    QStringList paths;
    QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            documents.push_back(QString::fromUtf8(file.readAll()));
    }
    return documents;
}

// `section` repeated up to exactly `units` UTF-16 units (the last copy cut short).
inline QString repeated(const QString& section, qsizetype units)
{
    QString text;
    text.reserve(units + section.size());
    while (text.size() < units)
        text += section;
    text.truncate(units);
    return text;
}

// A fenced code block of `lines` numbered lines of C.
inline QString codeBlock(int lines)
{
    QString code = QStringLiteral("```c\n");
    for (int i = 0; i < lines; ++i)
        code += QStringLiteral("x%1 = f(%1) + x%2;\n").arg(i).arg(i > 0 ? i - 1 : 0);
    return code + QStringLiteral("```\n\n");
}

// A mixed document of exactly `units` units whose middle is one fenced code block of
// `codeLines` lines: mixed sections before and after it.
inline QString mixedDocumentWithCode(qsizetype units, int codeLines)
{
    const QString code = codeBlock(codeLines);
    const qsizetype before = std::max<qsizetype>(0, (units - code.size()) / 2);
    QString text = repeated(mixedSection(), before);
    // Whole lines before the fence, so the fence opens at a line start.
    text.truncate(text.lastIndexOf(u'\n') + 1);
    text += u'\n' + code;
    text += repeated(mixedSection(), std::max<qsizetype>(0, units - text.size()));
    return text;
}

// What a scripted step does to the text view.
enum class StepKind { type, erase, paste, moveCaret, switchMode };

struct Step {
    StepKind kind = StepKind::type;
    qsizetype at = 0;
    qsizetype removed = 0;
    QString inserted;
};

// Units typed by scripts: letters, spaces, Markdown punctuation and line breaks.
inline const QString& typedUnits()
{
    static const QString units = QStringLiteral("ab *_`#->[]()!$=^~|:\\<\n\n\n1.\t");
    return units;
}

// A random step over `text`; `pick(n)` answers a number in [0, n). Pastes take a stretch of
// `pasteSource`.
template <typename Pick>
Step randomStep(Pick&& pick, const QString& text, const QString& pasteSource)
{
    Step step;
    const qsizetype length = text.size();
    step.at = qsizetype(pick(length + 1));
    const int kind = int(pick(20));
    if (kind < 9) {
        step.kind = StepKind::type;
        step.inserted = typedUnits()[qsizetype(pick(typedUnits().size()))];
    } else if (kind < 13) {
        step.kind = StepKind::erase;
        const qsizetype most = kind == 12 ? 200 : 3; // now and then a selection across blocks
        step.removed = std::min<qsizetype>(length - step.at, 1 + qsizetype(pick(most)));
    } else if (kind < 16) {
        step.kind = StepKind::paste;
        if (!pasteSource.isEmpty()) {
            const qsizetype from = qsizetype(pick(pasteSource.size()));
            step.inserted = pasteSource.mid(from, 1 + qsizetype(pick(120)));
        }
        if (kind == 15) // pasting over a selection
            step.removed = std::min<qsizetype>(length - step.at, qsizetype(pick(40)));
    } else if (kind < 19) {
        step.kind = StepKind::moveCaret;
    } else {
        step.kind = StepKind::switchMode;
    }
    return step;
}

// The CPU time this thread has used: on a machine shared with other work, wall-clock time would
// also count the time the thread waited for a core.
inline std::chrono::nanoseconds threadTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// One catch-up turn with the editor's 8 ms budget: whether it ran.
inline bool catchUpTurn(MarkdownSyntaxStyler& styler, TextView& view, EditorMode mode, qint64 revision)
{
    return styler.catchUp(view, mode, revision, std::chrono::milliseconds(8));
}

// Drives one text view and its styler the way the editor does: every text change is reported
// to the styler as its pending edit with a new revision, then styled; caret moves and mode
// switches are told to the styler as they happen.
class ScriptRunner {
public:
    ScriptRunner(TextView& view, MarkdownSyntaxStyler& styler, EditorMode mode)
        : view_(view), styler_(styler), mode_(mode)
    {
    }

    // Off: text changes reach the styler without their edit (it has to restyle the whole text).
    bool reportsEdits = true;

    EditorMode mode() const { return mode_; }
    qint64 revision() const { return revision_; }

    // Times of the last step (this thread's CPU time): the styler's synchronous call and each
    // catch-up turn that followed it (what a benchmark of the editor's frames reads).
    struct StepTiming {
        double styleMs = 0;
        std::vector<double> turnMs;
    };
    const StepTiming& lastTiming() const { return timing_; }

    void load(const QString& text)
    {
        view_.setPlainText(text);
        view_.setSelectedRange({0, 0});
        styler_.pendingEdit.reset();
        styler_.pendingRevision.reset();
        timing_ = {};
        timed([&] { styler_.style(view_, mode_, false, std::nullopt, ++revision_); });
        catchUp();
    }

    void run(const Step& step)
    {
        timing_ = {};
        switch (step.kind) {
        case StepKind::type:
        case StepKind::erase:
        case StepKind::paste:
            replace(step.at, step.removed, step.inserted);
            break;
        case StepKind::moveCaret:
            moveCaret(step.at);
            break;
        case StepKind::switchMode:
            mode_ = mode_ == EditorMode::source ? EditorMode::preview : EditorMode::source;
            timed([&] { styler_.style(view_, mode_, false, std::nullopt, revision_); });
            catchUp();
            break;
        }
    }

    void replace(qsizetype at, qsizetype removed, const QString& inserted)
    {
        const QString& text = view_.string();
        at = std::clamp<qsizetype>(at, 0, text.size());
        removed = std::clamp<qsizetype>(removed, 0, text.size() - at);
        // Edits land on character boundaries, as the text view's own edits do.
        if (at > 0 && at < text.size() && text[at].isLowSurrogate()) {
            --at;
            if (removed > 0)
                ++removed;
        }
        if (removed > 0 && at + removed < text.size() && text[at + removed].isLowSurrogate())
            ++removed;
        QString units = inserted;
        if (!units.isEmpty() && units.front().isLowSurrogate())
            units.remove(0, 1);
        if (!units.isEmpty() && units.back().isHighSurrogate())
            units.chop(1);
        if (removed == 0 && units.isEmpty())
            return;
        view_.textStorage().replaceCharacters({at, removed}, units);
        view_.setSelectedRange({at + units.size(), 0});
        ++revision_;
        if (reportsEdits) {
            styler_.pendingEdit = PendingEdit{at, at + removed, at + units.size()};
            styler_.pendingRevision = revision_;
        }
        timed([&] { styler_.style(view_, mode_, false, std::nullopt, revision_); });
        catchUp();
    }

    void moveCaret(qsizetype caret)
    {
        const QString& text = view_.string();
        caret = std::clamp<qsizetype>(caret, 0, text.size());
        if (caret > 0 && caret < text.size() && text[caret].isLowSurrogate())
            --caret;
        view_.setSelectedRange({caret, 0});
        timed([&] { styler_.selectionDidChange(view_, mode_, revision_); });
    }

    // What differs between the styled state and a fresh full pass of the view's text, for texts
    // the styler's own verification leaves alone (over its length limit) and for the state catch-up
    // leaves behind.
    std::vector<QString> disagreements() const { return test::disagreementsWithAFullPass(styler_, view_, mode_); }

private:
    static double millisecondsSince(std::chrono::nanoseconds start)
    {
        return std::chrono::duration<double, std::milli>(threadTime() - start).count();
    }

    template <typename Call>
    void timed(Call&& call)
    {
        const auto start = threadTime();
        call();
        timing_.styleMs = millisecondsSince(start);
    }

    void catchUp()
    {
        while (!styler_.unstyled().empty()) {
            const auto start = threadTime();
            if (!catchUpTurn(styler_, view_, mode_, revision_))
                break;
            timing_.turnMs.push_back(millisecondsSince(start));
        }
    }

    TextView& view_;
    MarkdownSyntaxStyler& styler_;
    EditorMode mode_;
    qint64 revision_ = 0;
    StepTiming timing_;
};

} // namespace zav::corpus
