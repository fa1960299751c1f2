#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace zav {

// The decoded word list of one language (a JSON document, one per language).
struct CritiqueList {
    struct Entry {
        QString phrase;
        std::optional<QStringList> tagged;
        std::optional<QStringList> before;
        std::optional<QStringList> notAfter;
        std::optional<QStringList> after;
        std::optional<bool> alone;
        std::optional<bool> verb;
        std::optional<QStringList> lead;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    QString language;
    // Keyed by category raw value; unknown names are kept and skipped when compiling.
    std::map<QString, std::vector<Entry>> categories;
    std::optional<QStringList> auxiliaries;
    std::optional<QStringList> participles;
    std::optional<QStringList> notPassive;
    std::optional<std::map<QString, QStringList>> verbs;

    friend bool operator==(const CritiqueList&, const CritiqueList&) = default;

    struct DecodingError {
        QString message;
    };
    // The whole document or an error naming what is wrong; never a partial list.
    static std::variant<CritiqueList, DecodingError> decode(const QByteArray& json);
    // The shipped list "critique/<language>.json" from the resources, if there is one that decodes.
    static std::optional<CritiqueList> shipped(const QString& language);
};

} // namespace zav
