#pragma once

#include <QLoggingCategory>

namespace zav {

// The unified-log stand-in: categories under the "com.zav.perf" subsystem.
Q_DECLARE_LOGGING_CATEGORY(perfStylingLog) // "com.zav.perf.styling"

} // namespace zav
