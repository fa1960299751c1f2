#include "support/EnvironmentSnapshot.h"

#include <unistd.h>

namespace zav::test {

EnvironmentSnapshot EnvironmentSnapshot::take()
{
    EnvironmentSnapshot snapshot;
    snapshot.array = environ;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        snapshot.names.append(QString::fromLocal8Bit(variable.left(variable.indexOf('='))));
    }
    return snapshot;
}

QStringList EnvironmentSnapshot::addedIn(const EnvironmentSnapshot& later) const
{
    QStringList added;
    for (const QString& name : later.names)
        if (!names.contains(name))
            added.append(name);
    return added;
}

} // namespace zav::test
