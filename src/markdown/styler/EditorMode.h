#pragma once

namespace zav {

// How markup is shown while editing: `source` keeps every markup character visible; `preview`
// hides markup away from the caret and lets the styler collect syntax elements and block previews.
enum class EditorMode {
    source,
    preview,
};

} // namespace zav
