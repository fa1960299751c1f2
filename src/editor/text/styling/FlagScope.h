#pragma once

namespace zav {

// Sets a flag for the life of a scope and puts back the value it had, so an exception thrown
// while styling cannot leave the styler locked. Restoring the previous value (rather than
// clearing) lets a fallback clear or set a flag around a nested call and have it restored.
class FlagScope {
public:
    FlagScope(bool& flag, bool value)
        : flag_(flag)
        , previous_(flag)
    {
        flag_ = value;
    }
    ~FlagScope() { flag_ = previous_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool previous_;
};

} // namespace zav
