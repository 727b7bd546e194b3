#pragma once

#include "kim_uikit_element_painter.h"
#include "kim_uikit_link_preview_card.h"
#include "ui/utils/message_replied_data.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_text.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>

// A reply: a quote box (the quoted sender and the quoted content, media drawn by their own
// renderers) above the reply's text and its reactions, in a bubble of radius 16. A tap jumps to
// the quoted message, or says "无法定位到原消息" when it cannot.
class KIMUIKitReplyElem : public KIMUIKitElementPainter {
public:
    static constexpr int kPadding = 10;
    static constexpr int kQuoteMinWidth = 120;
    static constexpr int kQuotePadding = 6;
    static inline const QString kCannotLocate = QStringLiteral("无法定位到原消息");
    static inline const QString kRevoked = QStringLiteral("[消息被撤回]");
    static inline const QString kRevokedByAdmin = QStringLiteral("[消息被管理员撤回]");

    // The renderer of a quoted media kind (image, video, file, face, merged), or nullptr.
    using PainterFor = std::function<KIMUIKitElementPainter*(int elemType)>;
    explicit KIMUIKitReplyElem(PainterFor painterFor = {});
    ~KIMUIKitReplyElem() override;

    struct RevokeState {
        bool revoked = false;
        bool byAdmin = false;
    };
    static RevokeState isRevokeMessage(const ChatMessage& message);
    // The summary of the reference: the abstract's non-empty summary, else the abstract text,
    // else "[未知消息]".
    static QString summaryOf(const std::optional<MessageRepliedData>& reference);
    // The quoted content as text, or "" when a media renderer draws it.
    static QString quotedText(const std::optional<MessageRepliedData>& reference,
                              const std::optional<ChatMessage>& quoted, bool* isMedia = nullptr);
    // The text of a text message as shown (decrypted when it looks encrypted).
    static QString displayText(const ChatMessage& message);

    // The quoted message as found so far (a substitute from the abstract when the chat has none).
    std::optional<ChatMessage> quotedMessage(const ChatMessage& reply) const;
    // Looks the quoted message up (once per reply message until it changes).
    void loadQuote(const ChatMessage& reply, const KIMUIKitElementContext& context);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                    const KIMUIKitElementContext& context) override;
    void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                 const KIMUIKitElementContext& context) override;
    void onShown(const ChatMessage& message, const KIMUIKitElementContext& context) override;

    // The tap: jumps to the quoted message when it can be located; false otherwise.
    bool jumpToRawMsg(const ChatMessage& message, const KIMUIKitElementContext& context);

private:
    struct Layout {
        QRect quote;
        QRect header;
        QRect quoted;
        QSize quotedMediaSize;
        QRect text;
        std::optional<KIMUIKitLinkPreviewCard> card;
        QPoint cardTopLeft;
        QPoint reactions;
        QSize size;
    };
    // The reply's own text laid out once per text, width and link setting (rows are painted on
    // every scroll frame); addresses marked as links unless the chat shows none.
    struct Body {
        QString source;
        int width = 0;
        bool isDesktop = true;
        bool withLinks = true;
        QFont font;  // a new text scale lays the body out again
        std::shared_ptr<QTextLayout> layout;
        QList<std::pair<int, int>> linkRanges;  // start, length
        QStringList linkUrls;
        KIMUIKitStickerText::Shown stickers;
        QSize size;
    };
    const Body& bodyFor(const ChatMessage& message, int width,
                        const KIMUIKitElementContext& context);
    // The address under a point relative to the body's top-left, "" when none.
    static QString linkAt(const Body& body, const QPointF& pos);
    Layout layoutFor(const ChatMessage& message, int maxWidth,
                     const KIMUIKitElementContext& context);
    QCoro::Task<> findQuote(QString key, QString messageID,
                            QPointer<KUIChatSeparateViewModel> model, ChatMessage reply);
    KIMUIKitElementContext quotedContext(const KIMUIKitElementContext& context,
                                         const ChatMessage& quoted) const;

    struct Entry {
        QString cloudCustomData;
        std::optional<ChatMessage> quoted;
    };
    PainterFor m_painterFor;
    std::shared_ptr<QHash<QString, Entry>> m_entries = std::make_shared<QHash<QString, Entry>>();
    QHash<QString, Body> m_bodies;
};
