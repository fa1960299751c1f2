/*
 * Defines the styling performance log category, which filter rules address by name.
 */
#include "platform/Log.h"

namespace zav {

Q_LOGGING_CATEGORY(perfStylingLog, "com.zav.perf.styling")

} // namespace zav
