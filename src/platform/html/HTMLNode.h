#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace zav {

// One node of a parsed HTML page. Only elements carry a name, attributes and children; text nodes
// carry their decoded text; comments keep their text but never count as page text.
class HTMLNode {
public:
    enum class Kind { element, text, comment, other };

    explicit HTMLNode(Kind kind) : kind_(kind) {}
    HTMLNode(const HTMLNode&) = delete;
    HTMLNode& operator=(const HTMLNode&) = delete;

    Kind kind() const { return kind_; }
    bool isElement() const { return kind_ == Kind::element; }
    bool isText() const { return kind_ == Kind::text; }

    // The tag name as the parser gives it (lower-case for HTML tags); empty for other kinds.
    const QString& name() const { return name_; }
    // A text node's or comment's own text.
    const QString& text() const { return text_; }
    // The value of an attribute, "" when the element has no such attribute.
    QString attribute(QStringView attributeName) const;
    bool hasAttribute(QStringView attributeName) const;
    const std::vector<std::pair<QString, QString>>& attributes() const { return attributes_; }

    const HTMLNode* parent() const { return parent_; }
    const std::vector<std::unique_ptr<HTMLNode>>& children() const { return children_; }
    // The concatenated text of every descendant text node (a text node's own text), in document order.
    QString stringValue() const;

    // Building (used by the parser and by tests that assemble a tree by hand).
    void setName(QString name) { name_ = std::move(name); }
    void setText(QString text) { text_ = std::move(text); }
    void addAttribute(QString attributeName, QString value);
    HTMLNode* appendChild(std::unique_ptr<HTMLNode> child);
    HTMLNode* insertChild(qsizetype index, std::unique_ptr<HTMLNode> child);
    std::unique_ptr<HTMLNode> takeChild(qsizetype index);

private:
    Kind kind_;
    QString name_;
    QString text_;
    std::vector<std::pair<QString, QString>> attributes_;
    std::vector<std::unique_ptr<HTMLNode>> children_;
    HTMLNode* parent_ = nullptr;
};

} // namespace zav
