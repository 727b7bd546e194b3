/*
 * Takes files dragged onto a chat from the drop to the sent messages. An event filter on the host
 * widget accepts drags that carry local files and shows a painted overlay while they hover. On a
 * drop it removes the overlay, announces the paths and opens a confirmation popup listing them.
 * Confirming starts a coroutine that sends the files one after another. The popup and the sending
 * work on copies of the conversation and paths taken at the drop, so switching the chat afterwards
 * does not redirect them.
 */
#include "ui/views/KIMUIKitChat/kim_uikit_send_file.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/tinted_svg.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The file-type picture: a page with the extension written on it.
QPixmap fileIcon(const QString& extension, int side) {
    // The shape is a page with its top right corner cut off, all in fractions of `side`. At 44 the
    // page is 33.44 wide and starts at x = 5.28, the cut runs down to y = 11, and the text is 11
    // pixels high, never under 8. Only four letters of the extension are written, so "torrent"
    // shows as "TORR"; unlisted types keep the grey colour.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString ext = extension.toLower();
    QColor color(0x8A, 0x93, 0xA0);
    if (ext == QStringLiteral("doc") || ext == QStringLiteral("docx"))
        color = QColor(0x2B, 0x78, 0xE4);
    if (ext == QStringLiteral("xls") || ext == QStringLiteral("xlsx"))
        color = QColor(0x1F, 0x9D, 0x55);
    if (ext == QStringLiteral("ppt") || ext == QStringLiteral("pptx"))
        color = QColor(0xE0, 0x6C, 0x2B);
    if (ext == QStringLiteral("pdf")) color = QColor(0xE0, 0x3E, 0x3E);
    if (ext == QStringLiteral("zip") || ext == QStringLiteral("rar") ||
        ext == QStringLiteral("7z")) {
        color = QColor(0x9B, 0x6B, 0xD6);
    }
    QPainterPath page;
    const double w = side * 0.76;
    const double x = (side - w) / 2;
    page.moveTo(x, 1);
    page.lineTo(x + w * 0.7, 1);
    page.lineTo(x + w, side * 0.25);
    page.lineTo(x + w, side - 1);
    page.lineTo(x, side - 1);
    page.closeSubpath();
    painter.fillPath(page, color);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(std::max(8, side / 4));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(x, side * 0.45, w, side * 0.4), Qt::AlignCenter, ext.left(4).toUpper());
    return pixmap;
}

}  // namespace

// The conversation's name wins. Without one, a type 2 conversation is called a group chat and any
// other gets `otherwise`, which lets the popup and the overlay word it differently.
QString sendToTitle(const ChatConversation& conversation, const QString& otherwise) {
    if (!conversation.showName.isEmpty()) return QStringLiteral("发送给") + conversation.showName;
    return QStringLiteral("发送给") + (conversation.type == 2 ? QStringLiteral("群聊") : otherwise);
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references would dangle after the first wait.
QCoro::Task<> sendFiles(QStringList droppedFiles, QPointer<KUIChatSeparateViewModel> model,
                        ChatConversation conversation, ConvType conversationType) {
    for (const QString& path : droppedFiles) {
        // Checked again before each file, since the model may be destroyed while an earlier send
        // is awaited; the remaining files are then not sent.
        if (!model) co_return;
        // The base name as the platform spells it; the folders of the path stay private.
        const QString fileName = QFileInfo(path).fileName();
        // Type 1 addresses the user ID and every other type the group ID; a missing ID becomes an
        // empty text.
        const QString receiver = conversation.type == 1 ? conversation.userID.value_or(QString())
                                                        : conversation.groupID.value_or(QString());
        // GCC 12: named locals before co_await (see README, Contributing)
        auto sending = MessageUtils::handleMessageError(
            model->sendFileMessage(receiver, conversationType, path, fileName));
        // Each send waits for the previous result, so the messages arrive in drop order.
        co_await sending;
    }
}

// Never waits itself: it either shows the refusal or opens the popup and finishes, and the sending
// hangs on the popup's send button.
QCoro::Task<> sendFileWithConfirmation(QWidget* context, ChatConversation conversation,
                                       ConvType conversationType, QStringList droppedFiles,
                                       QPointer<KUIChatSeparateViewModel> model, KUITheme theme) {
    // One folder refuses the whole drop, so two files dropped with a folder send nothing. The
    // check comes before the popup is built.
    for (const QString& path : droppedFiles) {
        if (QFileInfo(path).isDir()) {
            // GCC 12: named locals before co_await (see README, Contributing)
            auto refused = KUIKitWidePopup::showSecondaryConfirmDialog(
                context, [] {}, QStringLiteral("无法发送，包含文件夹"), theme, [] {});
            Q_UNUSED(refused);
            co_return;
        }
    }
    KUIKitPopupOptions options;
    options.isDarkBackground = false;
    options.width = 600;
    // Up to three files fit the low popup; a fourth switches to the taller one.
    options.height = droppedFiles.size() > 3 ? 500 : 300;
    options.title = sendToTitle(conversation, QStringLiteral("对方"));
    options.theme = theme;
    // Everything is captured by value, as the buttons made here are pressed long after this
    // function has returned.
    auto builder = [droppedFiles, model, conversation, conversationType,
                    theme](KUIKitWidePopup::ClosePopup close) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("sendFilesContent"));
        auto* layout = new QVBoxLayout(content);
        auto* list = new QListWidget(content);
        list->setObjectName(QStringLiteral("sendFilesList"));
        list->setIconSize(QSize(44, 44));
        list->setStyleSheet(
            QStringLiteral("QListWidget{border:none;} QListWidget::item{border-bottom:1px solid %1;"
                           "padding:6px;}")
                .arg(theme.weakDividerColor.value_or(QColor(0xE5, 0xE6, 0xE9)).name()));
        QFont font = list->font();
        KUITextScale::setFont(list, font, 16);
        for (const QString& path : droppedFiles) {
            const QFileInfo info(path);
            auto* item = new QListWidgetItem(QIcon(fileIcon(info.suffix(), 44)), info.fileName());
            item->setForeground(theme.darkTextColor.value_or(QColor(0x44, 0x44, 0x44)));
            // The row shows only the file name, so the full path travels with the item for the
            // click handler below, which opens the file in the platform's default application.
            item->setData(Qt::UserRole, path);
            list->addItem(item);
        }
        QObject::connect(list, &QListWidget::itemClicked, list, [](QListWidgetItem* item) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(item->data(Qt::UserRole).toString()));
        });
        layout->addWidget(list, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("取消"), content);
        cancel->setObjectName(QStringLiteral("sendFilesCancel"));
        auto* send = new QPushButton(QStringLiteral("发送"), content);
        send->setObjectName(QStringLiteral("sendFilesSend"));
        buttons->addWidget(cancel);
        buttons->addWidget(send);
        layout->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, content, [close] { close(std::nullopt); });
        // The sending starts before the popup closes and holds its own copies, so destroying the
        // popup's content does not stop it.
        QObject::connect(send, &QPushButton::clicked, content,
                         [close, droppedFiles, model, conversation, conversationType] {
                             sendFiles(droppedFiles, model, conversation, conversationType);
                             close(std::nullopt);
                         });
        return content;
    };
    // GCC 12: named locals before co_await (see README, Contributing)
    auto shown = KUIKitWidePopup::showPopupWindow(builder, context, options);
    Q_UNUSED(shown);
    co_return;
}

KIMUIKitSendFile::KIMUIKitSendFile(ChatConversation conversation, QWidget* parent)
    : KIMUIKitStatelessWidget(parent), m_conversation(std::move(conversation)) {
    setObjectName(QStringLiteral("sendFileOverlay"));
    // The overlay covers the host during a drag, so pointer input has to pass through to the
    // widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kimBuild();
}

QString KIMUIKitSendFile::text() const {
    return sendToTitle(m_conversation, QStringLiteral("会话"));
}

// Lets a visible overlay name the new chat at the next repaint, since the text is computed from
// the conversation at paint time.
void KIMUIKitSendFile::setConversation(ChatConversation conversation) {
    m_conversation = std::move(conversation);
    update();
}

// Builds no child widgets: it only keeps the theme, and paintEvent draws the whole overlay from
// it.
void KIMUIKitSendFile::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    update();
}

void KIMUIKitSendFile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor bg = m_theme.wideBackgroundColor.value_or(QColor(0xF4, 0xF5, 0xF9));
    // Slightly see-through, so the chat stays faintly visible behind the overlay.
    bg.setAlphaF(0.85);
    painter.fillRect(rect(), bg);
    const QColor frame =
        m_theme.primaryColor.value_or(m_theme.weakTextColor.value_or(QColor(0x99, 0x99, 0x99)));
    QPen pen(frame, 2, Qt::DashLine);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(rect()).adjusted(40, 40, -40, -40), 20, 20);
    const QPixmap icon = kuiTintedSvg(QStringLiteral(":/images/file_copy.svg"), QSize(60, 60),
                                      frame, devicePixelRatioF());
    QFont font;
    font.setPixelSize(KUITextScale::pixels(16));
    font.setWeight(QFont::DemiBold);
    const int textHeight = QFontMetrics(font).height();
    // Icon (60), gap (40) and text are centred as one block. With a height of 500 and a text
    // height of 20 the block is 120 high and starts at 190: the icon covers 190 to 250 and the
    // text begins at 290, which is top + 100.
    const int total = 60 + 40 + textHeight;
    const int top = (height() - total) / 2;
    painter.drawPixmap((width() - 60) / 2, top, icon);
    painter.setFont(font);
    painter.setPen(m_theme.darkTextColor.value_or(QColor(0x44, 0x44, 0x44)));
    painter.drawText(QRect(0, top + 100, width(), textHeight), Qt::AlignCenter, text());
}

KIMUIKitFileDropArea::KIMUIKitFileDropArea(QWidget* host, KUIChatSeparateViewModel* model,
                                           ChatConversation conversation, ConvType conversationType)
    : QObject(host),
      m_host(host),
      m_model(model),
      m_conversation(std::move(conversation)),
      m_type(conversationType) {
    // Qt delivers drag events only to widgets that accept drops, so the filter would see none
    // without this. The host is also this object's parent and so destroys it.
    host->setAcceptDrops(true);
    host->installEventFilter(this);
}

void KIMUIKitFileDropArea::setConversation(ChatConversation conversation,
                                           ConvType conversationType) {
    m_conversation = std::move(conversation);
    m_type = conversationType;
    // A drag may be hovering while the chat changes, so an overlay already shown is updated too.
    if (m_overlay) m_overlay->setConversation(m_conversation);
}

// Only later drops use the new model; a popup that is already open keeps the one it was opened
// with.
void KIMUIKitFileDropArea::setModel(KUIChatSeparateViewModel* model) {
    m_model = model;
}

// Keeps the local files in their given order and leaves out other links, such as a web address
// dragged from a browser. An empty result is how the event filter tells that a drag is not meant
// for it.
QStringList KIMUIKitFileDropArea::localPathsOf(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    return paths;
}

// The overlay is created on first need and fitted to the host's size at this moment, then raised
// above siblings that may have been added or raised since.
void KIMUIKitFileDropArea::showOverlay() {
    if (!m_host) return;
    if (!m_overlay) m_overlay = new KIMUIKitSendFile(m_conversation, m_host);
    m_overlay->setGeometry(m_host->rect());
    m_overlay->show();
    m_overlay->raise();
}

// Deletion is deferred because this runs inside event delivery. Clearing the pointer makes the
// next drag build a new overlay with the conversation of that time.
void KIMUIKitFileDropArea::hideOverlay() {
    if (m_overlay) m_overlay->deleteLater();
    m_overlay = nullptr;
}

// Returning true keeps an event from the host's own handlers; false passes it on. Drags without
// local files are passed on, so the host can still treat, say, dragged text itself.
bool KIMUIKitFileDropArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_host) return false;
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            if (localPathsOf(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            showOverlay();
            return true;
        }
        // Accepted on each move as well, under the same test as on entering, so the whole host
        // stays a valid drop target.
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (localPathsOf(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::DragLeave:
            hideOverlay();
            // Passed on so that the host also learns that the drag has left.
            return false;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = localPathsOf(drop->mimeData());
            if (paths.isEmpty()) return false;
            drop->acceptProposedAction();
            // Qt sends no leave event after a drop, so the overlay has to be removed here, before
            // the popup opens over the host.
            hideOverlay();
            Q_EMIT filesDropped(paths);
            // The returned task is dropped; the popup belongs to the conversation, type and model
            // held at this moment.
            sendFileWithConfirmation(m_host, m_conversation, m_type, paths, m_model,
                                     KIMUIKitState::kitTheme());
            return true;
        }
        default:
            return false;
    }
}
