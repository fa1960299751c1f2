/*
 * Captures the address in `environ` and the variable names listed there, then compares two
 * captures; the exit code follows from whether the comparison's message is empty.
 */
#include "support/EnvironmentSnapshot.h"

#include <cstdio>

#include <unistd.h>

namespace zav::test {

EnvironmentSnapshot EnvironmentSnapshot::take()
{
    EnvironmentSnapshot snapshot;
    // Kept only to compare addresses; nothing here reads through it later.
    snapshot.array = environ;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        snapshot.names.append(QString::fromLocal8Bit(variable.left(variable.indexOf('='))));
    }
    return snapshot;
}

QString EnvironmentSnapshot::changeIn(const EnvironmentSnapshot& later) const
{
    // Equality covers the order of names too, so a mere removal or reorder also yields a message,
    // with nothing listed as added.
    if (later == *this)
        return QString();
    QStringList added;
    for (const QString& name : later.names)
        if (!names.contains(name))
            added.append(name);
    return QStringLiteral("environment moved (%1); added: %2")
        .arg(array == later.array ? QStringLiteral("same array") : QStringLiteral("new array"), added.join(QStringLiteral(", ")));
}

int EnvironmentSnapshot::exitCodeAgainst(const EnvironmentSnapshot& later) const
{
    const QString change = changeIn(later);
    if (change.isEmpty())
        return 0;
    std::fprintf(stderr, "%s\n", qPrintable(change));
    return 1;
}

} // namespace zav::test
