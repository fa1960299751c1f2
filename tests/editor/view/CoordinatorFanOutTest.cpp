#include "CoordinatorFixture.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;

TEST(CoordinatorFanOut, TypingWritesTheBindingAndRestyles)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("Hello *world*\n"), 5);
    const qint64 restyles = CoordinatorFixture::restyles();
    editor.type(QStringLiteral("!"));
    EXPECT_EQ(editor.bound, QStringLiteral("Hello! *world*\n"));
    EXPECT_EQ(CoordinatorFixture::restyles(), restyles + 1);
    EXPECT_EQ(editor.coordinator.currentText(), editor.view.string());
}
