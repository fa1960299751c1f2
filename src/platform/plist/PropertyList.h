#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zav {

// A property-list value as read from the binary ("bplist00") or XML form. Read-only: the
// callers only extract values from archives other programs wrote.
class PropertyList {
public:
    using Array = std::vector<PropertyList>;
    // Entries in stored order; keys are unique in well-formed lists, the first one wins on lookup.
    using Dictionary = std::vector<std::pair<QString, PropertyList>>;
    // The keyed archiver's object reference; only the binary form has it.
    struct Uid {
        quint64 value = 0;
        bool operator==(const Uid&) const = default;
    };
    using Value = std::variant<std::monostate, bool, qint64, double, QDateTime, QString, QByteArray, Uid, Array, Dictionary>;

    // Containers deeper than this make the list unreadable, whatever its form.
    static constexpr int maxDepth = 512;

    PropertyList() = default;
    explicit PropertyList(Value value) : value_(std::move(value)) {}
    template <typename T>
    static PropertyList of(T content)
    {
        PropertyList list;
        list.value_.template emplace<T>(std::move(content));
        return list;
    }

    // Reads either form, told apart by the binary header; nothing for any malformed input.
    static std::optional<PropertyList> fromData(const QByteArray& bytes);

    const Value& value() const { return value_; }
    template <typename T>
    const T* get() const
    {
        return std::get_if<T>(&value_);
    }
    const Dictionary* dictionary() const { return get<Dictionary>(); }
    const Array* array() const { return get<Array>(); }
    const QString* string() const { return get<QString>(); }
    const QByteArray* data() const { return get<QByteArray>(); }

    // The value of a dictionary entry, or nothing when this is no dictionary or has no such key.
    const PropertyList* valueForKey(QStringView key) const;

    bool operator==(const PropertyList&) const = default;

private:
    Value value_;
};

} // namespace zav
