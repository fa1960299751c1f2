#pragma once

#include <QString>
#include <QStringList>

namespace zav::test {

// The process environment as getenv walks it: the array's address and the variables' names.
// Adding a variable moves the array (and frees the old one), which a getenv running at that
// moment on another thread reads as freed memory; replacing a value moves nothing.
struct EnvironmentSnapshot {
    const void* array = nullptr;
    QStringList names;

    static EnvironmentSnapshot take();
    // Empty when `later` is this snapshot; else what changed, for a failure message.
    QString changeIn(const EnvironmentSnapshot& later) const;
    // A fresh process's exit code: 0 when `later` is this snapshot, else 1 with the change on stderr.
    int exitCodeAgainst(const EnvironmentSnapshot& later) const;
    friend bool operator==(const EnvironmentSnapshot&, const EnvironmentSnapshot&) = default;
};

} // namespace zav::test
