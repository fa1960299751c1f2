#pragma once

#include <QByteArray>
#include <QStringView>

#include <memory>
#include <string>
#include <unordered_map>

struct cmark_parser;

namespace zav {

// The link reference definitions ("[label]: destination "title"") a parse of a whole document
// found, written out again as Markdown lines that define exactly them: a parse of a stretch of
// the document, read as if they stood before it, resolves the stretch's reference links and
// images as the whole document's parse does. Immutable once made; shared between parses and
// threads.
struct LinkDefinitions {
    QByteArray source; // UTF-8: one line a definition, then a blank line
    int lineCount = 0;
    // False when a definition could not be written (a label the case folding made longer than
    // a label may be): a reference to it would then read as text.
    bool complete = true;
    // Each label as the parser keys it, with its line in `source`.
    std::unordered_map<std::string, QByteArray> lines;

    // The definitions the parser has collected, in the order they were written (the first of a
    // label wins); null when there are none. Called while the parse is finishing.
    static std::shared_ptr<const LinkDefinitions> of(cmark_parser* parser);
    // Those of `all` that `stretch` may refer to: the ones labelled as a bracketed part of it is
    // (all of them when a bracketed part spans lines, whose container markers the raw text
    // holds); null when it refers to none.
    static std::shared_ptr<const LinkDefinitions> referencedIn(const std::shared_ptr<const LinkDefinitions>& all,
        QStringView stretch);
};

} // namespace zav
