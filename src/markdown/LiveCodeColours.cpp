/*
 * Keeps a list of the existing instances and copies their blocks' colours into the shared
 * highlight cache, where a lookup for the same theme, language and code finds them.
 */
#include "markdown/LiveCodeColours.h"

#include "markdown/CodeHighlighter.h"
#include "platform/MainActor.h"

#include <algorithm>

namespace zav {

namespace {

std::vector<LiveCodeColours*>& registry()
{
    static std::vector<LiveCodeColours*> instances;
    return instances;
}

} // namespace

LiveCodeColours::LiveCodeColours() { registry().push_back(this); }

LiveCodeColours::~LiveCodeColours() { std::erase(registry(), this); }

const std::vector<LiveCodeColours*>& LiveCodeColours::liveInstances() { return registry(); }

void LiveCodeColours::rememberAll()
{
    assertMainActor("LiveCodeColours::rememberAll");
    auto& cache = CodeHighlighter::highlightCache();
    for (LiveCodeColours* instance : registry()) {
        for (Block& block : instance->blocks) {
            if (block.remembered)
                continue;
            // Later passes skip this block, so whoever replaces its colours must clear the flag.
            block.remembered = true;
            const AttributedString copy = block.colours;
            // Lookups use a lower-cased language, so the block's must be too.
            cache.insert(copy, CodeHighlighter::makeKey(block.themeName, block.language, copy.string()));
        }
    }
}

} // namespace zav
