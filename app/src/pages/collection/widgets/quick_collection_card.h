#pragma once

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class KIMUIKitChatController;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The collections inside the chat page's quick-send sheet: a chosen text goes into the input
// box, a chosen record is sent into the open chat; onClose is called after the text was put in
// and before a record is sent.
class QuickCollectionCard : public QWidget {
    Q_OBJECT
public:
    // Collection kinds as the server stores them.
    static constexpr int kTypeText = 1;
    static constexpr int kTypeImage = 2;
    static constexpr int kTypeLink = 4;

    static inline const QString kEmptyText = QStringLiteral("暂无相关收藏");
    static inline const QString kSearchHint = QStringLiteral("搜索收藏内容...");
    static inline const QString kCannotPasteText = QStringLiteral("该类型暂不支持填充到输入框");
    static inline const QString kCannotSendText = QStringLiteral("暂不支持该类型消息发送");
    static inline const QString kCreateFailedText = QStringLiteral("创建消息失败");
    static inline const QString kSendingImageText = QStringLiteral("正在发送图片收藏...");
    static inline const QString kImageDownloadFailedText = QStringLiteral("图片下载失败，无法发送");

    QuickCollectionCard(std::function<void()> onClose, KIMUIKitChatController* chatController,
                        QWidget* parent = nullptr);

    // The collections shown, filtered by the search field.
    const QList<QVariantMap>& shownCollections() const { return m_shown; }

    // A tap on a row: texts and links go into the input box, then the sheet closes.
    void pasteCollection(const QVariantMap& collection);
    // The send button of a row: the sheet closes first, then the collection is sent.
    void sendCollection(const QVariantMap& collection);

Q_SIGNALS:
    // The collection that was used (pasted or sent).
    void selected(const QVariantMap& collection);

private:
    void refresh();
    QWidget* buildRow(const QVariantMap& collection);
    static QCoro::Task<> sendText(QPointer<KIMUIKitChatController> controller, QString text);
    static QCoro::Task<> sendImage(QPointer<KIMUIKitChatController> controller, QString url);

    std::function<void()> m_onClose;
    QPointer<KIMUIKitChatController> m_chatController;
    QLineEdit* m_search;
    QLabel* m_empty;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listHost;
    QVBoxLayout* m_list;
    QList<QVariantMap> m_shown;
};
