#pragma once

#include "platform/TextRange.h"
#include "themes/AlertType.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace zav {

// The chrome the editor draws around a code block; the code-block visit fills it.
struct CodeBlockChrome {
    // Where the content lines start (fence lines excluded), counted from the start of the
    // decoration's range: a block that only moves with an edit before it keeps them as they are.
    std::vector<qsizetype> contentLineOffsets;
    double gutterWidth = 0;                   // 0 without line numbers
    double sourceIndent = 0;                  // leading blanks of the first line, in the code font
    std::optional<QString> language;          // first info-string word, lower-cased
    friend bool operator==(const CodeBlockChrome&, const CodeBlockChrome&) = default;
};

// What the editor draws beside or behind a block.
struct BlockDecoration {
    struct Alert {
        AlertType type = AlertType::note;
        friend bool operator==(const Alert&, const Alert&) = default;
    };
    struct Bullet {
        QString text;
        friend bool operator==(const Bullet&, const Bullet&) = default;
    };
    struct Checkbox {
        bool checked = false;
        friend bool operator==(const Checkbox&, const Checkbox&) = default;
    };
    struct Blockquote {
        friend bool operator==(const Blockquote&, const Blockquote&) = default;
    };
    struct Rule {
        friend bool operator==(const Rule&, const Rule&) = default;
    };
    using Kind = std::variant<Alert, CodeBlockChrome, Bullet, Checkbox, Blockquote, Rule>;

    TextRange range;
    Kind kind;
    double indent = 0; // points; compared exactly

    friend bool operator==(const BlockDecoration& a, const BlockDecoration& b)
    {
        return a.range == b.range && a.indent == b.indent && a.kind == b.kind;
    }
};

} // namespace zav
