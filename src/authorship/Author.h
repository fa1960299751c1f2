#pragma once

#include "platform/QtHash.h"

#include <QChar>
#include <QString>

#include <optional>

namespace zav {

// Who wrote a stretch of text.
struct Author {
    // The raw value of a kind is its one-character sigil.
    enum class Kind : char16_t {
        human = u'@',
        ai = u'&',
        reference = u'*',
    };

    Kind kind = Kind::human;
    std::optional<QString> name;       // absent and empty are different
    std::optional<QString> identifier;

    static std::optional<Kind> kindFromSigil(QChar sigil);
    static QChar sigil(Kind kind) { return QChar(static_cast<char16_t>(kind)); }

    // The local user: the "authorName" default when it holds more than white space, else the
    // account's full name; kind human, no identifier.
    static Author current();

    friend bool operator==(const Author&, const Author&) = default;
};

size_t qHash(const Author& author, size_t seed = 0);

} // namespace zav

template <>
struct std::hash<zav::Author> {
    size_t operator()(const zav::Author& a) const { return zav::qHash(a); }
};
