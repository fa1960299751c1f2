/*
 * Tracks recency with a counter instead of a linked list: every insertion and every hit in value()
 * or find() stamps the entry with the next clock reading, so a smaller reading means less recently
 * used. contains() and entries() leave the stamps alone. insert() makes room before it adds a new
 * key to a full cache, so the new entry cannot be among those dropped.
 */
#pragma once

#include "platform/QtHash.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zav {

// A bounded key-value cache. When a new key arrives while it is full it first drops its
// capacity / 4 + 1 least recently used entries at once, so eviction runs rarely.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class RecentCache {
public:
    struct Entry {
        Value value;
        std::int64_t lastUsed;
    };

    // Zero or a negative capacity becomes 1, so the latest entry can still be held.
    explicit RecentCache(std::int64_t capacity)
        : capacity_(std::max<std::int64_t>(capacity, 1))
    {
    }

    std::optional<Value> value(const Key& key)
    {
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return std::nullopt;
        it->second.lastUsed = ++clock_;
        return it->second.value;
    }

    // Like value(), without copying: the pointer is valid until the next insertion.
    const Value* find(const Key& key)
    {
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return nullptr;
        it->second.lastUsed = ++clock_;
        return &it->second.value;
    }

    void insert(Value value, const Key& key)
    {
        // Replacing the value of a present key does not grow the map, so nothing is evicted for
        // it.
        if (entries_.find(key) == entries_.end() && static_cast<std::int64_t>(entries_.size()) >= capacity_)
            evictLeastRecent();
        entries_.insert_or_assign(key, Entry{std::move(value), ++clock_});
    }

    void evictLeastRecent()
    {
        if (entries_.empty())
            return;
        std::vector<std::int64_t> readings;
        readings.reserve(entries_.size());
        for (const auto& [key, entry] : entries_)
            readings.push_back(entry.lastUsed);
        // Index of the newest reading to drop, clamped because a direct call may find fewer
        // entries than that. With capacity 8 it is 2, so three entries go.
        const auto nth = std::min<std::size_t>(static_cast<std::size_t>(capacity_ / 4), readings.size() - 1);
        // Only the reading at rank nth is needed, so a partial ordering does instead of a full
        // sort.
        std::nth_element(readings.begin(), readings.begin() + static_cast<std::ptrdiff_t>(nth), readings.end());
        const std::int64_t threshold = readings[nth];
        // No two entries share a reading, since each stamp advances the clock first; the threshold
        // therefore removes exactly nth + 1 entries.
        std::erase_if(entries_, [threshold](const auto& item) { return item.second.lastUsed <= threshold; });
    }

    std::int64_t capacity() const { return capacity_; }
    std::int64_t clock() const { return clock_; }
    std::size_t size() const { return entries_.size(); }
    bool contains(const Key& key) const { return entries_.find(key) != entries_.end(); }
    const std::unordered_map<Key, Entry, Hash>& entries() const { return entries_; }

private:
    std::int64_t capacity_;
    std::unordered_map<Key, Entry, Hash> entries_;
    std::int64_t clock_ = 0;
};

} // namespace zav
