#pragma once

#include "platform/web/WebView.h"
#include "support/TestSupport.h"

#include <QString>
#include <QVariant>

namespace zav::test {

// The value of a script run in the page, once it has one.
inline QVariant evaluate(WebView& view, const QString& script)
{
    QVariant result;
    bool done = false;
    view.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    waitUntil([&] { return done; });
    return result;
}

} // namespace zav::test
