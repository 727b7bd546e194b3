#pragma once

#include "src/models/collection_model.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class KIMUIKitChatController;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The collections inside the chat page's quick-send sheet: a tap puts a text into the input
// box, the send button sends the collection into the open chat (a picture only when its address
// is http or https and what it serves decodes as a picture), a long press deletes it after
// asking. onClose is called after the text was put in and before anything is sent.
class QuickCollectionCard : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEmptyText = QStringLiteral("暂无相关收藏");
    static inline const QString kSearchHint = QStringLiteral("搜索收藏内容...");
    static inline const QString kCannotPasteText = QStringLiteral("该类型暂不支持填充到输入框");
    static inline const QString kCannotSendText = QStringLiteral("暂不支持该类型消息发送");
    static inline const QString kCreateFailedText = QStringLiteral("创建消息失败");
    static inline const QString kSendingImageText = QStringLiteral("正在发送图片收藏...");
    static inline const QString kImageDownloadFailedText = QStringLiteral("图片下载失败，无法发送");
    static inline const QString kDeletedText = QStringLiteral("删除成功");

    QuickCollectionCard(std::function<void()> onClose, KIMUIKitChatController* chatController,
                        QWidget* parent = nullptr);

    // The collections shown: the store's, with its category and search word.
    const QList<CollectionModel>& shownCollections() const { return m_shown; }

    // A tap on a row: texts and links go into the input box, then the sheet closes.
    void pasteCollection(const CollectionModel& collection);
    // A long press on a row: asks, then deletes.
    void askToDelete(const CollectionModel& collection);
    // The send button of a row: the sheet closes first, then the collection is sent.
    void sendCollection(const CollectionModel& collection);

Q_SIGNALS:
    // The collection that was used (pasted or sent).
    void selected(const CollectionModel& collection);

private:
    void refresh();
    QWidget* buildRow(const CollectionModel& collection);
    void showEvent(QShowEvent* event) override;
    static QCoro::Task<> deleteCollectionQuickCard(QString id);
    static QCoro::Task<> sendText(QPointer<KIMUIKitChatController> controller, QString text);
    static QCoro::Task<> sendImage(QPointer<KIMUIKitChatController> controller, QString url);

    std::function<void()> m_onClose;
    QPointer<KIMUIKitChatController> m_chatController;
    QLineEdit* m_search;
    QLabel* m_empty;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listHost;
    QVBoxLayout* m_list;
    QList<CollectionModel> m_shown;
    bool m_loadedOnce = false;
};
