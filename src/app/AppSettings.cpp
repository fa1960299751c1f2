/*
 * Ties the application's settings to the platform's standard user defaults object.
 */
#include "app/AppSettings.h"

#include "platform/UserDefaults.h"

namespace zav {

UserDefaults& AppSettings::sharedDefaults() { return UserDefaults::standard(); }

} // namespace zav
