#include "src/pages/collection/widgets/quick_collection_card.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "src/provider/collection_provider.h"
#include "src/widgets/app_style.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/widgets/image_cache.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

namespace {

int typeOfQuickCollectionCard(const QVariantMap& collection) {
    // A row without a kind is a text, as the collections store reads them.
    return collection.contains(QStringLiteral("type"))
               ? collection.value(QStringLiteral("type")).toInt()
               : QuickCollectionCard::kTypeText;
}

QString contentOfQuickCollectionCard(const QVariantMap& collection) {
    return collection.value(QStringLiteral("content")).toString();
}

// A row that reports a click on its surface (not on its send button).
class CollectionRowQuickCollectionCard : public QWidget {
public:
    explicit CollectionRowQuickCollectionCard(std::function<void()> onTap)
        : m_onTap(std::move(onTap)) {
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_onTap();
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

}  // namespace

QuickCollectionCard::QuickCollectionCard(std::function<void()> onClose,
                                         KIMUIKitChatController* chatController, QWidget* parent)
    : QWidget(parent),
      m_onClose(std::move(onClose)),
      m_chatController(chatController),
      m_search(new QLineEdit(this)),
      m_empty(new QLabel(kEmptyText, this)),
      m_listHost(new QWidget),
      m_list(new QVBoxLayout(m_listHost)) {
    setObjectName(QStringLiteral("quickCollectionCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_search->setObjectName(QStringLiteral("quickCollectionSearch"));
    m_search->setPlaceholderText(kSearchHint);
    m_search->setClearButtonEnabled(true);
    m_search->setFont(AppStyle::font(14));
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: #F5F5F5; border: none;"
                       " border-radius: 18px; padding: 8px 16px; }"));
    auto* searchBox = new QWidget(this);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(16, 8, 16, 8);
    searchRow->addWidget(m_search);
    layout->addWidget(searchBox);

    m_empty->setObjectName(QStringLiteral("quickCollectionEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: grey;"));
    layout->addWidget(m_empty, 1);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("quickCollectionList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContentsMargins(12, 8, 12, 8);
    m_list->setSpacing(12);
    m_list->addStretch(1);
    scroll->setWidget(m_listHost);
    layout->addWidget(scroll, 1);

    connect(m_search, &QLineEdit::textChanged, this, &QuickCollectionCard::refresh);
    connect(&CollectionProvider::instance(), &CollectionProvider::changed, this,
            &QuickCollectionCard::refresh);
    refresh();
}

void QuickCollectionCard::refresh() {
    const QString keyword = m_search->text().trimmed();
    m_shown.clear();
    for (const QVariantMap& collection : CollectionProvider::instance().items()) {
        if (keyword.isEmpty() ||
            contentOfQuickCollectionCard(collection).contains(keyword, Qt::CaseInsensitive)) {
            m_shown.append(collection);
        }
    }
    // The stretch at the end stays.
    while (m_list->count() > 1) {
        QLayoutItem* item = m_list->takeAt(0);
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < m_shown.size(); ++i) {
        QWidget* row = buildRow(m_shown.at(i));
        m_list->insertWidget(i, row);
        // Shown now, not on the next turn of the event loop, so the rows are there when the
        // filter returns.
        row->show();
    }
    m_empty->setVisible(m_shown.isEmpty());
    m_scroll->setVisible(!m_shown.isEmpty());
}

QWidget* QuickCollectionCard::buildRow(const QVariantMap& collection) {
    auto* row =
        new CollectionRowQuickCollectionCard([this, collection]() { pasteCollection(collection); });
    row->setObjectName(QStringLiteral("quickCollectionRow"));
    row->setStyleSheet(
        QStringLiteral("#quickCollectionRow { background: white;"
                       " border: 1px solid #EDEDED; border-radius: 12px; }"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 10, 10);
    line->setSpacing(10);
    QString text = contentOfQuickCollectionCard(collection);
    if (typeOfQuickCollectionCard(collection) == kTypeImage && text.isEmpty()) {
        text = QStringLiteral("[图片]");
    }
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("quickCollectionContent"));
    label->setFont(AppStyle::font(14));
    label->setWordWrap(true);
    label->setMaximumHeight(60);
    line->addWidget(label, 1);
    auto* send = new QPushButton(QStringLiteral("发送"), row);
    send->setObjectName(QStringLiteral("quickCollectionSend"));
    send->setToolTip(QStringLiteral("发送"));
    send->setCursor(Qt::PointingHandCursor);
    send->setStyleSheet(
        QStringLiteral("QPushButton { color: #2979FF; border: none;"
                       " padding: 4px 8px; }"));
    connect(send, &QPushButton::clicked, this,
            [this, collection]() { sendCollection(collection); });
    line->addWidget(send);
    return row;
}

void QuickCollectionCard::pasteCollection(const QVariantMap& collection) {
    const int type = typeOfQuickCollectionCard(collection);
    if (type != kTypeText && type != kTypeLink) {
        ToastUtils::toast(kCannotPasteText);
        return;
    }
    // A link puts its title into the box, not its address.
    if (m_chatController)
        m_chatController->setInputTextField(contentOfQuickCollectionCard(collection));
    Q_EMIT selected(collection);
    if (m_onClose) m_onClose();
}

void QuickCollectionCard::sendCollection(const QVariantMap& collection) {
    // The sheet closes before anything is sent, whatever the kind.
    const QPointer<KIMUIKitChatController> controller = m_chatController;
    Q_EMIT selected(collection);
    if (m_onClose) m_onClose();
    const int type = typeOfQuickCollectionCard(collection);
    if (type == kTypeText || type == kTypeLink) {
        sendText(controller, contentOfQuickCollectionCard(collection));
    } else if (type == kTypeImage) {
        const QString url = collection.value(QStringLiteral("media_url")).toString();
        if (!url.isEmpty()) sendImage(controller, url);
    } else {
        ToastUtils::toast(kCannotSendText);
    }
}

QCoro::Task<> QuickCollectionCard::sendText(QPointer<KIMUIKitChatController> controller,
                                            QString text) {
    // Collections go as they are, without the cipher of typed texts.
    const auto created = co_await kitChatClient().messageManager().createTextMessage(text);
    if (created.code != 0 || !created.data) {
        ToastUtils::toast(kCreateFailedText);
        co_return;
    }
    if (controller) co_await controller->sendMessage(created.data->messageInfo);
}

QCoro::Task<> QuickCollectionCard::sendImage(QPointer<KIMUIKitChatController> controller,
                                             QString url) {
    ToastUtils::toast(kSendingImageText);
    // The image cache fetches http and https addresses only.
    const std::optional<QByteArray> bytes = co_await ImageCache::instance().fetchBytes(QUrl(url));
    QString path;
    if (bytes && !bytes->isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        QDir().mkpath(dir);
        // A name of our own: the address never decides where the file goes.
        path = QDir(dir).filePath(QStringLiteral("collection_") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size()) path.clear();
    }
    if (path.isEmpty() || !QFile::exists(path)) {
        ToastUtils::toast(kImageDownloadFailedText);
        co_return;
    }
    const auto created = co_await kitChatClient().messageManager().createImageMessage(path);
    if (created.code != 0 || !created.data) {
        LogUtils::e(QStringLiteral("Create image message failed: %1 %2")
                        .arg(created.code)
                        .arg(created.desc));
        ToastUtils::toast(QStringLiteral("创建图片消息失败: ") + created.desc);
        co_return;
    }
    if (controller) co_await controller->sendMessage(created.data->messageInfo);
}
