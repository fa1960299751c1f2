#pragma once

#include "platform/syntax/LinkDefinitions.h"
#include "platform/syntax/SyntaxNode.h"
#include <QByteArray>

#include <QStringView>

#include <memory>

namespace zav {

// A parsed Markdown document: GitHub-flavoured Markdown with tables, strikethrough and task
// lists, smart punctuation on; autolinks, tag filtering and footnotes off. Immutable; copies
// share the parse and may be read from any thread.
class SyntaxDocument {
public:
    SyntaxDocument();
    static SyntaxDocument parse(QStringView text);
    // `text` parsed as if `definitions` stood before it, so that its reference links resolve
    // against them; positions are those of `text` alone.
    static SyntaxDocument parse(QStringView text, const std::shared_ptr<const LinkDefinitions>& definitions);

    SyntaxNode root() const;
    // The UTF-8 text the positions count in (NUL already replaced by U+FFFD).
    const QByteArray& utf8() const;
    qsizetype nodeCount() const;
    // The link reference definitions the parse found, or the ones it was given; null when
    // there were none.
    const std::shared_ptr<const LinkDefinitions>& linkDefinitions() const;

    friend bool operator==(const SyntaxDocument& a, const SyntaxDocument& b) { return a.storage_ == b.storage_; }

private:
    explicit SyntaxDocument(std::shared_ptr<const SyntaxStorage> storage);
    std::shared_ptr<const SyntaxStorage> storage_;
};

} // namespace zav
