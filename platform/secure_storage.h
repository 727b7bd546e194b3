#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// Secrets (remembered passwords, app-lock codes) in the operating system's credential store
// (Secret Service through qtkeychain). There is deliberately no plain-text fallback: when no
// keyring answers, every call fails with an error the caller can show.
class SecureStorage {
public:
    struct Result {
        bool ok = false;
        QString error;  // empty when ok
    };
    struct ReadResult {
        bool ok = false;
        std::optional<QString> value;  // nullopt when nothing is stored under the name
        QString error;
    };

    // `service` groups this application's entries in the keyring.
    explicit SecureStorage(QString service = defaultService());

    // "Lumora", unless LUMORA_SECURE_STORAGE_SERVICE names another group (tests that run side by
    // side in one keyring keep their secrets apart this way).
    static QString defaultService();

    QCoro::Task<Result> write(QString name, QString secret);
    QCoro::Task<ReadResult> read(QString name);
    // Removing a name that holds nothing succeeds.
    QCoro::Task<Result> remove(QString name);
    // Every name this application stored (and did not remove), so a wipe can find them all.
    QCoro::Task<std::optional<QStringList>> names();
    // Removes every stored name; reports the first failure but tries them all.
    QCoro::Task<Result> removeAll();

    static bool isReservedName(const QString& name);

private:
    QCoro::Task<Result> writeRaw(QString key, QString secret);
    QCoro::Task<ReadResult> readRaw(QString key);
    QCoro::Task<Result> removeRaw(QString key);
    QCoro::Task<Result> updateIndex(QString name, bool present);

    QString m_service;
};
