#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zav {

// One JavaScriptCore context running scripts synchronously (highlight.js, the MathJax bundle).
// A context belongs to the thread that created it: create and use it on one thread. Its garbage
// is collected as scripts allocate, never from the thread's event loop, with the heap planned
// as on a small machine (it stays near what the scripts keep).
// Values reach scripts only as call arguments, never spliced into script text.
class JSEngine {
public:
    JSEngine();
    ~JSEngine();
    JSEngine(const JSEngine&) = delete;
    JSEngine& operator=(const JSEngine&) = delete;

    // Runs a script (for example a library bundle) in the global scope. False with `error` set on an exception.
    bool evaluateScript(const QByteArray& source, const QString& sourceName, QString* error = nullptr);

    // Calls a global function (a dotted path such as "hljs.highlight" is allowed) with string
    // arguments and returns its result converted to a string; none on an exception or when the
    // function does not exist.
    std::optional<QString> call(const QString& function, const QStringList& arguments, QString* error = nullptr);

    // Reads a script file and evaluates it; false when the file is missing or the script throws.
    bool loadScriptFile(const QString& path, QString* error = nullptr);

    // For a short-lived program: every engine of the process runs its scripts in the
    // interpreter, with regular expressions still compiled. A script's first run (the math
    // bundle's start) compiles nothing it runs once; the results are the same. Process-wide and
    // only before the first engine is made: false, and nothing changed, once one was.
    static bool preferSmallFootprint();
    // Whether the engines of this process run so: asked for, and taken by the script engine.
    static bool hasSmallFootprint();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zav
