#pragma once

#include "platform/text/AttributedString.h"

#include <QString>

#include <vector>

namespace zav {

// Live colouring of the fenced code blocks of an editor. Every instance is listed in a
// process-wide registry while it exists (the registry never owns one), so a styling pass can
// reuse colours the editor already holds instead of highlighting the same code again.
class LiveCodeColours {
public:
    struct Block {
        QString language;
        QString themeName;
        AttributedString colours;  // the block's code with its current colours
        bool remembered = false;   // set once these colours are in the highlight cache
    };

    LiveCodeColours();
    ~LiveCodeColours();
    LiveCodeColours(const LiveCodeColours&) = delete;
    LiveCodeColours& operator=(const LiveCodeColours&) = delete;

    std::vector<Block> blocks;

    static const std::vector<LiveCodeColours*>& liveInstances();
    // Copies every block not yet remembered into the shared highlight cache. Main thread only.
    static void rememberAll();
};

} // namespace zav
