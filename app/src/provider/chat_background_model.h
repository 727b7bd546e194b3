#pragma once

#include "preferences.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The chat background choice: the plain colour, the packaged picture, or a picture of the user's.
class ChatBackgroundModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kTypeDefault = QStringLiteral("default");
    static inline const QString kTypeSystem = QStringLiteral("system");
    static inline const QString kTypeImage = QStringLiteral("image");

    explicit ChatBackgroundModel(Preferences& preferences, QObject* parent = nullptr);
    static ChatBackgroundModel& instance();

    QString backgroundType() const { return m_backgroundType; }
    // The chosen picture's file path (only with the type "image").
    std::optional<QString> path() const { return m_path; }

    QCoro::Task<> setBackgroundToImage(QString path);
    QCoro::Task<> setBackgroundToSystem();
    QCoro::Task<> setBackgroundToDefault();
    // Reads the stored choice again (the default when none is stored) and notifies.
    QCoro::Task<> reload() { return loadBackground(); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadBackground();

    Preferences& m_preferences;
    QString m_backgroundType = kTypeDefault;
    std::optional<QString> m_path;
};
