#include "business_logic/kui_setting_model.h"

#include <QLocale>
#include <QSettings>

#include <cmath>

namespace {

// The one preferences file of the application (INI under the user's configuration folder).
QSettings preferences() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumora"),
                     QStringLiteral("lumora"));
}

constexpr double kMinKeyboardHeight = 40.0;

}  // namespace

KUISettingModel::KUISettingModel(QObject* parent) : QObject(parent) {}

void KUISettingModel::init() {
    const QString text = preferences().value(kKeyboardHeightKey, QStringLiteral("0")).toString();
    bool ok = false;
    const double height = text.toDouble(&ok);
    // Only this model writes the key; anything unreadable is treated as never stored.
    m_keyboardHeight = (ok && std::isfinite(height)) ? height : 0.0;
}

void KUISettingModel::setKeyboardHeight(double height) {
    if (!(height > kMinKeyboardHeight)) return;  // also rejects NaN
    if (m_keyboardHeight && *m_keyboardHeight == height) return;
    m_keyboardHeight = height;
    updateLocalSetting(kKeyboardHeightKey, heightText(height));
}

void KUISettingModel::updateLocalSetting(const QString& key, const QString& value) {
    QSettings settings = preferences();
    settings.setValue(key, value);
    settings.sync();
}

QString KUISettingModel::heightText(double height) {
    QString text = QString::number(height, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(height) && !text.contains(u'.') && !text.contains(u'e')) {
        text += QStringLiteral(".0");
    }
    return text;
}
