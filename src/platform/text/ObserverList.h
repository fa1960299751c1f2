#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zav {

// Removes its observer from the list it came from when destroyed (or reset). Outliving the list
// is harmless: the handle then does nothing.
class ObserverHandle {
public:
    ObserverHandle() = default;
    explicit ObserverHandle(std::function<void()> remove)
        : remove_(std::move(remove))
    {
    }
    ObserverHandle(ObserverHandle&& other) noexcept
        : remove_(std::exchange(other.remove_, nullptr))
    {
    }
    ObserverHandle& operator=(ObserverHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    ObserverHandle(const ObserverHandle&) = delete;
    ObserverHandle& operator=(const ObserverHandle&) = delete;
    ~ObserverHandle() { reset(); }

    void reset()
    {
        if (auto remove = std::exchange(remove_, nullptr))
            remove();
    }
    bool isActive() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

// A list of callbacks notified in registration order. Observers may add or remove observers
// (themselves included) while being notified; a removed observer is not called again.
template <typename... Args>
class ObserverList {
public:
    using Callback = std::function<void(Args...)>;

    ObserverList()
        : entries_(std::make_shared<std::vector<Entry>>())
    {
    }
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] ObserverHandle add(Callback callback)
    {
        const int id = nextId_++;
        entries_->push_back({id, std::make_shared<Callback>(std::move(callback))});
        std::weak_ptr<std::vector<Entry>> weak = entries_;
        return ObserverHandle([weak, id] {
            if (auto entries = weak.lock())
                std::erase_if(*entries, [id](const Entry& e) { return e.id == id; });
        });
    }

    void notify(Args... args) const
    {
        const std::vector<Entry> snapshot = *entries_;
        const std::weak_ptr<std::vector<Entry>> alive = entries_;
        for (const Entry& entry : snapshot) {
            auto entries = alive.lock();
            if (!entries)
                return; // the owner went away during notification
            const bool stillThere = std::any_of(entries->begin(), entries->end(),
                [&](const Entry& e) { return e.id == entry.id; });
            if (stillThere)
                (*entry.callback)(args...);
        }
    }

    bool isEmpty() const { return entries_->empty(); }

private:
    struct Entry {
        int id;
        std::shared_ptr<Callback> callback;
    };
    std::shared_ptr<std::vector<Entry>> entries_;
    int nextId_ = 0;
};

} // namespace zav
