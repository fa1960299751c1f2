#pragma once

#include "markdown/CodeHighlighter.h"

#include <vector>

// When the program's code highlighter (a script engine of some 20 MB) may start.
namespace zav::CodeHighlighter {

// While held, a highlighter not started yet is not started by a styling pass's request for
// colours (`highlightInCache`, `defaultForegroundColor`): the code is left uncoloured and noted,
// until the embedder starts it with `warmUp` (once coloured code comes into view) and styles the
// noted code again. A copy asked for with `highlight` (an export) starts it as always; a started
// highlighter is not affected. Main thread only.
void holdStart(bool held);
// Held and not started yet.
bool isStartHeld();
// The code asked for while held since the last call, each code once, in the order met.
std::vector<Miss> takeHeldMisses();

} // namespace zav::CodeHighlighter
