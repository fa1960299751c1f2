#include "platform/syntax/LinkDefinitions.h"

#include "platform/syntax/SyntaxDocument.h"

// The parser's reference map is no part of the library's public interface; its private headers
// come with it (and with its version).
#include <cmark-gfm/parser.h>

#include <string_view>
#include <vector>

namespace zav {

namespace {

// A destination or title as the parser stored it (entities decoded, escapes taken out), written
// so that the parser reads back the same bytes: it decodes entities first and takes backslash
// escapes out after, so an ampersand becomes an entity and a backslash is doubled; whitespace
// and the characters that would end the part are written as character references.
void appendLiteral(QByteArray& out, const cmark_chunk& chunk)
{
    for (bufsize_t i = 0; i < chunk.len; ++i) {
        const char c = char(chunk.data[i]);
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '\\': out.append("\\\\"); break;
        case '<': case '>': case '"': case ' ': case '\t': case '\n': case '\r':
            out.append("&#").append(QByteArray::number(int(c))).append(';');
            break;
        default: out.append(c); break;
        }
    }
}

} // namespace

std::shared_ptr<const LinkDefinitions> LinkDefinitions::of(cmark_parser* parser)
{
    if (!parser || !parser->refmap || !parser->refmap->refs)
        return nullptr;
    // The map lists the newest first; the lines keep the document's order.
    std::vector<const cmark_reference*> references;
    for (cmark_map_entry* entry = parser->refmap->refs; entry; entry = entry->next)
        references.push_back(reinterpret_cast<const cmark_reference*>(entry));
    auto definitions = std::make_shared<LinkDefinitions>();
    for (auto it = references.rbegin(); it != references.rend(); ++it) {
        const cmark_reference& reference = **it;
        // The label as the map keeps it: case folded, its whitespace collapsed, which reads
        // back as itself, unless the folding made it longer than a label may be.
        const std::string_view label(reinterpret_cast<const char*>(reference.entry.label));
        if (label.size() >= MAX_LINK_LABEL_LENGTH) {
            definitions->complete = false;
            continue;
        }
        if (label.empty() || definitions->lines.count(std::string(label)) > 0)
            continue;
        QByteArray line;
        line.append('[').append(label.data(), qsizetype(label.size())).append("]: <");
        appendLiteral(line, reference.url);
        line.append('>');
        if (reference.title.len > 0) {
            line.append(" \"");
            appendLiteral(line, reference.title);
            line.append('"');
        }
        line.append('\n');
        definitions->source.append(line);
        definitions->lines.emplace(std::string(label), std::move(line));
        ++definitions->lineCount;
    }
    if (definitions->lineCount == 0 && definitions->complete)
        return nullptr;
    definitions->source.append('\n');
    ++definitions->lineCount;
    return definitions;
}

std::shared_ptr<const LinkDefinitions> LinkDefinitions::referencedIn(
    const std::shared_ptr<const LinkDefinitions>& all, QStringView stretch)
{
    if (!all || !all->complete)
        return all;
    // The innermost bracketed parts, escapes kept: a label holds no bracket that is not escaped.
    QString candidates;
    qsizetype open = -1;
    for (qsizetype i = 0; i < stretch.size(); ++i) {
        const QChar c = stretch[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'[') {
            open = i;
        } else if (c == u']' && open >= 0) {
            const QStringView label = stretch.sliced(open + 1, i - open - 1);
            open = -1;
            if (label.contains(u'\n') || label.contains(u'\r'))
                return all;
            if (label.trimmed().isEmpty() || label.size() >= MAX_LINK_LABEL_LENGTH)
                continue;
            candidates += u'[';
            candidates += label;
            candidates += QStringLiteral("]: x\n\n");
        }
    }
    if (candidates.isEmpty())
        return nullptr;
    // The parser keys them as it keys the definitions (case folded, whitespace collapsed).
    const std::shared_ptr<const LinkDefinitions> keyed = SyntaxDocument::parse(candidates).linkDefinitions();
    if (!keyed)
        return nullptr;
    auto referenced = std::make_shared<LinkDefinitions>();
    for (const auto& [label, unused] : keyed->lines) {
        const auto found = all->lines.find(label);
        if (found == all->lines.end())
            continue;
        referenced->source.append(found->second);
        referenced->lines.insert(*found);
        ++referenced->lineCount;
    }
    if (referenced->lineCount == 0)
        return nullptr;
    referenced->source.append('\n');
    ++referenced->lineCount;
    return referenced;
}

} // namespace zav
