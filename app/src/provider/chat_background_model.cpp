/*
 * Keeps the background choice in memory next to its stored form. The setters write the
 * preferences, then the members, and emit changed() last, so a listener already reads the new
 * values. Nothing here is awaited, so each coroutine completes within the call.
 */
#include "chat_background_model.h"

using Key = Preferences::Key;

// Loads at once, so the getters are right from the start; the changed() emitted here comes before
// anyone can connect.
ChatBackgroundModel::ChatBackgroundModel(Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences) {
    loadBackground();
}

ChatBackgroundModel& ChatBackgroundModel::instance() {
    static ChatBackgroundModel model(Preferences::instance());
    return model;
}

QCoro::Task<> ChatBackgroundModel::loadBackground() {
    QString type = m_preferences.getString(Key::kChatBackgroundType).value_or(kTypeDefault);
    // The file may have been edited by hand; an unknown kind falls back to the plain colour.
    if (type != kTypeDefault && type != kTypeSystem && type != kTypeImage) type = kTypeDefault;
    m_backgroundType = type;
    m_path = m_preferences.getString(Key::kChatBackgroundPath);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> ChatBackgroundModel::setBackgroundToImage(QString path) {
    m_preferences.setString(Key::kChatBackgroundType, kTypeImage);
    m_preferences.setString(Key::kChatBackgroundPath, path);
    m_backgroundType = kTypeImage;
    m_path = path;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> ChatBackgroundModel::setBackgroundToSystem() {
    m_preferences.setString(Key::kChatBackgroundType, kTypeSystem);
    // The path belongs to the image choice only. Left in place, it would come back through
    // loadBackground() on the next start.
    m_preferences.remove(Key::kChatBackgroundPath);
    m_backgroundType = kTypeSystem;
    m_path.reset();
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> ChatBackgroundModel::setBackgroundToDefault() {
    m_preferences.setString(Key::kChatBackgroundType, kTypeDefault);
    m_preferences.remove(Key::kChatBackgroundPath);
    m_backgroundType = kTypeDefault;
    m_path.reset();
    Q_EMIT changed();
    co_return;
}
