/*
 * Parses Markdown text into a cmark-gfm tree on construction and frees that tree on destruction.
 */
#include "export/MarkdownDocument.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

namespace zav {

MarkdownDocument::MarkdownDocument(const QString& text)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS | CMARK_OPT_SMART);
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        // Extensions are attached before any text is fed; one that is not found is skipped.
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), static_cast<size_t>(utf8.size()));
    root_ = cmark_parser_finish(parser);
    // The finished tree outlives the parser, so root_ stays valid.
    cmark_parser_free(parser);
}

MarkdownDocument::~MarkdownDocument()
{
    if (root_)
        cmark_node_free(root_);
}

} // namespace zav
