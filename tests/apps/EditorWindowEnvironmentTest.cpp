// zav-edit's start as its main makes it: no variable is added to the environment once threads run.
#include "EditorWindow.h"

#include "platform/web/WebEngine.h"
#include "support/EnvironmentSnapshot.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A note with a formula and a diagram, opened and shown until the diagram is drawn: the math
// engine's and the highlighter's threads run while the web engine module loads. 0 when the
// environment's array stayed where it was, with the same names.
int editorStartLeavesTheEnvironmentInPlace()
{
    WebEngine::presetEnvironment();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("note.md"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 3;
    file.write("# Sums\n\n$$\\sum_{i=1}^{n} i$$\n\n```mermaid\ngraph TD\n  A --> B\n```\n\n```cpp\nint x = 1;\n```\n");
    file.close();
    const auto before = test::EnvironmentSnapshot::take();
    EditorWindow window(path);
    QString error;
    if (!window.open(&error))
        return 3;
    window.resize(700, 500);
    window.show();
    const bool drawn = test::waitUntil([&] { return WebEngine::isLoaded() && window.coordinator().waitingDiagrams.empty(); },
        std::chrono::seconds(60));
    const auto after = test::EnvironmentSnapshot::take();
    if (!drawn) {
        std::fprintf(stderr, "the diagram was not drawn\n");
        return 2;
    }
    return before.exitCodeAgainst(after);
}

} // namespace

// In a fresh process, where the web engine was never loaded.
TEST(EditorWindowEnvironment, OpeningANoteWithADiagramAddsNoVariable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(editorStartLeavesTheEnvironmentInPlace()), testing::ExitedWithCode(0), "");
}
