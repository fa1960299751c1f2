#include "PreviewTestSupport.h"
#include "platform/quicklook/QuickLookHost.h"
#include "platform/web/WebEngine.h"
#include "preview/PreviewViewController.h"
#include "support/EnvironmentSnapshot.h"

#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// zav-preview's run over a note with math and a diagram, started as its main starts it: the
// math engine's thread runs while the web engine module loads for the diagram. 0 when the
// environment's array stayed where it was, with the same names.
int previewRunLeavesTheEnvironmentInPlace()
{
    WebEngine::presetEnvironment();
    QTemporaryDir folder;
    const QString note = test::writeNote(folder.path(), QStringLiteral("note.md"),
        "# Sums\n\n$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$$\n\n```mermaid\ngraph TD\n  A --> B\n```\n");
    QuickLookHost::Options options;
    options.input = note;
    options.output = QDir(folder.path()).filePath(QStringLiteral("page.html"));
    const auto before = test::EnvironmentSnapshot::take();
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    PreviewViewController controller;
    const int code = QuickLookHost::run(controller, options, out, err);
    const auto after = test::EnvironmentSnapshot::take();
    if (code != QuickLookHost::success || !WebEngine::isLoaded()) {
        std::fprintf(stderr, "the run failed or loaded no web engine: %d %s\n", code, qPrintable(errText));
        return 2;
    }
    return before.exitCodeAgainst(after);
}

} // namespace

// Adding a variable to the environment moves its array, and a getenv on another thread (the
// math engine's, any library's) then reads freed memory: the preview must add nothing once its
// threads run. Each case in a fresh process, where the web engine was never loaded.
TEST(PreviewHostEnvironment, LoadingTheWebEngineBesideTheMathThreadAddsNoVariable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(previewRunLeavesTheEnvironmentInPlace()), testing::ExitedWithCode(0), "");
}
