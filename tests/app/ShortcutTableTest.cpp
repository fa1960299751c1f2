/*
 * Checks how a table of menu shortcut changes is written to JSON and read back, and how a menu
 * command gets the id that serves as a key in that table. Writing leaves absent members out;
 * reading takes null or missing members as absent, ignores unknown ones and throws on a wrong
 * shape or number. Modifier masks must survive as exact unsigned 64-bit integers.
 */
#include "app/MenuCommand.h"
#include "app/ShortcutTable.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {
// The written JSON without its layout white space (keys and strings here hold no spaces).
QByteArray compact(QByteArray json)
{
    json.replace(" ", "").replace("\n", "");
    return json;
}
MenuCommand commandAt(const QStringList& path, std::optional<Shortcut> shortcut = std::nullopt)
{
    MenuCommand command;
    command.path = path;
    command.shortcut = shortcut;
    return command;
}
} // namespace

TEST(ShortcutTable, RoundTripsChangesWithExactMasks)
{
    ShortcutTable table;
    const QString exportId = commandAt({"File", "Export"}).id();
    // The largest unsigned 64-bit value, 2^64 - 1. A double holds every whole number exactly just
    // up to 2^53, so a mask passed through one would come back changed.
    table.changes[exportId] = {Shortcut{"e", 18446744073709551615ull}, std::nullopt};
    // The literal is split because a hex escape takes in all hex digits that follow: in "\x1fCut"
    // the C would become part of the number.
    table.changes["Edit\x1f" "Cut"] = {std::nullopt, Shortcut{"x", 1048576}};
    table.changes["View"] = {};
    const QByteArray json = table.toJson();
    EXPECT_TRUE(json.contains("18446744073709551615"));
    EXPECT_FALSE(json.contains("null"));
    EXPECT_EQ(ShortcutTable::fromJson(json), table);
}

TEST(ShortcutTable, EncodesMembersInOrderAndLeavesAbsentOnesOut)
{
    ShortcutTable empty;
    EXPECT_EQ(compact(empty.toJson()), "{\"changes\":{}}");
    EXPECT_EQ(ShortcutTable::fromJson(empty.toJson()), empty);

    ShortcutTable table;
    table.changes["A"] = {Shortcut{"k", 3}, Shortcut{"j", 1}};
    EXPECT_EQ(compact(table.toJson()), "{\"changes\":{\"A\":{\"shortcut\":{\"key\":\"k\",\"modifierBits\":3},"
                       "\"original\":{\"key\":\"j\",\"modifierBits\":1}}}}");
}

TEST(ShortcutTable, DecodingRejectsMalformedDocuments)
{
    // The number 18446744073709551616 is 2^64, one above the largest mask. The last entry shows
    // that null may stand for a whole shortcut but not for its key.
    const char* bad[] = {
        "",
        "[]",
        "{}",
        "{\"changes\": []}",
        "{\"changes\": {\"A\": 3}}",
        "{\"changes\": {\"A\": {\"shortcut\": {\"key\": \"k\"}}}}",
        "{\"changes\": {\"A\": {\"shortcut\": {\"modifierBits\": 1}}}}",
        "{\"changes\": {\"A\": {\"shortcut\": {\"key\": \"k\", \"modifierBits\": -1}}}}",
        "{\"changes\": {\"A\": {\"shortcut\": {\"key\": \"k\", \"modifierBits\": 1.5}}}}",
        "{\"changes\": {\"A\": {\"shortcut\": {\"key\": \"k\", \"modifierBits\": \"3\"}}}}",
        "{\"changes\": {\"A\": {\"shortcut\": {\"key\": \"k\", \"modifierBits\": 18446744073709551616}}}}",
        "{\"changes\": {\"A\": {\"original\": {\"key\": null, \"modifierBits\": 1}}}}",
    };
    for (const char* text : bad)
        EXPECT_THROW(ShortcutTable::fromJson(text), ShortcutTable::DecodeError) << text;
}

TEST(ShortcutTable, NullAndMissingMembersReadAsAbsentAndUnknownOnesAreIgnored)
{
    const auto table = ShortcutTable::fromJson(
        "{\"version\": 2, \"changes\": {\"A\": {\"shortcut\": null, \"note\": 1}, \"B\": {}}}");
    ASSERT_EQ(table.changes.size(), 2u);
    EXPECT_EQ(table.changes.at("A"), ShortcutTable::Change{});
    EXPECT_EQ(table.changes.at("B"), ShortcutTable::Change{});
}

TEST(MenuCommand, IdentifierAndEquality)
{
    EXPECT_EQ(commandAt({"Format"}).id(), "Format");
    EXPECT_EQ(MenuCommand{}.id(), "");
    EXPECT_EQ(commandAt({"File", "Export"}).id(), QString("File") + QChar(0x1F) + "Export");
    const MenuCommand a = commandAt({"File", "Save"}, Shortcut{"s", 1});
    const MenuCommand b = commandAt({"File", "Save"}, Shortcut{"s", 2});
    EXPECT_NE(a, b);
    // The id comes from the path alone, so commands that differ in their shortcut still share one
    // key in the table.
    EXPECT_EQ(a.id(), b.id());
    // The path is the same on both sides, so the shortcut has to enter the hash.
    EXPECT_NE(std::hash<MenuCommand>{}(a), std::hash<MenuCommand>{}(commandAt({"File", "Save"})));
}
