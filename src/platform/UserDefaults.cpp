/*
 * Keeps each domain's settings in a JSON file of its own, using QSettings with a custom format for
 * reading and writing. standard() and suite() both go through shared(), which creates one instance
 * per domain name on first use and hands out references to it. The typed getters check the stored
 * type and give none where it does not fit, instead of converting.
 */
#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <map>
#include <mutex>

namespace zav {

namespace {

// Stores a domain as one flat JSON object, so numbers, truth values, lists and maps keep their types.
bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const auto doc = QJsonDocument::fromJson(device.readAll());
    if (!doc.isObject())
        return true; // an unreadable file counts as empty settings, never as a failure
    const auto object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    // Keys go in as they are, so a key with a slash such as "a/b" stays one flat entry and is not
    // nested.
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson()) >= 0;
}

QSettings::Format jsonFormat()
{
    // Static, so that the format is registered once: each registerFormat call takes another of
    // QSettings' limited custom formats.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

std::mutex sharedMutex;
std::map<QString, std::unique_ptr<UserDefaults>>& sharedInstances()
{
    static std::map<QString, std::unique_ptr<UserDefaults>> instances;
    return instances;
}

UserDefaults& shared(const QString& domain)
{
    std::lock_guard lock(sharedMutex);
    // The first lookup makes an empty slot. The lock is held until it is filled, so two threads
    // cannot both build the same domain.
    auto& slot = sharedInstances()[domain];
    if (!slot)
        slot = std::make_unique<UserDefaults>(domain);
    return *slot;
}

} // namespace

UserDefaults::UserDefaults(const QString& domain)
    : domain_(domain)
{
    const QString folder = AppPaths::configDirectory() + QStringLiteral("/Zav");
    QDir().mkpath(folder);
    settings_ = std::make_unique<QSettings>(folder + QLatin1Char('/') + domain + QStringLiteral(".json"), jsonFormat());
}

// Defined here, where QSettings is a complete type; the header only declares it.
UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() { return shared(QString::fromLatin1(applicationDomain)); }

UserDefaults& UserDefaults::suite(const QString& name) { return shared(name); }

void UserDefaults::resetShared()
{
    // References obtained earlier from standard() or suite() dangle after this.
    std::lock_guard lock(sharedMutex);
    sharedInstances().clear();
}

bool UserDefaults::contains(const QString& key) const { return settings_->contains(key); }

QVariant UserDefaults::value(const QString& key) const { return settings_->value(key); }

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto v = value(key);
    // QVariant would turn a number into text; a stored 5 must give none here.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<double> UserDefaults::number(const QString& key) const
{
    const auto v = value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const auto v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Truth values stored as numbers count too: 0 is false, 1 is true. The string "true" gives
    // none.
    if (auto n = number(key))
        return *n != 0;
    return std::nullopt;
}

void UserDefaults::setValue(const QString& key, const QVariant& value) { settings_->setValue(key, value); }

void UserDefaults::remove(const QString& key) { settings_->remove(key); }

void UserDefaults::sync() { settings_->sync(); }

QString UserDefaults::filePath() const { return settings_->fileName(); }

} // namespace zav
