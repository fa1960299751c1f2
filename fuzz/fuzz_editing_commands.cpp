// Editing commands on arbitrary UTF-16 text (lone surrogates included) with arbitrary carets:
// no crash, every edit inside the text, and the fence list carried through an edit equal to a
// fresh scan whenever the update keeps it.

#include "editor/text/editing/AutoPair.h"
#include "editor/text/editing/EmojiCompletion.h"
#include "editor/text/editing/MarkdownFormatting.h"
#include "editor/text/editing/WikiCompletion.h"
#include "workspace/FuzzyMatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zav;
using namespace zav::MarkdownFormatting;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// An empty optional means the command made no edit, and it passes.
void checkInside(const QString& text, const std::optional<Edit>& edit)
{
    if (!edit)
        return;
    check(edit->range.location >= 0 && edit->range.length >= 0 && edit->range.end() <= text.size());
    // The selection applies to the text after the edit. Replacing 2 of 10 units with 5 gives a new
    // length of 13, so a caret at 13 is valid although the old text ended at 10.
    const qsizetype newLength = text.size() - edit->range.length + edit->replacement.size();
    check(edit->selection.location >= 0 && edit->selection.length >= 0 && edit->selection.end() <= newLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Eight header bytes come before the text; an input of exactly eight runs the commands on an
    // empty text.
    if (size < 8)
        return 0;
    const qsizetype a = data[0], b = data[1], c = data[2], d = data[3];
    // Gives -1 to 7, so the commands also meet a negative indent.
    const int indent = int(data[4] % 9) - 1;
    const bool flag = data[5] & 1;
    const qsizetype insertLength = data[6] % 8;
    data += 8;
    size -= 8;
    // The bytes are copied as UTF-16 units because decoding them as UTF-8 would replace lone
    // surrogates. An odd last byte is dropped.
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size_t(text.size()) * 2);

    // The caret may lie outside the text on either side. Short texts get -4 to 251; a text of 1000
    // units gets 796 to 1051, around its end.
    const qsizetype caret = a - 4 + (text.size() > 200 ? text.size() - 200 : 0);
    const TextRange selection{caret, b % 16};

    checkInside(text, toggleWrap(text, selection, "**", "**"));
    checkInside(text, toggleLinePrefix(text, selection, "- [ ] "));
    checkInside(text, toggleLinePrefix(text, selection, "1. "));
    checkInside(text, adjustHeadingLevel(text, caret, selection.length, int(c % 7) - 3));
    checkInside(text, toggleTask(text, caret));
    // The range comes straight from two header bytes, so it need not lie inside the text or near
    // the caret.
    checkInside(text, continueBlockOnReturn(text, caret, TextRange{c, d}));
    checkInside(text, backspaceEmptyQuoteLine(text, caret));
    checkInside(text, indentListItem(text, caret, indent, flag));
    checkInside(text, shiftLines(text, selection, indent, flag));
    checkInside(text, codeBackspace(text, caret, indent, flag));
    checkInside(text, codeNewline(text, caret, indent));
    checkInside(text, closeFenceOnReturn(text, caret));
    checkInside(text, skipClosingBracket(text, caret, ")", indent));
    checkInside(text, EmojiCompletion::colonReplacement(text, caret));
    if (const auto token = WikiCompletion::token(text, caret))
        checkInside(text, WikiCompletion::completionEdit(text, *token, "x"));
    (void)link(text, caret);
    // The query is the text's own first 0 to 5 units. The limit grows with the requested length:
    // for 3 units the score may be at most 24.
    if (const auto score = fuzzyScore(text.left(b % 6), text))
        check(*score <= 6 * (b % 6 + 1));
    (void)isInCodeFence(text, caret);
    (void)AutoPair::decide(text, {caret, 0}, flag ? "`" : "*", flag, QStringLiteral("rs"));
    (void)AutoPair::decide(text, {caret, 0}, "'", !flag, QStringLiteral("rust"));

    // An edit replacing [start, start + removed) with a few units taken from the text itself.
    const auto fences = codeFences(text);
    // Multiplying by 256 lets one byte reach far into a long text, and the remainder keeps the
    // start between 0 and the length. With c = 1 and 100 units, 256 % 101 gives 54.
    const qsizetype start = text.isEmpty() ? 0 : c * 256 % (text.size() + 1);
    // Stops the removal at the end of the text; a start at the very end removes nothing.
    const qsizetype removed = std::min<qsizetype>(d % 8, text.size() - start);
    // Text taken from the input can bring its fence marks along. mid() may return fewer units than
    // asked for near the end, so the new end below uses inserted.size().
    const QString inserted = text.mid(b % (text.size() + 1), insertLength);
    QString after = text;
    after.replace(start, removed, inserted);
    // Passes the old range, the end of the inserted part and the edited text: replacing 3 units at
    // 10 with 5 gives 10, 13 and 15. An empty result is accepted; a returned list must match a
    // full scan.
    if (const auto updated = updateCodeFences(fences, start, start + removed, start + inserted.size(), after))
        check(*updated == codeFences(after));
    return 0;
}
