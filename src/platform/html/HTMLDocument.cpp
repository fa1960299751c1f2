#include "platform/html/HTMLDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <mutex>
#include <vector>

namespace zav {

namespace {

QString fromXml(const xmlChar* text)
{
    return text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(text));
}

QString contentOf(const xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    QString result = fromXml(content);
    xmlFree(content);
    return result;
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
            text->setText(contentOf(source));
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

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

} // namespace

std::optional<HTMLDocument> HTMLDocument::parse(const QString& html)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    const QByteArray bytes = html.toUtf8();
    if (bytes.isEmpty() || bytes.size() > INT_MAX)
        return std::nullopt;
    // No network, no error output; recover from malformed markup as browsers do. The HTML parser
    // loads no DTD and expands no external entities.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options));
    if (!doc)
        return std::nullopt;
    const xmlNode* rootElement = xmlDocGetRootElement(doc.get());
    if (rootElement == nullptr)
        return std::nullopt;
    return HTMLDocument(copyTree(rootElement));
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
