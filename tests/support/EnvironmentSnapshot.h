#pragma once

#include <QStringList>

namespace zav::test {

// The process environment as getenv walks it: the array's address and the variables' names.
// Adding a variable moves the array (and frees the old one), which a getenv running at that
// moment on another thread reads as freed memory; replacing a value moves nothing.
struct EnvironmentSnapshot {
    const void* array = nullptr;
    QStringList names;

    static EnvironmentSnapshot take();
    // The names in `later` that this snapshot does not have.
    QStringList addedIn(const EnvironmentSnapshot& later) const;
    friend bool operator==(const EnvironmentSnapshot&, const EnvironmentSnapshot&) = default;
};

} // namespace zav::test
