/*
 * Exercises small objects of the application shell with real Qt parts: signals, a file on disk and
 * the font dialog. The state and settings objects report a changed field by its name, the watcher
 * brings file changes to the main thread, and the font bridge turns picks in the dialog into a new
 * font and a flag telling whether the size changed. The watcher and font tests depend on the event
 * loop, which runs during their waits.
 */
#include "app/DocumentWatcher.h"
#include "app/EditorState.h"
#include "app/FontPanelBridge.h"
#include "app/ShellNames.h"
#include "platform/ui/FontManager.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFontDialog>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace zav;
using namespace std::chrono_literals;

TEST(EditorState, NotifiesRealChangesAndComparesByIdentity)
{
    EditorState a;
    EditorState b;
    QSignalSpy spy(&a, &ObservableObject::fieldChanged);
    a.focusMode.set(true);
    // The repeated value sends no signal, so these three calls leave a count of 2.
    a.focusMode.set(true);
    a.sidebarTab.set(SidebarTab::outline);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "focusMode");
    EXPECT_EQ(spy.at(1).at(0).toString(), "sidebarTab");
    b.focusMode.set(true);
    b.sidebarTab.set(SidebarTab::outline);
    EXPECT_NE(&a, &b); // equal values, still two states: only identity counts
}

TEST(DocumentWatcher, EveryChangeBecomesOneMainThreadRun)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("note.md");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a");
    file.flush();
    int runs = 0;
    bool onMain = true;
    // `runs` and `onMain` are plain variables without a lock, since the callback is expected on
    // the same thread that reads them.
    DocumentWatcher watcher(path, [&] {
        ++runs;
        onMain = onMain && QThread::currentThread() == qApp->thread();
    });
    EXPECT_NE(watcher.presentedItemOperationQueue(), qApp->thread());
    watcher.presentedItemDidChange();
    watcher.presentedItemDidChange();
    EXPECT_EQ(runs, 0); // delivered later, on the main thread
    // Exactly 2: the two notices are not merged into one run.
    ASSERT_TRUE(test::waitUntil([&] { return runs == 2; }, 2s));

    file.write("b");
    file.close();
    // At least 3, since writing and closing the file may be reported more than once.
    EXPECT_TRUE(test::waitUntil([&] { return runs >= 3; }, 5s)); // a real change on disk
    EXPECT_TRUE(onMain);
}

namespace {

// The panel's list whose entries include `entry` (its family, style and size lists are unnamed).
QListView* panelListWith(QFontDialog* panel, const QString& entry)
{
    for (auto* list : panel->findChildren<QListView*>()) {
        // Starts at the first row and stops at one exact hit, so "16" does not find a longer entry
        // that contains it.
        if (!list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, entry, 1, Qt::MatchExactly).isEmpty())
            return list;
    }
    return nullptr;
}

// Clicks `entry` in that list as the user would.
void pickInPanel(QFontDialog* panel, const QString& entry)
{
    QListView* list = panelListWith(panel, entry);
    ASSERT_NE(list, nullptr) << entry.toStdString();
    const QModelIndex index = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, entry, 1, Qt::MatchExactly).front();
    // The click needs a place inside the viewport, so the entry is scrolled into view before its
    // rectangle is asked for.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

} // namespace

TEST(FontPanelBridge, TheFontDialogSendsOnlyWhatChanged)
{
    FontPanelBridge bridge;
    bridge.font = QFont("DejaVu Sans", 12);
    bridge.font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5); // the panel never touches this
    std::vector<bool> sizeFlags;
    bridge.onChange = [&](const QFont&, bool sizeChanged) { sizeFlags.push_back(sizeChanged); };
    bridge.orderFrontFontPanel();
    QFontDialog* panel = FontManager::shared().fontPanel();
    ASSERT_TRUE(test::waitUntil([&] { return panel->isVisible(); }));
    EXPECT_TRUE(sizeFlags.empty()); // opening the panel is no change

    pickInPanel(panel, "DejaVu Serif");
    EXPECT_EQ(sizeFlags, std::vector<bool>{false});
    EXPECT_EQ(bridge.font.family(), "DejaVu Serif");
    EXPECT_EQ(bridge.font.pointSizeF(), 12); // a new face keeps the size

    pickInPanel(panel, "16");
    EXPECT_EQ(sizeFlags, (std::vector<bool>{false, true}));
    EXPECT_EQ(bridge.font.family(), "DejaVu Serif"); // a new size keeps the face
    EXPECT_EQ(bridge.font.pointSizeF(), 16);
    // Still 1.5 after both picks: a pick is merged into the bridge's font and does not replace it
    // as a whole.
    EXPECT_EQ(bridge.font.letterSpacing(), 1.5);

    // Changes arrive only from the font manager.
    QObject stranger;
    bridge.changeFont(&stranger);
    EXPECT_EQ(sizeFlags.size(), 2u);
    EXPECT_EQ(bridge.font.pointSizeF(), 16);
    EXPECT_EQ(bridge.validModesForFontPanel(nullptr), 7u);
    panel->hide();
}

TEST(ShellNames, TableCellIdentifiersAndSaveNotification)
{
    EXPECT_EQ(tableCellIdentifier(0, 2), "table.cell.0.2");
    EXPECT_EQ(tableCellIdentifier(10, 0), "table.cell.10.0");
    EXPECT_EQ(markdownDocumentDidSaveNotification(), "ZavMarkdownDocumentDidSave");
}

#include "app/AppSettings.h"

TEST(AppSettings, FieldsNotifyByNameAndSharedDefaultsIsOneHandle)
{
    AppSettings settings;
    QSignalSpy spy(&settings, &ObservableObject::fieldChanged);
    settings.critiqueCategories.set({CritiqueCategory::hedge, CritiqueCategory::passive});
    settings.editorSpacing.set(AppearanceOverrides::Spacing::relaxed);
    settings.spanColors.set({{"boldColorLight", "#112233"}});
    // Three signals need three values that differ from the defaults, because setting an equal
    // value is silent.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(1).at(0).toString(), "editorSpacing");
    // Compares addresses, so a copy handed out per call would fail.
    EXPECT_EQ(&AppSettings::sharedDefaults(), &AppSettings::sharedDefaults());
}
