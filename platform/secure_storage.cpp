/*
 * Stores secrets in the system keyring and, beside them, an index entry holding their names as a
 * JSON array. Public calls check the name and then use writeRaw(), readRaw() and removeRaw(), each
 * of which runs one keychain job as a coroutine. The order of steps keeps the index covering what
 * is stored: write() lists the name before storing the secret, and remove() unlists it only after
 * the secret is gone.
 */
#include "secure_storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {
// The keyring cannot list entries, so the names we stored are kept in an entry of their own.
const QString kIndexKey = QStringLiteral("lumora.secure-storage.index");

// Text that is not a JSON array yields an empty list, just like a missing index. Entries that are
// not strings, empty names and repeats are dropped: ["a","",3,"a"] gives just a.
QStringList parseIndex(const QString& text) {
    QStringList names;
    const auto array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const auto& v : array) {
        if (v.isString() && !v.toString().isEmpty()) names << v.toString();
    }
    names.removeDuplicates();
    return names;
}

QString writeIndex(const QStringList& names) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

// A job may fail without a text of its own; the fallback gives the caller something to show.
QString describe(const QKeychain::Job* job) {
    const QString text = job->errorString();
    return text.isEmpty() ? QStringLiteral("credential store unavailable") : text;
}

template <class Job>
QCoro::Task<QKeychain::Job*> runJob(Job* job) {
    // By default a job deletes itself once finished, but the callers still read its error and
    // data. In exchange each caller must call deleteLater().
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job;
}
}  // namespace

SecureStorage::SecureStorage(QString service) : m_service(std::move(service)) {}

QString SecureStorage::defaultService() {
    const QString fromEnv = qEnvironmentVariable("LUMORA_SECURE_STORAGE_SERVICE");
    return fromEnv.isEmpty() ? QStringLiteral("Lumora") : fromEnv;
}

// The index lives in the same service as the secrets, so a secret under its name would overwrite
// the list.
bool SecureStorage::isReservedName(const QString& name) {
    return name == kIndexKey;
}

QCoro::Task<SecureStorage::Result> SecureStorage::writeRaw(QString key, QString secret) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    co_await runJob(job);
    Result r{job->error() == QKeychain::NoError, {}};
    if (!r.ok) r.error = describe(job);
    job->deleteLater();
    co_return r;
}

QCoro::Task<SecureStorage::ReadResult> SecureStorage::readRaw(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    co_await runJob(job);
    ReadResult r;
    if (job->error() == QKeychain::NoError) {
        r.ok = true;
        r.value = job->textData();
    } else if (job->error() == QKeychain::EntryNotFound) {
        // A missing entry is a success without a value, which lets updateIndex() and names() start
        // from an empty index on first use.
        r.ok = true;
    } else {
        r.error = describe(job);
    }
    job->deleteLater();
    co_return r;
}

QCoro::Task<SecureStorage::Result> SecureStorage::removeRaw(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    co_await runJob(job);
    // An entry already gone counts as removed, so an interrupted wipe can be repeated.
    Result r{job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound, {}};
    if (!r.ok) r.error = describe(job);
    job->deleteLater();
    co_return r;
}

QCoro::Task<SecureStorage::Result> SecureStorage::updateIndex(QString name, bool present) {
    const ReadResult current = co_await readRaw(kIndexKey);
    // Going on with an empty list after a failed read would write an index that has lost all other
    // names.
    if (!current.ok) co_return Result{false, current.error};
    QStringList names = parseIndex(current.value.value_or(QString()));
    const bool had = names.contains(name);
    // Replacing the secret of a name already listed needs no second index write.
    if (had == present) co_return Result{true, {}};
    if (present) {
        names << name;
    } else {
        names.removeAll(name);
    }
    co_return co_await writeRaw(kIndexKey, writeIndex(names));
}

QCoro::Task<SecureStorage::Result> SecureStorage::write(QString name, QString secret) {
    if (name.isEmpty() || isReservedName(name)) {
        co_return Result{false, QStringLiteral("invalid secret name")};
    }
    // Index first: a name in the index without a secret is harmless, a secret nobody can find
    // at wipe time is not.
    const Result indexed = co_await updateIndex(name, true);
    if (!indexed.ok) co_return indexed;
    // If this fails the name stays listed, and read() reports success without a value for a name
    // never stored before.
    co_return co_await writeRaw(name, secret);
}

QCoro::Task<SecureStorage::ReadResult> SecureStorage::read(QString name) {
    if (name.isEmpty() || isReservedName(name)) {
        co_return ReadResult{false, std::nullopt, QStringLiteral("invalid secret name")};
    }
    co_return co_await readRaw(name);
}

QCoro::Task<SecureStorage::Result> SecureStorage::remove(QString name) {
    if (name.isEmpty() || isReservedName(name)) {
        co_return Result{false, QStringLiteral("invalid secret name")};
    }
    const Result removed = co_await removeRaw(name);
    // The name stays in the index, so a later remove() or removeAll() still finds the secret.
    if (!removed.ok) co_return removed;
    co_return co_await updateIndex(name, false);
}

QCoro::Task<std::optional<QStringList>> SecureStorage::names() {
    const ReadResult current = co_await readRaw(kIndexKey);
    // nullopt means the keyring could not be read, an empty list that nothing is stored; callers
    // must tell the two apart.
    if (!current.ok) co_return std::nullopt;
    co_return parseIndex(current.value.value_or(QString()));
}

QCoro::Task<SecureStorage::Result> SecureStorage::removeAll() {
    const ReadResult current = co_await readRaw(kIndexKey);
    if (!current.ok) co_return Result{false, current.error};
    const QStringList all = parseIndex(current.value.value_or(QString()));
    Result outcome{true, {}};
    QStringList left;
    for (const QString& name : all) {
        const Result r = co_await removeRaw(name);
        if (!r.ok) {
            // Names that could not be removed are written back as the new index. If b fails out of
            // a, b and c, the index becomes ["b"] and the result carries b's error.
            left << name;
            if (outcome.ok) outcome = r;
        }
    }
    // GCC 12: named locals before co_await (see README, Contributing)
    Result indexResult;
    if (left.isEmpty()) {
        indexResult = co_await removeRaw(kIndexKey);
    } else {
        indexResult = co_await writeRaw(kIndexKey, writeIndex(left));
    }
    // An index error is reported only when no secret failed before it.
    if (outcome.ok && !indexResult.ok) outcome = indexResult;
    co_return outcome;
}
