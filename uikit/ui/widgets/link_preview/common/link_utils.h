#pragma once

#include "records/chat_message.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QColor>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// Web addresses in message text: recognising them, opening them, and fetching and storing the
// preview of a message's first address.
class LinkUtils {
public:
    // Put before and after every address that the text shows as a link.
    static inline const QString kUrlMarker = QStringLiteral("!@TURL#*&$");
    // Shown when an address cannot be opened.
    static inline const QString kCannotOpenText = QStringLiteral("无法打开URL");

    // Hands an address to the system (the browser); false when the system cannot open it.
    using UrlOpener = std::function<bool(const QUrl&)>;
    using UpdatedCallback = std::function<void(const ChatMessage&)>;

    // The address pattern: http:// or https://, or "www", "wap", "ftp", "file" followed by any
    // one character (letters in either case); then address characters, the last one not ? ! : ,
    // . or ;.
    static const QRegularExpression& urlReg();
    // Every whole match in `text`, in order.
    static QStringList getURLMatches(const QString& text);
    // `text` with a marker before and after every address.
    static QString markUrls(const QString& text);

    // The preview of every address, in input order; fetched in parallel. The page is fetched
    // from the address itself when it contains "http", else from "http://" + address; the
    // record keeps the address as given. A page that cannot be had gives empty texts.
    static QCoro::Task<QList<LocalCustomDataModel>> getURLPreview(QStringList urls);

    // Merges the preview into the message's local custom data at once (in memory: the record
    // given and, on the next turn of the event loop, the store's copy of the message), and when
    // the text changed stores it through the chat client; `onUpdated` runs with the message once
    // that succeeded (a refusal keeps the in-memory preview). Nothing happens for a message without
    // msgID or with local custom data that is not a JSON object. The returned task ends when
    // storing is done.
    static QCoro::Task<> saveToLocalAndUpdate(ChatMessage& message,
                                              const LocalCustomDataModel& preview,
                                              UpdatedCallback onUpdated);

    // The address with "http://" in front when it has no scheme.
    static QUrl withScheme(const QUrl& url);
    // The address that opening `text` leads to: `withScheme` of it, when that is a valid http or
    // https address; nullopt for everything else (file:, javascript:, custom schemes ...), which
    // is never handed to the system.
    static std::optional<QUrl> openableUrl(const QString& text);
    // Opens `text` in the system's browser. A refused or unreadable address shows "无法打开URL"
    // over `context`'s window; a browser that cannot open it shows nothing. True when the
    // address was handed over.
    static bool launchURL(QWidget* context, const QString& text);
    // Replaces the opener (tests); an empty function restores the system's.
    static void setUrlOpener(UrlOpener opener);

    // The link colour, 0xFF015FFF.
    static QColor hexToColor();
};
