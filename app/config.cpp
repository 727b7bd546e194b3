/*
 * Finds the settings file, parses it into one process-wide table and answers lookups from it.
 * load() walks the candidate paths and hands the first existing one to loadFile(), which empties
 * the table, reads the text, runs parse() and marks the table as loaded. The getters go through
 * loadedStore() and throw until a load has succeeded. A failed load wipes the earlier settings
 * too, so a later read throws again.
 */
#include "config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

struct ConfigStore {
    QHash<QString, QString> values;
    bool loaded = false;
    QString source;
};

ConfigStore& store() {
    static ConfigStore s;
    return s;
}

const ConfigStore& loadedStore() {
    const ConfigStore& s = store();
    if (!s.loaded) throw ConfigNotLoadedError();
    return s;
}

QString valueOr(const QString& key, const QString& fallback) {
    const ConfigStore& s = loadedStore();
    const auto it = s.values.constFind(key);
    // A key present with an empty value gives the empty text, not the fallback: "APP_API_BASE="
    // yields "".
    return it == s.values.cend() ? fallback : *it;
}

// Strips a matching pair of quotes; a double-quoted value understands \n, \" and \\.
QString unquote(const QString& raw) {
    // The length test comes first because front() needs a non-empty text, and because a lone quote
    // would otherwise count as its own closing mark.
    if (raw.size() >= 2 && raw.front() == raw.back() &&
        (raw.front() == QLatin1Char('"') || raw.front() == QLatin1Char('\''))) {
        QString inner = raw.mid(1, raw.size() - 2);
        if (raw.front() == QLatin1Char('\'')) return inner;
        QString out;
        out.reserve(inner.size());
        for (qsizetype i = 0; i < inner.size(); ++i) {
            const QChar c = inner.at(i);
            // A backslash takes the next character with it; one at the very end has nothing to
            // escape and is kept. Apart from n, the escaped character stands for itself, so "a\tb"
            // becomes atb.
            if (c == QLatin1Char('\\') && i + 1 < inner.size()) {
                const QChar next = inner.at(++i);
                if (next == QLatin1Char('n')) {
                    out += QLatin1Char('\n');
                } else {
                    out += next;
                }
            } else {
                out += c;
            }
        }
        return out;
    }
    const qsizetype comment = raw.indexOf(QLatin1String(" #"));
    return (comment >= 0 ? raw.left(comment) : raw).trimmed();
}

}  // namespace

ConfigNotLoadedError::ConfigNotLoadedError()
    : std::runtime_error("configuration is not loaded (.env missing or empty)") {}

QHash<QString, QString> IMDemoConfig::parse(const QString& text) {
    QHash<QString, QString> result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // The text is split at line feeds alone, so trimming also removes the carriage return of a
        // CRLF file.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1String("export "))) line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Splitting at the first "=" lets a Base64 value keep its padding: K=ab== gives ab==. A
        // position of -1 (no sign) or 0 (no key) drops the line.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty() || key.contains(QLatin1Char(' '))) continue;
        result.insert(key, unquote(line.mid(eq + 1).trimmed()));
    }
    return result;
}

QStringList IMDemoConfig::candidateFiles() {
    QStringList files;
    const QString fromEnv = qEnvironmentVariable(kEnvFileVariable.toUtf8().constData());
    if (!fromEnv.isEmpty()) files << fromEnv;
    // Qt derives this folder from the application's names, so they must be set before the lookup.
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!configDir.isEmpty()) files << QDir(configDir).filePath(QStringLiteral(".env"));
    if (QCoreApplication::instance()) {
        files << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(".env"));
    }
    files << kPackagedFile;
    return files;
}

bool IMDemoConfig::load(QString* error) {
    const QStringList files = candidateFiles();
    for (const QString& path : files) {
        // The search ends at the first existing file even when it fails to load; an unreadable
        // override does not give way to a later file.
        if (QFileInfo::exists(path)) return loadFile(path, error);
    }
    ConfigStore& s = store();
    s = ConfigStore{};
    if (error) *error = QStringLiteral("no configuration file found");
    return false;
}

bool IMDemoConfig::loadFile(const QString& path, QString* error) {
    ConfigStore& s = store();
    s = ConfigStore{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // White space alone counts as empty. A file holding just comments passes, and the named
    // getters then give their defaults.
    if (text.trimmed().isEmpty()) {
        if (error) *error = QStringLiteral("%1 is empty").arg(path);
        return false;
    }
    s.values = parse(text);
    s.loaded = true;
    s.source = path;
    return true;
}

bool IMDemoConfig::isLoaded() {
    return store().loaded;
}

QString IMDemoConfig::loadedFrom() {
    return store().source;
}

std::optional<QString> IMDemoConfig::value(const QString& key) {
    const ConfigStore& s = loadedStore();
    const auto it = s.values.constFind(key);
    if (it == s.values.cend()) return std::nullopt;
    return *it;
}

int IMDemoConfig::sdkAppID() {
    const std::optional<QString> raw = value(QStringLiteral("SDK_APP_ID"));
    if (!raw) return kDefaultSdkAppID;
    bool ok = false;
    // Empty text, 0x10 or a number too large for int fails and gives the default, while 0 converts
    // and is returned as it is.
    const int id = raw->toInt(&ok, 10);
    return ok ? id : kDefaultSdkAppID;
}

QString IMDemoConfig::appApiBase() {
    return valueOr(QStringLiteral("APP_API_BASE"), kDefaultAppApiBase);
}

QString IMDemoConfig::smsLoginHttpBase() {
    return valueOr(QStringLiteral("SMS_LOGIN_HTTP_BASE"), kDefaultSmsLoginHttpBase);
}

QString IMDemoConfig::chatServiceUrl() {
    return valueOr(QStringLiteral("CHAT_SERVICE_URL"), kDefaultChatServiceUrl);
}

QString IMDemoConfig::caCertFile() {
    return valueOr(QStringLiteral("CA_CERT_FILE"), QString());
}

QString IMDemoConfig::messageTextKey() {
    return valueOr(QStringLiteral("MESSAGE_TEXT_KEY"), QString());
}

QString IMDemoConfig::apiBodyKey() {
    return valueOr(QStringLiteral("API_BODY_KEY"), QString());
}

QString IMDemoConfig::updateFeedUrl() {
    return valueOr(QStringLiteral("UPDATE_FEED_URL"), kDefaultUpdateFeedUrl);
}
