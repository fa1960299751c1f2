/*
 * Converts the table of changed shortcuts to JSON text and back. Writing leaves out absent
 * shortcuts, and reading takes a missing member and null alike as absent, so both forms lead to
 * the same table. Reading checks the type at each level before descending and turns parse failures
 * into DecodeError; members it does not know are ignored.
 */
#include "app/ShortcutTable.h"

// nlohmann::json keeps unsigned 64-bit integers exact, which a double-based JSON reader cannot.
#include <nlohmann/json.hpp>

namespace zav {

namespace {

using Json = nlohmann::ordered_json;

Json encode(const Shortcut& s)
{
    Json object = Json::object();
    object["key"] = s.key.toStdString();
    object["modifierBits"] = s.modifierBits;
    return object;
}

Shortcut decodeShortcut(const Json& object)
{
    if (!object.is_object())
        throw ShortcutTable::DecodeError("a shortcut must be an object");
    const auto key = object.find("key");
    const auto bits = object.find("modifierBits");
    if (key == object.end() || !key->is_string())
        throw ShortcutTable::DecodeError("a shortcut needs a string \"key\"");
    // The parser stores 1048576 as unsigned, but -1 as signed and 1.0 as floating point, so the
    // last two are refused rather than converted.
    if (bits == object.end() || !bits->is_number_unsigned())
        throw ShortcutTable::DecodeError("a shortcut needs a non-negative integer \"modifierBits\"");
    return {QString::fromStdString(key->get<std::string>()), bits->get<std::uint64_t>()};
}

std::optional<Shortcut> decodeOptional(const Json& change, const char* member)
{
    const auto it = change.find(member);
    if (it == change.end() || it->is_null())
        return std::nullopt;
    return decodeShortcut(*it);
}

} // namespace

QByteArray ShortcutTable::toJson() const
{
    Json encodedChanges = Json::object();
    // The map iterates in order of id, so equal tables give identical text.
    for (const auto& [id, change] : changes) {
        Json object = Json::object();
        if (change.shortcut)
            object["shortcut"] = encode(*change.shortcut);
        if (change.original)
            object["original"] = encode(*change.original);
        // A change with neither shortcut still gets an empty object, which keeps its id in the
        // table.
        encodedChanges[id.toStdString()] = std::move(object);
    }
    Json document = Json::object();
    document["changes"] = std::move(encodedChanges);
    const std::string text = document.dump(2);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

ShortcutTable ShortcutTable::fromJson(const QByteArray& json)
{
    Json document;
    try {
        document = Json::parse(json.constData(), json.constData() + json.size());
    } catch (const Json::exception& e) {
        // Empty input ends here as well, since it holds no JSON value.
        throw DecodeError(std::string("not JSON: ") + e.what());
    }
    if (!document.is_object())
        throw DecodeError("the override document must be an object");
    const auto changesMember = document.find("changes");
    if (changesMember == document.end() || !changesMember->is_object())
        throw DecodeError("the override document needs a \"changes\" object");
    // Filled locally, so an error in a later change never hands out a partly read table.
    ShortcutTable table;
    for (const auto& [id, change] : changesMember->items()) {
        if (!change.is_object())
            throw DecodeError("a change must be an object");
        table.changes[QString::fromStdString(id)] = Change{decodeOptional(change, "shortcut"), decodeOptional(change, "original")};
    }
    return table;
}

} // namespace zav
