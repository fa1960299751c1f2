#include "authorship/Author.h"

#include "platform/UserDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace zav {

namespace {

// The account's full name: the first comma-separated field of the password entry's comment.
// Read once: the painters ask for the current author on every repaint, and a password-database
// lookup goes through the name service each time.
QString readAccountFullName()
{
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_gecos)
        return {};
    return QString::fromLocal8Bit(result->pw_gecos).section(u',', 0, 0);
}

const QString& accountFullName()
{
    static const QString name = readAccountFullName();
    return name;
}

} // namespace

std::optional<Author::Kind> Author::kindFromSigil(QChar sigil)
{
    switch (sigil.unicode()) {
    case u'@': return Kind::human;
    case u'&': return Kind::ai;
    case u'*': return Kind::reference;
    default: return std::nullopt;
    }
}

Author Author::current()
{
    std::optional<QString> name;
    if (const auto stored = UserDefaults::standard().string(QStringLiteral("authorName"))) {
        const QString trimmed = stored->trimmed();
        if (!trimmed.isEmpty())
            name = trimmed;
    }
    if (!name) {
        const QString full = accountFullName();
        if (!full.isEmpty())
            name = full;
    }
    return Author{Kind::human, name, std::nullopt};
}

size_t qHash(const Author& author, size_t seed)
{
    return qHashMulti(seed, static_cast<char16_t>(author.kind), author.name.has_value(), author.name.value_or(QString()),
                      author.identifier.has_value(), author.identifier.value_or(QString()));
}

} // namespace zav
