// Every test of the editor window starts from the user defaults of a fresh installation: the
// window remembers its menu choices there, and one test's choice would be the next one's start.
#include "platform/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FreshDefaultsPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        folder_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", folder_->path().toUtf8());
        zav::UserDefaults::resetShared();
    }

    std::unique_ptr<QTemporaryDir> folder_;
};

// Registered before main runs the tests.
[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshDefaultsPerTest);
    return true;
}();

} // namespace
