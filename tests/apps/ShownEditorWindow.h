#pragma once

#include "EditorWindow.h"

#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zav::test {

// zav-edit's window on a note as a person meets it: opened, shown, active, the text focused.
inline std::unique_ptr<EditorWindow> shownEditorWindow(const QString& path, QSize size = QSize(700, 500))
{
    auto window = std::make_unique<EditorWindow>(path);
    QString error;
    EXPECT_TRUE(window->open(&error)) << error.toStdString();
    window->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->textView().setFocus();
    return window;
}

} // namespace zav::test
