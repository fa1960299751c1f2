// The syntax-tree layer on arbitrary text: every range lies inside the text, every child inside
// its parent, and every range converts to UTF-16 offsets inside the text.
#include "markdown/MarkdownParser.h"
#include "platform/syntax/SyntaxDocument.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Odd lengths also try the bytes as UTF-16, which reaches lone surrogates.
    const QString text = size % 2 == 1
        ? QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
        : QString::fromUtf16(reinterpret_cast<const char16_t*>(data), static_cast<qsizetype>(size / 2));
    const SyntaxDocument document = SyntaxDocument::parse(text);
    const SourceMap map = SourceMap::fromUtf8(document.utf8());
    const std::int64_t bytes = document.utf8().size();
    std::vector<SyntaxNode> stack{document.root()};
    while (!stack.empty()) {
        const SyntaxNode node = stack.back();
        stack.pop_back();
        const auto range = node.byteRange();
        if (range) {
            if (range->first < 0 || range->second < range->first || range->second > bytes)
                std::abort();
            const auto parentRange = node.parent() ? node.parent()->byteRange() : std::nullopt;
            if (parentRange && (range->first < parentRange->first || range->second > parentRange->second))
                std::abort();
            const auto utf16 = MarkdownParser::usableRange(node, map);
            if (!utf16 || utf16->location < 0 || utf16->end() > text.size())
                std::abort();
        }
        for (qsizetype i = 0; i < node.childCount(); ++i) {
            if (node.child(i).parent() != node || node.child(i).indexInParent() != i)
                std::abort();
            stack.push_back(node.child(i));
        }
    }
    (void)document.root().plainText();
    return 0;
}
