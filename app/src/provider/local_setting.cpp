/*
 * Caches display settings from the preferences store in optional fields, where an empty field
 * means that nothing is stored. The setters change the field, emit changed() and then write to the
 * store, so directly connected listeners already read the new value from this object while the
 * store still has the old one.
 */
#include "local_setting.h"

using Key = Preferences::Key;

LocalSetting::LocalSetting(Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences) {
    loadSettingsFromLocal();
}

LocalSetting& LocalSetting::instance() {
    static LocalSetting setting(Preferences::instance());
    return setting;
}

// Nothing is awaited before co_return, which is why the constructor can drop the task; an added
// co_await could let it return with fields still empty.
QCoro::Task<> LocalSetting::loadSettingsFromLocal() {
    m_isShowOnlineStatus = m_preferences.getBool(Key::kIsShowOnlineStatus);
    m_language = m_preferences.getString(Key::kLanguage).value_or(kDefaultLanguage);
    m_isShowReadingStatus = m_preferences.getBool(Key::kIsShowReadingStatus);
    m_sessionGroups = m_preferences.getStringList(Key::kSessionGroups);
    m_fontSize = m_preferences.getDouble(Key::kFontSize);
    m_foldedGroups = m_preferences.getStringList(Key::kFoldedGroups);
    Q_EMIT changed();
    co_return;
}

void LocalSetting::updateLanguageWithoutWriteLocal() {
    if (!m_language) m_language = kDefaultLanguage;
    Q_EMIT changed();
}

QStringList LocalSetting::sessionGroups() const {
    return m_sessionGroups.value_or(kDefaultSessionGroups);
}

void LocalSetting::setFontSize(double fontSize) {
    m_fontSize = fontSize;
    Q_EMIT changed();
    m_preferences.setDouble(Key::kFontSize, fontSize);
}

QStringList LocalSetting::foldedGroups() const {
    return m_foldedGroups.value_or(QStringList{});
}

bool LocalSetting::isGroupFolded(const QString& groupID) const {
    return m_foldedGroups && m_foldedGroups->contains(groupID);
}

void LocalSetting::toggleFoldGroup(const QString& groupID, bool fold) {
    if (!m_foldedGroups) m_foldedGroups = QStringList{};
    if (fold) {
        if (!m_foldedGroups->contains(groupID)) m_foldedGroups->append(groupID);
    } else {
        // Unfolding the last group leaves an empty list, which is stored as such.
        m_foldedGroups->removeOne(groupID);
    }
    Q_EMIT changed();
    m_preferences.setStringList(Key::kFoldedGroups, *m_foldedGroups);
}
