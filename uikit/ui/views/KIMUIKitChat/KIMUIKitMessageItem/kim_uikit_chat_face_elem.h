#pragma once

#include "kim_uikit_element_painter.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>

// A face (sticker) message: the picture from the network (http/https only) or from the
// application's packaged assets (prefix + path + suffix, from the chat configuration), at most a
// tenth of the window's width on desktop and three tenths on a phone, 10 px around it, inside
// the reaction wrapper.
class KIMUIKitFaceElem : public KIMUIKitElementPainter {
public:
    static constexpr int kMargin = 10;

    explicit KIMUIKitFaceElem(QObject* context = nullptr);

    static bool isFromNetwork(const QString& path) {
        return path.startsWith(QLatin1String("http"));
    }
    // The address a network face loads from (normalised, http/https only), else "".
    static QString networkSource(const QString& path);
    // The packaged asset of a sticker name (a Qt resource path), from the chat's prefix and
    // suffix; never a file chosen by the sender.
    static QString assetPath(const QString& path, const KIMUIKitElementContext& context);
    static int maxSide(const KIMUIKitElementContext& context);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                    const KIMUIKitElementContext& context) override;
    void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                 const KIMUIKitElementContext& context) override;

private:
    QPixmap pictureFor(const ChatMessage& message, const KIMUIKitElementContext& context);
    QSize contentSize(const ChatMessage& message, const KIMUIKitElementContext& context);

    QPointer<QObject> m_context;
    QObject m_loadContext;
    // Decoded asset faces (and missing ones, as null pixmaps), per asset path: a sticker set is
    // small, and rows are sized and painted on every scroll frame.
    QHash<QString, QPixmap> m_assets;
};
