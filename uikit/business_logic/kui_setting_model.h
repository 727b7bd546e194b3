#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The kit's small remembered settings: for now the soft-keyboard height the input box reuses.
// Kept in the preferences store (INI file in the user's configuration folder).
class KUISettingModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kKeyPrefix = QStringLiteral("korvane_chat_uikit_");
    static inline const QString kKeyboardHeightKey = kKeyPrefix + QStringLiteral("keyboardHeight");

    explicit KUISettingModel(QObject* parent = nullptr);

    // Loads the stored keyboard height (0 on a fresh installation or an unreadable value).
    void init();

    // Absent until init() has run.
    std::optional<double> keyboardHeight() const { return m_keyboardHeight; }
    // Heights of 40 or less are no keyboard and are ignored; a new height is stored and written.
    // Does not notify: nobody redraws on it.
    void setKeyboardHeight(double height);

    // Stores `value` under the full preference `key`.
    void updateLocalSetting(const QString& key, const QString& value);

    // The stored form of a height: the shortest decimal text, always with a fractional part
    // ("320.0", "40.5").
    static QString heightText(double height);

Q_SIGNALS:
    void changed();

private:
    std::optional<double> m_keyboardHeight;
};
