/*
 * Checks what a text storage reports about its edits and what it does to attributes afterwards.
 * Observers receive a mask, a range and a length delta, either after a single edit or once for a
 * whole batch when the outermost endEditing runs. Observers stay registered as long as their
 * handles live, and they may edit the storage themselves. The last test covers paragraph styles,
 * which the storage spreads over the edited paragraph.
 */
#include "editor/text/ZavTextStorage.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace zav;

namespace {

struct Recorder {
    // Declared before the handle so that it is built first and destroyed last; the callback can
    // then find a live vector for as long as it is registered.
    std::vector<TextStorageEdit> edits;
    ObserverHandle handle;
    // The callback captures this, so a Recorder must stay where it was constructed; a copy or move
    // would leave edits going to the old object.
    explicit Recorder(TextStorage& storage)
        : handle(storage.observeEdits([this](const TextStorageEdit& e) { edits.push_back(e); }))
    {
    }
};

AttributedString::Attributes red()
{
    AttributedString::Attributes a;
    a.color = QColor(Qt::red);
    return a;
}

} // namespace

TEST(ZavTextStorage, EachPrimitiveReportsItsMaskRangeAndDelta)
{
    struct Case {
        const char* name;
        std::function<void(ZavTextStorage&)> edit;
        // The range is in the text after the edit, and the delta is the new length minus the old.
        // Replacing {1, 3} with "EYYY" gives {1, 4} and 4 - 3 = 1. For {3, 10} in "hello" just two
        // characters can go, so "!" gives {3, 1} and 1 - 2 = -1. Removing an attribute that was
        // not set is still reported.
        TextStorageEdit expected;
        QString text;
    };
    const std::vector<Case> cases = {
        {"set attributes", [](ZavTextStorage& s) { s.setAttributes({1, 2}, red()); }, {EditedAttributes, {1, 2}, 0}, "hello"},
        {"add attribute", [](ZavTextStorage& s) { s.addAttribute({0, 5}, "k", 1); }, {EditedAttributes, {0, 5}, 0}, "hello"},
        {"add attributes", [](ZavTextStorage& s) { s.addAttributes({4, 1}, red()); }, {EditedAttributes, {4, 1}, 0}, "hello"},
        {"remove attribute", [](ZavTextStorage& s) { s.removeAttribute({0, 1}, "k"); }, {EditedAttributes, {0, 1}, 0}, "hello"},
        {"replace with a string", [](ZavTextStorage& s) { s.replaceCharacters({1, 3}, "EYYY"); }, {EditedCharacters, {1, 4}, 1}, "hEYYYo"},
        {"replace with attributed text", [](ZavTextStorage& s) { s.replaceCharacters({0, 0}, AttributedString(">>", red())); },
            {EditedCharacters | EditedAttributes, {0, 2}, 2}, ">>hello"},
        {"delete", [](ZavTextStorage& s) { s.replaceCharacters({1, 3}, QString()); }, {EditedCharacters, {1, 0}, -3}, "ho"},
        {"a range past the end is cut to the text", [](ZavTextStorage& s) { s.replaceCharacters({3, 10}, "!"); },
            {EditedCharacters, {3, 1}, -1}, "hel!"},
    };
    for (const Case& c : cases) {
        ZavTextStorage storage(AttributedString("hello"));
        Recorder recorder(storage);
        c.edit(storage);
        // Stops the test here on a wrong count, because the next line indexes the first edit.
        ASSERT_EQ(recorder.edits.size(), 1u) << c.name;
        EXPECT_EQ(recorder.edits[0], c.expected) << c.name;
        EXPECT_EQ(storage.string(), c.text) << c.name;
        EXPECT_EQ(storage.editingDepth(), 0) << c.name;
    }
}

TEST(ZavTextStorage, StartsWithItsContentAndNoEdit)
{
    AttributedString text("abc", red());
    ZavTextStorage storage(text);
    EXPECT_EQ(storage.attributedString(), text);
    EXPECT_EQ(storage.editedMask(), 0);
    // Bound by reference on purpose: had string() returned a value, this would keep a temporary
    // alive that still reads "abc" after the insertion.
    const QString& live = storage.string();
    storage.replaceCharacters({3, 0}, "d");
    EXPECT_EQ(live, "abcd"); // the string is a live view, not a snapshot
}

TEST(ZavTextStorage, NestedBatchesDeliverOnceWithTheAccumulatedEdit)
{
    struct Case {
        const char* name;
        std::function<void(ZavTextStorage&)> edits;
        // One range covering the edits of the batch, in the final text. In the third case {6, 2}
        // moves to {9, 2} when "xyz" goes in at 0, and joined with {0, 3} it becomes {0, 11}. In
        // the last case the insertion and deletion cancel out to {2, 0} with delta 0, but the edit
        // is still delivered.
        TextStorageEdit expected;
    };
    const std::vector<Case> cases = {
        {"typing three characters", [](ZavTextStorage& s) {
             s.replaceCharacters({5, 0}, "a");
             s.replaceCharacters({6, 0}, "b");
             s.replaceCharacters({7, 0}, "c");
         }, {EditedCharacters, {5, 3}, 3}},
        {"an attribute edit joins a later character edit", [](ZavTextStorage& s) {
             s.addAttribute({0, 2}, "k", 1);
             s.replaceCharacters({8, 2}, QString());
         }, {EditedCharacters | EditedAttributes, {0, 8}, -2}},
        {"an earlier range moves with a later insertion before it", [](ZavTextStorage& s) {
             s.addAttribute({6, 2}, "k", 1);
             s.replaceCharacters({0, 0}, "xyz");
         }, {EditedCharacters | EditedAttributes, {0, 11}, 3}},
        {"deleting what was inserted", [](ZavTextStorage& s) {
             s.replaceCharacters({2, 0}, "abc");
             s.replaceCharacters({2, 3}, QString());
         }, {EditedCharacters, {2, 0}, 0}},
    };
    for (const Case& c : cases) {
        ZavTextStorage storage(AttributedString("0123456789"));
        Recorder recorder(storage);
        std::vector<TextStorageEdit> willProcess;
        ObserverHandle will = storage.observeWillProcessEditing([&](const TextStorageEdit& e) { willProcess.push_back(e); });
        storage.beginEditing();
        storage.beginEditing();
        c.edits(storage);
        // This brings the depth from two to one, so the batch is still open and observers must
        // hear nothing yet.
        storage.endEditing();
        EXPECT_TRUE(recorder.edits.empty()) << c.name << ": nothing before the outermost end";
        storage.endEditing();
        ASSERT_EQ(recorder.edits.size(), 1u) << c.name;
        EXPECT_EQ(recorder.edits[0], c.expected) << c.name;
        // The will-process observer gets the same single edit; the order between the two kinds of
        // observer is not checked.
        EXPECT_EQ(willProcess, recorder.edits) << c.name;
    }
}

TEST(ZavTextStorage, ObserversGoAwayWithTheirHandlesAndMayEditInTurn)
{
    ZavTextStorage storage(AttributedString("abc"));
    int calls = 0;
    {
        ObserverHandle handle = storage.observeEdits([&](const TextStorageEdit&) { ++calls; });
        storage.replaceCharacters({0, 0}, "x");
    }
    storage.replaceCharacters({0, 0}, "y");
    // "x" was inserted while the handle was in scope and "y" after it was gone, so one call is
    // counted.
    EXPECT_EQ(calls, 1);

    // An observer that writes attributes back starts a transaction of its own.
    std::vector<TextStorageEdit> seen;
    ObserverHandle colouring = storage.observeEdits([&](const TextStorageEdit& e) {
        // Recorded before the write-back below, so the character edit comes first in the list even
        // if the attribute edit is reported from within that call.
        seen.push_back(e);
        // This test ends the recursion: the write-back reports attributes alone, so the second
        // call adds nothing more.
        if (e.mask & EditedCharacters)
            storage.addAttribute(e.range, "seen", true);
    });
    storage.replaceCharacters({1, 1}, "Z");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (TextStorageEdit{EditedAttributes, {1, 1}, 0}));
    EXPECT_EQ(storage.attribute("seen", 1), QVariant(true));

    // A handle that outlives its storage does nothing.
    ObserverHandle late;
    {
        ZavTextStorage shortLived;
        late = shortLived.observeEdits([](const TextStorageEdit&) {});
    }
    late.reset();
}

TEST(ZavTextStorage, FixesParagraphStylesOverTheEditedParagraphs)
{
    ParagraphStyle heading;
    heading.paragraphSpacing = 12;
    ZavTextStorage storage(AttributedString("# Title\nbody"));
    // The style is set on the first character alone; the checks below show it reaching index 7,
    // the line break, but not 8, where "body" starts.
    storage.addAttribute({0, 1}, AttributeName::paragraphStyle, QVariant::fromValue(heading));
    EXPECT_EQ(storage.attributes(6).paragraphStyle, heading); // the first style spans its paragraph
    EXPECT_EQ(storage.attributes(7).paragraphStyle, heading); // separator included
    EXPECT_EQ(storage.attributes(8).paragraphStyle, std::nullopt);

    // Typing at the end of the paragraph inherits; the styled copy fixed alike is equal.
    storage.replaceCharacters({7, 0}, AttributedString("!"));
    AttributedString copy("# Title!\nbody");
    copy.addAttribute({0, 1}, AttributeName::paragraphStyle, QVariant::fromValue(heading));
    // The copy is a plain attributed string, so the spreading that the storage does as part of an
    // edit is requested here by hand.
    copy.fixAttributes({0, copy.length()});
    EXPECT_EQ(storage.attributedString(), copy);
}
