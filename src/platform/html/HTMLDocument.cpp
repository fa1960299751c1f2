#include "platform/html/HTMLDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QSet>

#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace zav {

namespace {

QString fromXml(const xmlChar* text)
{
    return text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(text));
}

bool isInlineTag(const xmlChar* name)
{
    const htmlElemDesc* description = htmlTagLookup(name);
    // Unknown (custom) elements display inline, as browsers show them.
    return description == nullptr || description->isinline;
}

// The text of an element cut at the depth limit. Blocks and line breaks inside it stay apart by a
// line feed, so that a heading and the paragraph after it do not run into one word.
QString flattenedText(const xmlNode* element)
{
    QString text;
    struct Step {
        const xmlNode* node;
        bool closing;
    };
    std::vector<Step> pending{{element, false}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const xmlNode* node = step.node;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            text += fromXml(node->content);
            continue;
        }
        if (node->type != XML_ELEMENT_NODE)
            continue;
        const bool separates = node != element
            && (!isInlineTag(node->name) || xmlStrcasecmp(node->name, BAD_CAST "br") == 0);
        if (separates && !text.endsWith(u'\n'))
            text += u'\n';
        if (step.closing)
            continue;
        if (separates)
            pending.push_back({node, true});
        std::vector<const xmlNode*> children;
        for (const xmlNode* child = node->children; child != nullptr; child = child->next)
            children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back({*it, false});
    }
    return text;
}

std::unique_ptr<HTMLNode> makeNode(const xmlNode* source, bool atDepthLimit)
{
    switch (source->type) {
    case XML_ELEMENT_NODE: {
        auto node = std::make_unique<HTMLNode>(HTMLNode::Kind::element);
        node->setName(fromXml(source->name));
        for (const xmlAttr* attribute = source->properties; attribute != nullptr; attribute = attribute->next) {
            xmlChar* value = xmlNodeListGetString(source->doc, attribute->children, 1);
            node->addAttribute(fromXml(attribute->name), fromXml(value));
            xmlFree(value);
        }
        if (atDepthLimit) {
            auto text = std::make_unique<HTMLNode>(HTMLNode::Kind::text);
            text->setText(flattenedText(source));
            if (!text->text().isEmpty())
                node->appendChild(std::move(text));
        }
        return node;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        auto node = std::make_unique<HTMLNode>(HTMLNode::Kind::text);
        node->setText(fromXml(source->content));
        return node;
    }
    case XML_COMMENT_NODE: {
        auto node = std::make_unique<HTMLNode>(HTMLNode::Kind::comment);
        node->setText(fromXml(source->content));
        return node;
    }
    default:
        return std::make_unique<HTMLNode>(HTMLNode::Kind::other);
    }
}

// Copies the libxml2 tree into our own, iteratively, cutting it at the depth limit.
std::unique_ptr<HTMLNode> copyTree(const xmlNode* rootElement)
{
    auto root = makeNode(rootElement, false);
    struct Frame {
        const xmlNode* source;
        HTMLNode* target;
        int depth;
    };
    std::vector<Frame> pending{{rootElement, root.get(), 1}};
    while (!pending.empty()) {
        const Frame frame = pending.back();
        pending.pop_back();
        for (const xmlNode* child = frame.source->children; child != nullptr; child = child->next) {
            const bool atLimit = child->type == XML_ELEMENT_NODE && frame.depth + 1 >= HTMLDocument::maxDepth;
            HTMLNode* copy = frame.target->appendChild(makeNode(child, atLimit));
            if (child->type == XML_ELEMENT_NODE && !atLimit)
                pending.push_back({child, copy, frame.depth + 1});
        }
    }
    return root;
}

bool isHeadElement(const HTMLNode& node)
{
    static const QSet<QString> names{"title", "meta", "link", "style", "script", "noscript", "template", "base"};
    return names.contains(node.name().toLower());
}

bool isWhitespaceText(const HTMLNode& node)
{
    return node.isText() && node.text().trimmed().isEmpty();
}

// A fragment that starts with <meta> or <style> and goes on with an element the parser does not
// know as a body starter (section, main, a custom element...) is left inside <head>. Such content
// belongs to the page: it moves to the start of the body, in its order.
void moveDisplacedHeadContent(HTMLNode& root)
{
    HTMLNode* head = nullptr;
    HTMLNode* body = nullptr;
    for (qsizetype i = 0; i < qsizetype(root.children().size()); ++i) {
        HTMLNode* child = root.children()[i].get();
        if (!child->isElement())
            continue;
        if (head == nullptr && child->name() == QLatin1String("head"))
            head = child;
        else if (body == nullptr && child->name() == QLatin1String("body"))
            body = child;
    }
    if (head == nullptr)
        return;
    std::vector<std::unique_ptr<HTMLNode>> displaced;
    for (qsizetype i = 0; i < qsizetype(head->children().size());) {
        const HTMLNode& child = *head->children()[i];
        const bool stays = (child.isElement() && isHeadElement(child)) || isWhitespaceText(child)
            || (!child.isElement() && !child.isText());
        if (stays) {
            ++i;
            continue;
        }
        displaced.push_back(head->takeChild(i));
    }
    if (displaced.empty())
        return;
    if (body == nullptr) {
        auto newBody = std::make_unique<HTMLNode>(HTMLNode::Kind::element);
        newBody->setName(QStringLiteral("body"));
        body = root.appendChild(std::move(newBody));
    }
    for (qsizetype i = 0; i < qsizetype(displaced.size()); ++i)
        body->insertChild(i, std::move(displaced[i]));
}

// Whether the page holds "<![" anywhere. '[' is rare in pages, so this looks for it with memchr.
bool hasConditionalMarker(const QByteArray& bytes)
{
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    for (const char* at = begin + 2; at < end;) {
        const void* found = std::memchr(at, '[', size_t(end - at));
        if (found == nullptr)
            return false;
        at = static_cast<const char*>(found);
        if (at[-1] == '!' && at[-2] == '<')
            return true;
        ++at;
    }
    return false;
}

// Word writes "<![if !supportLists]>" and "<![endif]>" around content meant for readers that cannot
// show lists. Browsers read such markers as comments; libxml2 would keep them as text. Markers
// inside real comments (Word's "<!--[if gte mso 9]>...<![endif]-->") and CDATA sections are left
// alone. One scan: each character is looked at a bounded number of times.
QString withConditionalMarkersAsComments(const QString& html)
{
    const QStringView text(html);
    const qsizetype size = text.size();
    QString result;
    result.reserve(size + 64);
    qsizetype cursor = 0;
    while (cursor < size) {
        const qsizetype open = html.indexOf(u'<', cursor);
        if (open < 0)
            break;
        result += text.mid(cursor, open - cursor);
        const QStringView rest = text.mid(open);
        if (rest.startsWith(QLatin1String("<!--"))) {
            const qsizetype close = html.indexOf(QLatin1String("-->"), open + 4);
            const qsizetype end = close < 0 ? size : close + 3;
            result += text.mid(open, end - open);
            cursor = end;
            continue;
        }
        cursor = open + 1;
        if (!rest.startsWith(QLatin1String("<![")) || rest.startsWith(QLatin1String("<![CDATA["), Qt::CaseInsensitive)) {
            result += u'<';
            continue;
        }
        // "<![" then anything but "<" and ">" up to "]>".
        qsizetype close = open + 3;
        while (close < size && text[close] != u'<' && text[close] != u'>')
            ++close;
        if (close < size && text[close] == u'>' && text[close - 1] == u']' && close - 1 >= open + 3) {
            result += QLatin1String("<!--[");
            result += text.mid(open + 3, close - 1 - (open + 3));
            result += QLatin1String("]-->");
            cursor = close + 1;
        } else {
            result += u'<';
        }
    }
    result += text.mid(cursor);
    return result;
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

} // namespace

std::optional<HTMLDocument> HTMLDocument::parse(const QString& html)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    QByteArray bytes = html.toUtf8();
    // Pages with markers are rare and pay for a second conversion.
    if (hasConditionalMarker(bytes))
        bytes = withConditionalMarkersAsComments(html).toUtf8();
    if (bytes.isEmpty() || bytes.size() > INT_MAX)
        return std::nullopt;
    // No network, no error output; recover from malformed markup as browsers do. The HTML parser
    // loads no DTD and expands no external entities. Without the huge option libxml2 stops reading
    // at about 256 levels of nesting and drops the rest of the page; our own cap in copyTree bounds
    // the tree instead. (XML_PARSE_HUGE is the bit the HTML parser reads as its huge option.)
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | XML_PARSE_HUGE;
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options));
    if (!doc)
        return std::nullopt;
    const xmlNode* rootElement = xmlDocGetRootElement(doc.get());
    if (rootElement == nullptr)
        return std::nullopt;
    auto root = copyTree(rootElement);
    moveDisplacedHeadContent(*root);
    return HTMLDocument(std::move(root));
}

const HTMLNode* HTMLDocument::body() const
{
    for (const auto& child : root_->children()) {
        if (child->isElement() && child->name() == QLatin1String("body"))
            return child.get();
    }
    return nullptr;
}

} // namespace zav
