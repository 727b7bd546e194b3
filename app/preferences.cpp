/*
 * Wraps one INI file as a store with typed reads. Setters turn scalars into text and, like list
 * values, pass them through one private write, which syncs the file straight away. Getters first
 * ask whether the key exists, then look at the type of the stored variant, so a missing key and a
 * value of the wrong type both end in nullopt and callers supply their own default. The
 * process-wide store and a store built on another path behave alike, since the file path is the
 * only thing that differs.
 */
#include "preferences.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include <cmath>

Preferences::Preferences(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

Preferences::~Preferences() {
    m_settings->sync();
}

QString Preferences::defaultFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.ini"));
}

Preferences& Preferences::instance() {
    // Built on the first call, and the path is fixed at that moment. The application and
    // organization names must be set before then, because AppConfigLocation is derived from them.
    static Preferences preferences(defaultFilePath());
    return preferences;
}

QString Preferences::filePath() const {
    return m_settings->fileName();
}

bool Preferences::contains(const QString& key) const {
    return m_settings->contains(key);
}

std::optional<QString> Preferences::getString(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    const QVariant value = m_settings->value(key);
    // The list check has to be explicit, since a QStringList variant also reports that it can
    // convert to QString. An unquoted a, b in the file is read as a list and gives nullopt here.
    if (value.typeId() == QMetaType::QStringList || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    // The match is exact: "True" or "1" gives nullopt, not a guess.
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    const QVariant value = m_settings->value(key);
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
            return value.toLongLong();
        case QMetaType::QString: {
            bool ok = false;
            // " 42 " gives 42, while "4.5", "abc" or a number beyond 64 bits clears ok and gives
            // nullopt.
            const qint64 number = value.toString().trimmed().toLongLong(&ok);
            if (ok) return number;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    const QVariant value = m_settings->value(key);
    bool ok = false;
    double number = 0;
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong:
            number = value.toDouble(&ok);
            break;
        case QMetaType::QString:
            number = value.toString().trimmed().toDouble(&ok);
            break;
        default:
            break;
    }
    // Texts such as "inf" and "nan" parse successfully, so ok alone would let them through. For a
    // type outside the cases above, ok is still false.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    if (!contains(key)) return std::nullopt;
    const QVariant value = m_settings->value(key);
    // INI gives back a one-element list as a plain text and an empty list as no value at all.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    if (value.typeId() == QMetaType::QString) return QStringList{value.toString()};
    if (!value.isValid()) return QStringList{};
    return std::nullopt;
}

void Preferences::setString(const QString& key, const QString& value) {
    write(key, value);
}

// Scalars are stored in the text form the file gives back, so a value reads the same before and
// after a restart.
void Preferences::setBool(const QString& key, bool value) {
    write(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void Preferences::setInt(const QString& key, qint64 value) {
    write(key, QString::number(value));
}

void Preferences::setDouble(const QString& key, double value) {
    // The shortest form that parses back to the same double: 0.1 is stored as "0.1", without
    // rounding digits.
    write(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void Preferences::setStringList(const QString& key, const QStringList& value) {
    write(key, value);
}

void Preferences::remove(const QString& key) {
    // QSettings also drops the keys nested below this one, such as key/child.
    m_settings->remove(key);
    m_settings->sync();
}

void Preferences::clear() {
    m_settings->clear();
    m_settings->sync();
}

bool Preferences::lastWriteSucceeded() const {
    return m_settings->status() == QSettings::NoError;
}

void Preferences::write(const QString& key, const QVariant& value) {
    m_settings->setValue(key, value);
    // setValue changes only the copy in memory; the sync does the file work, so the status is
    // meaningful once this returns.
    m_settings->sync();
}
