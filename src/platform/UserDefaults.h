#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace zav {

// Key-value user settings of one domain (the application's own, or a shared suite such as
// "KW52LR7QB1.com.brevanlode.zav"), kept in "$XDG_CONFIG_HOME/Zav/<domain>.json".
// Values keep their JSON types, so a setting stored as a number reads back as a number.
class UserDefaults {
public:
    static constexpr const char* applicationDomain = "com.brevanlode.zav";
    static constexpr const char* sharedSuite = "KW52LR7QB1.com.brevanlode.zav";

    explicit UserDefaults(const QString& domain);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide instances; their files follow the current XDG_CONFIG_HOME.
    static UserDefaults& standard();
    static UserDefaults& suite(const QString& name = QString::fromLatin1(sharedSuite));
    // Drops the shared instances so they reopen under a changed XDG_CONFIG_HOME (tests).
    static void resetShared();

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const; // invalid when absent
    std::optional<QString> string(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

    QString domain() const { return domain_; }
    QString filePath() const;

private:
    QString domain_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace zav
