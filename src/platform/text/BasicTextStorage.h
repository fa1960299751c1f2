#pragma once

#include "platform/text/TextStorage.h"

namespace zav {

// A text storage over one attributed string, for text views outside the Markdown editor (which
// installs its own storage) and for tests. Each primitive is a complete edit transaction.
class BasicTextStorage : public TextStorage {
public:
    BasicTextStorage() = default;
    // Holds `text` at once; no edit is reported for it.
    explicit BasicTextStorage(const AttributedString& text)
        : backing_(text)
    {
    }

    const QString& string() const override { return backing_.string(); }
    const AttributedString& attributedString() const override { return backing_; }
    AttributedString::Attributes attributes(qsizetype index, TextRange* effectiveRange = nullptr) const override
    {
        return backing_.attributes(index, effectiveRange);
    }
    QVariant attribute(const QString& name, qsizetype index, TextRange* effectiveRange = nullptr) const override
    {
        return backing_.attribute(name, index, effectiveRange);
    }

    void replaceCharacters(TextRange range, const QString& text) override;
    void replaceCharacters(TextRange range, const AttributedString& text) override;
    void setAttributes(TextRange range, const AttributedString::Attributes& attributes) override;
    void addAttribute(TextRange range, const QString& name, const QVariant& value) override;
    void addAttributes(TextRange range, const AttributedString::Attributes& attributes) override;
    void removeAttribute(TextRange range, const QString& name) override;

private:
    void transaction(int mask, TextRange range, const std::function<void(TextRange)>& mutation);

    AttributedString backing_;
};

} // namespace zav
