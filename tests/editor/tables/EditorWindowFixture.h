#pragma once

#include "platform/text/TextView.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zav::test {

// A shown window holding a text view with a long text, and a plain widget laid over the text
// (as table widgets are) to anchor popovers and hold grids.
struct EditorWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    TextView* textView = nullptr;
    QWidget* overlay = nullptr;

    explicit EditorWindow(QSize size = QSize(600, 400))
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        textView = new TextView;
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("Line %1 of a long note\n").arg(i);
        textView->setPlainText(text);
        layout->addWidget(textView);
        overlay = new QWidget(textView->viewport());
        overlay->setGeometry(100, 100, 200, 60);
        window->setGeometry(50, 50, size.width(), size.height());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

} // namespace zav::test
