#pragma once

#include <QString>

#include <memory>

struct cmark_node;

namespace zav {

// A parsed Markdown document (CommonMark with the table, strikethrough and task-list extensions,
// source positions and smart punctuation), owning its cmark-gfm tree.
class MarkdownDocument {
public:
    explicit MarkdownDocument(const QString& text);
    ~MarkdownDocument();
    MarkdownDocument(const MarkdownDocument&) = delete;
    MarkdownDocument& operator=(const MarkdownDocument&) = delete;

    cmark_node* root() const { return root_; }

private:
    cmark_node* root_ = nullptr;
};

} // namespace zav
