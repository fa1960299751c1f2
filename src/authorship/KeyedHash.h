#pragma once

#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zav {

// SipHash-2-4: a 64-bit hash under a 128-bit key. Line hashes use one key drawn at random per
// process, so an outside text cannot be crafted to make lines collide and values are never stored.
class KeyedHash {
public:
    using Key = std::array<std::uint64_t, 2>;

    explicit KeyedHash(Key key)
        : key_(key)
    {
    }
    // The process's key, drawn from the system's random source on first use.
    static const KeyedHash& process();

    std::uint64_t operator()(std::span<const std::byte> bytes) const;
    std::uint64_t operator()(QStringView units) const;
    std::uint64_t operator()(std::span<const std::uint64_t> words) const;

private:
    Key key_;
};

} // namespace zav
