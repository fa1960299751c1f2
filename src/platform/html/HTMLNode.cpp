/*
 * Looks up, collects and rearranges the content of one node in an owning tree. A parent owns its
 * children, while each child points back with a plain pointer that the append, insert and take
 * methods keep in step. Attributes stay in the order they were added, so a lookup scans from the
 * front and the first of two equal names wins.
 */
#include "platform/html/HTMLNode.h"

namespace zav {

QString HTMLNode::attribute(QStringView attributeName) const
{
    for (const auto& [key, value] : attributes_) {
        if (key == attributeName)
            return value;
    }
    return {};
}

bool HTMLNode::hasAttribute(QStringView attributeName) const
{
    for (const auto& attribute : attributes_) {
        if (attribute.first == attributeName)
            return true;
    }
    return false;
}

QString HTMLNode::stringValue() const
{
    if (kind_ != Kind::element)
        return kind_ == Kind::text ? text_ : QString();
    // Iterative, so that a deep tree cannot exhaust the stack.
    QString result;
    std::vector<const HTMLNode*> pending{this};
    while (!pending.empty()) {
        const HTMLNode* node = pending.back();
        pending.pop_back();
        if (node->kind_ == Kind::text) {
            result += node->text_;
            continue;
        }
        // Pushed last to first because the stack pops from its end: children A, B go on as B, A
        // and A is read first.
        for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it)
            pending.push_back(it->get());
    }
    return result;
}

void HTMLNode::addAttribute(QString attributeName, QString value)
{
    attributes_.emplace_back(std::move(attributeName), std::move(value));
}

HTMLNode* HTMLNode::appendChild(std::unique_ptr<HTMLNode> child)
{
    child->parent_ = this;
    children_.push_back(std::move(child));
    return children_.back().get();
}

HTMLNode* HTMLNode::insertChild(qsizetype index, std::unique_ptr<HTMLNode> child)
{
    child->parent_ = this;
    return children_.insert(children_.begin() + index, std::move(child))->get();
}

// Hands the subtree back to the caller. The index must name an existing child, since nothing
// checks it.
std::unique_ptr<HTMLNode> HTMLNode::takeChild(qsizetype index)
{
    std::unique_ptr<HTMLNode> child = std::move(children_[size_t(index)]);
    children_.erase(children_.begin() + index);
    child->parent_ = nullptr;
    return child;
}

} // namespace zav
