/*
 * Reads a language's critique word list from JSON into plain structs, checking the type of each
 * value it uses. Small helpers convert one value each and throw a Failure that says where the
 * document is wrong; decode catches it and hands back the message as a DecodingError, so callers
 * see a result and not this exception. shipped sits on top: it checks the language code, finds and
 * reads the resource, and decodes it.
 */
#include "critique/CritiqueList.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace zav {

namespace {

Q_LOGGING_CATEGORY(critiqueListLog, "com.zav.critique.lists")

struct Failure {
    // Thrown by the helpers below and caught in decode alone, so they must be called inside its
    // try block.
    QString message;
};

// One item of the wrong type rejects the whole array. An empty array is valid and gives an empty
// list; `where` is the start of the error message.
QStringList strings(const QJsonValue& value, const QString& where)
{
    if (!value.isArray())
        throw Failure{QStringLiteral("%1 is not an array of strings").arg(where)};
    QStringList result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            throw Failure{QStringLiteral("%1 holds a value that is not a string").arg(where)};
        result.append(item.toString());
    }
    return result;
}

// A missing key gives nullopt, which stays distinct from a present but empty array. A JSON null
// counts as present and therefore fails as a non-array.
std::optional<QStringList> optionalStrings(const QJsonObject& object, const QString& key, const QString& where)
{
    if (!object.contains(key))
        return std::nullopt;
    return strings(object.value(key), where + QStringLiteral(" \"") + key + u'"');
}

// Nothing is coerced: 1 or "true" is an error, not a yes.
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key, const QString& where)
{
    if (!object.contains(key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        throw Failure{QStringLiteral("%1 \"%2\" is not a boolean").arg(where, key)};
    return value.toBool();
}

// A bare string is shorthand for an object with only a phrase, leaving all conditions unset. In
// the object form only "phrase" is required, and keys not read here are ignored without an error.
CritiqueList::Entry entry(const QJsonValue& value, const QString& where)
{
    if (value.isString())
        return {value.toString(), {}, {}, {}, {}, {}, {}, {}};
    if (!value.isObject())
        throw Failure{QStringLiteral("%1 is neither a phrase nor an object").arg(where)};
    const QJsonObject object = value.toObject();
    const QJsonValue phrase = object.value(QStringLiteral("phrase"));
    if (!phrase.isString())
        throw Failure{QStringLiteral("%1 has no \"phrase\" string").arg(where)};
    CritiqueList::Entry result;
    result.phrase = phrase.toString();
    result.tagged = optionalStrings(object, QStringLiteral("tagged"), where);
    result.before = optionalStrings(object, QStringLiteral("before"), where);
    result.notAfter = optionalStrings(object, QStringLiteral("notAfter"), where);
    result.after = optionalStrings(object, QStringLiteral("after"), where);
    result.alone = optionalBool(object, QStringLiteral("alone"), where);
    result.verb = optionalBool(object, QStringLiteral("verb"), where);
    result.lead = optionalStrings(object, QStringLiteral("lead"), where);
    return result;
}

} // namespace

std::variant<CritiqueList, CritiqueList::DecodingError> CritiqueList::decode(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return DecodingError{QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset)};
    if (!document.isObject())
        return DecodingError{QStringLiteral("the word list is not a JSON object")};
    const QJsonObject top = document.object();
    try {
        CritiqueList list;
        const QJsonValue language = top.value(QStringLiteral("language"));
        // An undefined value means the key is absent, so the message can tell a missing key from
        // one of the wrong type.
        if (!language.isString())
            throw Failure{language.isUndefined() ? QStringLiteral("\"language\" is missing") : QStringLiteral("\"language\" is not a string")};
        list.language = language.toString();
        const QJsonValue categories = top.value(QStringLiteral("categories"));
        if (!categories.isObject())
            throw Failure{categories.isUndefined() ? QStringLiteral("\"categories\" is missing") : QStringLiteral("\"categories\" is not an object")};
        const QJsonObject categoryObject = categories.toObject();
        // Category names are not checked here, so an unknown one is no error, though its entries
        // must still be well formed.
        for (auto it = categoryObject.begin(); it != categoryObject.end(); ++it) {
            const QString where = QStringLiteral("category \"%1\"").arg(it.key());
            if (!it.value().isArray())
                throw Failure{where + QStringLiteral(" is not an array")};
            std::vector<Entry> entries;
            const QJsonArray array = it.value().toArray();
            // The index in the message counts from 0, so the third entry of "filler" is reported
            // as: category "filler" entry 2. Entries keep their order in the document.
            for (qsizetype i = 0; i < array.size(); ++i)
                entries.push_back(entry(array.at(i), QStringLiteral("%1 entry %2").arg(where).arg(i)));
            list.categories.emplace(it.key(), std::move(entries));
        }
        // The last argument is only the start of an error message, as in: the list's "participles"
        // is not an array of strings.
        list.auxiliaries = optionalStrings(top, QStringLiteral("auxiliaries"), QStringLiteral("the list's"));
        list.participles = optionalStrings(top, QStringLiteral("participles"), QStringLiteral("the list's"));
        list.notPassive = optionalStrings(top, QStringLiteral("notPassive"), QStringLiteral("the list's"));
        // Without the key the optional stays unset; an empty object gives an empty map instead.
        if (top.contains(QStringLiteral("verbs"))) {
            const QJsonValue verbs = top.value(QStringLiteral("verbs"));
            if (!verbs.isObject())
                throw Failure{QStringLiteral("\"verbs\" is not an object")};
            std::map<QString, QStringList> forms;
            const QJsonObject verbObject = verbs.toObject();
            for (auto it = verbObject.begin(); it != verbObject.end(); ++it)
                forms.emplace(it.key(), strings(it.value(), QStringLiteral("verb \"%1\"").arg(it.key())));
            list.verbs = std::move(forms);
        }
        return list;
    } catch (const Failure& failure) {
        return DecodingError{failure.message};
    }
}

std::optional<CritiqueList> CritiqueList::shipped(const QString& language)
{
    // Accepts codes such as "en" or "pt-BR" and refuses "../en", since dots and slashes are not in
    // the pattern.
    static const QRegularExpression safeCode(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$"));
    // The code names a file: only plain language codes may reach the path.
    if (!safeCode.match(language).hasMatch())
        return std::nullopt;
    const QString path = AppPaths::resourcePath(QStringLiteral("critique/%1.json").arg(language));
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto decoded = decode(file.readAll());
    // A list that exists but is malformed is logged, while a missing or unreadable one returns
    // quietly. Callers get nullopt in both cases and can't tell them apart.
    if (auto* error = std::get_if<DecodingError>(&decoded)) {
        qCWarning(critiqueListLog) << "critique word list" << path << "does not decode:" << error->message;
        return std::nullopt;
    }
    return std::get<CritiqueList>(std::move(decoded));
}

} // namespace zav
