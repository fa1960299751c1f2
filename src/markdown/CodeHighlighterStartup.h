#pragma once

// When the program's code highlighter (a script engine of some 20 MB) may start.
namespace zav::CodeHighlighter {

// While held, a highlighter not started yet is not started by a request for colours: code is
// left uncoloured, as without a highlighter, until the embedder starts it with `warmUp` (at an
// idle turn once coloured code is in view, then restyling). A started highlighter is not affected.
// Main thread only.
void holdStart(bool held);
bool isStartHeld();

} // namespace zav::CodeHighlighter
