/*
 * Computes SipHash-2-4 over bytes, UTF-16 units or 64-bit words. The unit and word overloads lay
 * their input out in little-endian order and hand it to the byte overload, so the same values hash
 * alike under one key on any machine. `process` supplies one shared instance with a random key.
 */
#include "authorship/KeyedHash.h"

#include <QRandomGenerator>

#include <bit>
#include <cstring>
#include <vector>

namespace zav {

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
    // The word enters v3 before the two rounds and v0 after them; this order is part of the
    // algorithm.
    void absorb(std::uint64_t m)
    {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

// Takes 0 to 8 bytes, lowest first: 01 02 gives 0x0201, and no bytes give 0.
std::uint64_t readLittleEndian(const std::byte* p, std::size_t n)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i)
        word |= std::uint64_t(std::to_integer<unsigned>(p[i])) << (8 * i);
    return word;
}

} // namespace

// The static is initialised once, even with concurrent first calls. The key differs between runs,
// so hashes do too.
const KeyedHash& KeyedHash::process()
{
    static const KeyedHash instance(Key{QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()});
    return instance;
}

std::uint64_t KeyedHash::operator()(std::span<const std::byte> bytes) const
{
    SipState s{key_[0] ^ 0x736f6d6570736575ULL, key_[1] ^ 0x646f72616e646f6dULL, key_[0] ^ 0x6c7967656e657261ULL,
               key_[1] ^ 0x7465646279746573ULL};
    const std::size_t n = bytes.size();
    const std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8)
        s.absorb(readLittleEndian(bytes.data() + i, 8));
    // The last word holds the leftover bytes and, in its top byte, the length modulo 256. For 13
    // bytes, 8 are absorbed above and 5 join the value 13 here; for 16 bytes only the length
    // remains.
    s.absorb((std::uint64_t(n & 0xff) << 56) | readLittleEndian(bytes.data() + whole, n - whole));
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t KeyedHash::operator()(QStringView units) const
{
    // Units are hashed in little-endian order whatever the machine's order.
    if constexpr (std::endian::native == std::endian::little)
        return (*this)(std::as_bytes(std::span(units.utf16(), std::size_t(units.size()))));
    std::vector<std::byte> bytes(std::size_t(units.size()) * 2);
    for (qsizetype i = 0; i < units.size(); ++i) {
        bytes[2 * i] = std::byte(units[i].unicode() & 0xff);
        bytes[2 * i + 1] = std::byte(units[i].unicode() >> 8);
    }
    return (*this)(bytes);
}

std::uint64_t KeyedHash::operator()(std::span<const std::uint64_t> words) const
{
    std::vector<std::byte> bytes(words.size() * 8);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 8; ++b)
            bytes[i * 8 + b] = std::byte((words[i] >> (8 * b)) & 0xff);
    return (*this)(bytes);
}

} // namespace zav
