#pragma once

#include "preferences.h"
#include "ui/utils/kui_text_scale.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// Display settings shared by many screens, kept in the preferences store. Shows its defaults until
// the first load has finished; the load that starts at creation finishes before the constructor
// returns, because the store reads synchronously.
class LocalSetting : public QObject {
    Q_OBJECT
public:
    static inline const QString kDefaultLanguage = QStringLiteral("zh-Hans");
    // The conversation page's filter tabs when none are stored.
    static inline const QStringList kDefaultSessionGroups = {
        QStringLiteral("全部"), QStringLiteral("未读"), QStringLiteral("@ 我")};
    // What readers use while no font size is stored.
    static constexpr double kDefaultFontSize = KUITextScale::kDefaultFontSize;

    explicit LocalSetting(Preferences& preferences, QObject* parent = nullptr);
    // The model of the process over Preferences::instance(), created on first use.
    static LocalSetting& instance();

    // Reads every key into the fields and notifies.
    QCoro::Task<> loadSettingsFromLocal();
    // Sets the language to zh-Hans when none is set, and notifies; writes nothing.
    void updateLanguageWithoutWriteLocal();

    std::optional<bool> isShowOnlineStatus() const { return m_isShowOnlineStatus; }
    std::optional<bool> isShowReadingStatus() const { return m_isShowReadingStatus; }
    std::optional<QString> language() const { return m_language; }
    // The stored tabs, or kDefaultSessionGroups when none are stored.
    QStringList sessionGroups() const;
    // The stored size, or nullopt (readers then use kDefaultFontSize).
    std::optional<double> fontSize() const { return m_fontSize; }
    // Stores, notifies, then writes the size.
    void setFontSize(double fontSize);

    // The folded groups' IDs (empty when none are stored).
    QStringList foldedGroups() const;
    bool isGroupFolded(const QString& groupID) const;
    // Adds (once) or removes (the first occurrence of) the group, notifies, then writes the whole
    // list, also when nothing changed.
    void toggleFoldGroup(const QString& groupID, bool fold);

Q_SIGNALS:
    void changed();

private:
    Preferences& m_preferences;
    std::optional<bool> m_isShowOnlineStatus;
    std::optional<bool> m_isShowReadingStatus;
    std::optional<QString> m_language;
    std::optional<QStringList> m_sessionGroups;
    std::optional<double> m_fontSize;
    std::optional<QStringList> m_foldedGroups;
};
