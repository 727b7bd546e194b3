#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// Thrown by every getter while no configuration file has been loaded: a missing or empty file is
// an installation fault, and guessing values would send requests to the wrong place.
class ConfigNotLoadedError : public std::runtime_error {
public:
    ConfigNotLoadedError();
};

// The installation's settings, read once at start from a KEY=VALUE file (".env"). A key that the
// loaded file lacks takes a built-in default; the defaults point at the local server on loopback.
// Each getter reads the store anew, so a reload is seen at once.
class IMDemoConfig {
public:
    static constexpr int kDefaultSdkAppID = 1400000001;
    static inline const QString kDefaultAppApiBase = QStringLiteral("https://127.0.0.1:8443");
    static inline const QString kDefaultSmsLoginHttpBase = QStringLiteral("https://127.0.0.1:8443");
    static inline const QString kDefaultChatServiceUrl = QStringLiteral("wss://127.0.0.1:8444");
    static inline const QString kDefaultUpdateFeedUrl =
        QStringLiteral("https://127.0.0.1:8443/ipa/1/version.json");

    // Names the file to use in place of every other source (scripts and tests).
    static inline const QString kEnvFileVariable = QStringLiteral("LUMORA_ENV_FILE");
    // The copy compiled into the program.
    static inline const QString kPackagedFile = QStringLiteral(":/.env");

    // Loads the first file of candidateFiles() that exists, as a whole. Returns false (and leaves
    // nothing loaded) when that file cannot be read or is empty; `error` says why.
    static bool load(QString* error = nullptr);
    // Loads one given file; the same rules as load().
    static bool loadFile(const QString& path, QString* error = nullptr);
    // In order of precedence: $LUMORA_ENV_FILE (when set), the user's config folder, the folder of
    // the executable, the packaged copy.
    static QStringList candidateFiles();

    static bool isLoaded();
    // The file the loaded settings came from (empty when none is loaded).
    static QString loadedFrom();

    // SDK_APP_ID; 0 means "no chat service configured".
    static int sdkAppID();
    // APP_API_BASE: scheme, host and port of the application server.
    static QString appApiBase();
    // SMS_LOGIN_HTTP_BASE: the base the REST client uses when a caller names none.
    static QString smsLoginHttpBase();
    // CHAT_SERVICE_URL: the chat service's WebSocket address.
    static QString chatServiceUrl();
    // CA_CERT_FILE: extra CA certificates (PEM) for TLS to our servers; empty = system CAs only.
    static QString caCertFile();
    // MESSAGE_TEXT_KEY: the message-text key, 24 Base64 characters (16 bytes); empty when unset.
    static QString messageTextKey();
    // API_BODY_KEY: the request-body key, 44 Base64 characters (32 bytes); empty when unset.
    static QString apiBodyKey();
    // UPDATE_FEED_URL: the address of the update feed document.
    static QString updateFeedUrl();

    // The raw value of any key of the loaded file (nullopt when the file lacks it).
    static std::optional<QString> value(const QString& key);

    // KEY=VALUE lines: blank lines and lines starting with "#" are skipped, an "export " prefix is
    // allowed, spaces around key and value are dropped, a value may be quoted with ' or ", and an
    // unquoted value ends at " #". A later line wins over an earlier one with the same key.
    static QHash<QString, QString> parse(const QString& text);
};
