#pragma once

#include "kim_uikit_element_painter.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>

class KUIChatGlobalModel;
class MessageService;

// An image message: a 225 px wide picture box sized from the picture's own ratio (clamped to
// 0.3 .. 3, so 75 to 750 high), showing the sender's own file, a downloaded variant or the
// network preview, inside the reaction wrapper. The variants are downloaded when the row is
// first shown; a tap opens the desktop media popup.
class KIMUIKitImageElem : public KIMUIKitElementPainter {
public:
    static constexpr int kBoxWidth = 225;
    static constexpr int kMinHeight = 75;
    static constexpr int kMaxHeight = 750;
    static constexpr int kDecodeLimit = 640;
    static inline const QString kDownloading = QStringLiteral("正在下载中");
    static inline const QString kDownloadingOrigin = QStringLiteral("正在下载原始资源，请稍候...");

    explicit KIMUIKitImageElem(QObject* context = nullptr);

    // What the box shows.
    enum class SourceKind { localFile, network, placeholder };
    struct Source {
        SourceKind kind = SourceKind::placeholder;
        QString previewPath;  // local files
        QString originPath;
        QString url;       // network: the preview's address, else the origin's
        QString cacheKey;  // the preview's uuid, else the origin's
    };

    // The image type 0 ("origin") and type 2 ("preview") variants.
    static std::optional<ImageVariant> originVariant(const ChatMessage& message);
    static std::optional<ImageVariant> previewVariant(const ChatMessage& message);
    // The picture's ratio from the preview, else the origin; nullopt when unknown.
    static std::optional<double> variantRatio(const ChatMessage& message);
    // The box for a ratio (1.0 when unknown), before the reaction wrapper.
    static QSize boxSize(std::optional<double> ratio);
    static Source chooseSource(const ChatMessage& message);
    // "imgAR" of the local custom data (a number, or a text holding one); nullopt when missing,
    // 0 or unreadable.
    static std::optional<double> storedAspectRatio(const QString& localCustomData);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                    const KIMUIKitElementContext& context) override;
    void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                 const KIMUIKitElementContext& context) override;
    void onShown(const ChatMessage& message, const KIMUIKitElementContext& context) override;

    // The message as this element sees it (with online URLs fetched for it).
    ChatMessage effectiveMessage(const ChatMessage& message) const;
    // Whether the network picture of the message failed to load.
    bool hasFailed(const ChatMessage& message) const;

private:
    QSize contentSize(const ChatMessage& message) const;
    QPixmap localPicture(const QString& path);
    QPixmap networkPicture(const ChatMessage& message, const Source& source);
    QCoro::Task<> initImages(ChatMessage message);
    void openPopup(const ChatMessage& message, QWidget* host);
    double aspectRatioFor(const ChatMessage& message);
    void storeRatioLater(const ChatMessage& message, double ratio);

    QPointer<QObject> m_context;
    QObject m_loadContext;
    // What the store cannot hold (messages outside it): fetched online URLs and own files decoded
    // once, per message.
    QHash<QString, ImageContent> m_onlineImages;
    QHash<QString, double> m_aspectRatios;
    QHash<QString, QPixmap> m_localPictures;  // decoded local files, per path
    QSet<QString> m_failed;                   // network pictures that did not load
    QSet<QString> m_initialised;              // downloads started, per message
};
