#pragma once

namespace zav {

// The user's code-block settings, handed into every styling pass.
struct CodeBlockOptions {
    bool lineNumbers = false;
    bool wrap = false;
    bool formatJSON = false;
    friend bool operator==(const CodeBlockOptions&, const CodeBlockOptions&) = default;
};

} // namespace zav
