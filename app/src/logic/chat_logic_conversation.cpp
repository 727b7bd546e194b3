// The conversation a chat page shows, the hooks it hands the kit chat, and dropped files.

#include "chat_client.h"
#include "chat_logic.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "message_manager.h"
#include "records/chat_enums.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/custom_message/calling_message_data_provider.h"
#include "utils/message_encryption.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Works out which user or group a chat page talks to, supplies the kit chat with its message
// hooks, and turns dropped files into sent messages. A conversation's type and raw ID can come
// from its fields or from the "c2c_" or "group_" prefix of its ID; normalizeConversationForSDK
// writes the implied values back, and tryFetchConversationIfIncomplete asks the conversation
// service when no raw ID can be derived. The hooks are static and hold no page state, so the same
// filter serves single messages and whole lists. Dropped files go through a confirmation, then
// message creation, then the page's controller, with the object's survival checked after each
// wait.
const QString kC2CPrefixChatConv = QStringLiteral("c2c_");
const QString kGroupPrefixChatConv = QStringLiteral("group_");
// Lower case without the dot, because isImagePath compares a lowered suffix with these entries.
const QStringList kImageExtensionsChatConv = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                              QStringLiteral("png"), QStringLiteral("gif"),
                                              QStringLiteral("bmp"), QStringLiteral("webp")};

// An ID that is present but empty counts as missing, so callers go on to the next source.
bool isSetChatConv(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

QCoro::Task<std::optional<ChatMessage>> incomingMessageHookChatConv(ChatMessage message) {
    co_return ChatLogic::decryptTextMessage(std::move(message));
}

MessageFilterResult displayedMessageHookChatConv(const ChatMessage& message) {
    return ChatLogic::displayedMessage(message);
}

}  // namespace

// The ID field wins over the prefix, and the type alone picks the branch: any type but 1 is read
// as a group. A conversation of unknown type with the ID "c2c_42" therefore needs
// normalizeConversationForSDK first; that sets type 1 and user ID "42", and this then returns
// "42".
std::optional<QString> ChatLogic::convIDOf(const ChatConversation& c) {
    // Lowered for the prefix test only. The raw ID is cut from the original text, so "C2C_Bob"
    // gives "Bob" with its case kept.
    const QString lower = c.conversationID.toLower();
    if (c.type == 1) {
        if (isSetChatConv(c.userID)) return c.userID;
        // At least one character must follow the four of the prefix; a bare "c2c_" falls through
        // to the field as it stands.
        if (lower.startsWith(kC2CPrefixChatConv) && c.conversationID.size() >= 5)
            return c.conversationID.mid(4);
        return c.userID;
    }
    if (isSetChatConv(c.groupID)) return c.groupID;
    if (lower.startsWith(kGroupPrefixChatConv) && c.conversationID.size() >= 7)
        return c.conversationID.mid(6);
    return c.groupID;
}

ConvType ChatLogic::convKindOf(const ChatConversation& c) {
    if (c.type == 1) return ConvType::c2c;
    // An explicit type 2 beats a "c2c_" prefix; the prefix decides only when the type is neither 1
    // nor 2. Whatever remains undecided counts as a group.
    if (c.type != 2 && c.conversationID.toLower().startsWith(kC2CPrefixChatConv))
        return ConvType::c2c;
    return ConvType::group;
}

// Only gaps are filled: a type of 1 or 2 and a non-empty raw ID are left alone, so a second call
// changes nothing. An ID with neither prefix leaves the conversation as it was.
void ChatLogic::normalizeConversationForSDK(ChatConversation& c) {
    if (c.conversationID.isEmpty()) return;
    const QString lower = c.conversationID.toLower();
    if (c.type != 1 && c.type != 2) {
        if (lower.startsWith(kC2CPrefixChatConv)) {
            c.type = 1;
        } else if (lower.startsWith(kGroupPrefixChatConv)) {
            c.type = 2;
        }
    }
    // The prefix, not the type, decides which ID is filled. A bare "group_" can still set the type
    // above, but has no ID to give.
    if (lower.startsWith(kGroupPrefixChatConv)) {
        if (!isSetChatConv(c.groupID) && c.conversationID.size() > 6)
            c.groupID = c.conversationID.mid(6);
    } else if (lower.startsWith(kC2CPrefixChatConv)) {
        if (!isSetChatConv(c.userID) && c.conversationID.size() > 4)
            c.userID = c.conversationID.mid(4);
    }
}

void ChatLogic::setChatController(KIMUIKitChatController* controller) {
    // Held through a QPointer: the logic does not own the controller, and the pointer turns null
    // when the controller is destroyed.
    m_chatController = controller;
}

KIMUIKitChatController* ChatLogic::chatController() const {
    return m_chatController;
}

QString ChatLogic::getTitle() const {
    // A title that is set wins even when it is an empty text; only the show name is tested for
    // emptiness.
    if (m_peerTitle) return *m_peerTitle;
    if (m_remarkTitle) return *m_remarkTitle;
    if (!m_conversation.showName.isEmpty()) return m_conversation.showName;
    return QStringLiteral("Chat");
}

void ChatLogic::resetForOtherConversation() {
    m_peerTitle.reset();
    m_remarkTitle.reset();
    m_isGroupAdmin = false;
    m_isVip = false;
    // Emitted once after all four fields are cleared, so a redraw never sees a half-reset state.
    // The conversation itself is untouched; it is replaced through setConversation.
    Q_EMIT stateChanged();
}

QCoro::Task<> ChatLogic::tryFetchConversationIfIncomplete() {
    // Without a conversation ID there is nothing to look up, and a raw ID that can already be
    // derived makes the request needless.
    if (m_conversation.conversationID.isEmpty() || isSetChatConv(getConvID())) co_return;
    auto* service = serviceLocator.get<ConversationService>();
    if (!service) co_return;
    // The object may be destroyed while the reply is awaited, so members are touched only after
    // this pointer has been checked.
    QPointer<ChatLogic> self(this);
    const std::optional<ChatConversation> found =
        co_await service->getConversation(m_conversation.conversationID);
    if (!self || !pageShown() || !found) co_return;
    // Only the type and the raw IDs are copied, which keeps the show name and the rest of the
    // page's record. No stateChanged is emitted here.
    m_conversation.type = found->type;
    m_conversation.userID = found->userID;
    m_conversation.groupID = found->groupID;
}

// ---- hooks
// ---------------------------------------------------------------------------------------

ChatLifeCycle ChatLogic::buildLifeCycle() {
    ChatLifeCycle lifeCycle;
    lifeCycle.incomingMessageHook = &incomingMessageHookChatConv;
    // Every message passes this filter, so hiding is left to messageFilter below, which can also
    // replace a message.
    lifeCycle.messageVisibleFilter = [](const ChatMessage&) { return std::optional<bool>(true); };
    // Per message, not over the whole list: an older page then joins the display list as it
    // stands, and a message that did not change is not filtered again.
    lifeCycle.messageFilter = &displayedMessageHookChatConv;
    return lifeCycle;
}

// Takes the message by value and changes that copy, so the caller's own object is not the one
// assigned to. An empty text is returned before the cipher test.
ChatMessage ChatLogic::decryptTextMessage(ChatMessage message) {
    if (message.elemType != static_cast<int>(ElemType::kText) || !message.textElem) return message;
    const QString& text = message.textElem->text;
    if (!text.isEmpty() && app::MessageEncryption::isEncrypted(text))
        message.textElem->text = app::MessageEncryption::decrypt(text);
    return message;
}

bool ChatLogic::isHiddenCallRecord(const ChatMessage& message) {
    if (message.elemType != static_cast<int>(ElemType::kCustom) || !message.customElem)
        return false;
    const QString& data = message.customElem->data;
    // A text search comes first, so a call provider is built only for data that names one of the
    // two call types. The match is exact, including the absence of a space after the colon.
    if (!data.contains(QStringLiteral("\"businessID\":\"av_call\"")) &&
        !data.contains(QStringLiteral("\"businessID\":\"rtc_call\"")))
        return false;
    return CallingMessageDataProvider(message).isHidden();
}

// Gives one of three answers: drop for a hidden call record, replace for a text that decrypts to
// something else, shown for the rest. The message is copied only in the replace case, so an
// unchanged one costs no copy.
MessageFilterResult ChatLogic::displayedMessage(const ChatMessage& message) {
    if (isHiddenCallRecord(message)) return MessageFilterResult::drop();
    if (message.elemType != static_cast<int>(ElemType::kText) || !message.textElem)
        return MessageFilterResult::shown();
    const QString& text = message.textElem->text;
    if (text.isEmpty() || !app::MessageEncryption::isEncrypted(text))
        return MessageFilterResult::shown();
    QString plain = app::MessageEncryption::decrypt(text);
    // A text that only looks like a cipher text comes back unchanged: no copy for it.
    if (plain == text) return MessageFilterResult::shown();
    ChatMessage decrypted = message;
    decrypted.textElem->text = std::move(plain);
    return MessageFilterResult::replace(std::move(decrypted));
}

QList<ChatMessage> ChatLogic::displayList(const QList<ChatMessage>& list) {
    QList<ChatMessage> result;
    result.reserve(list.size());
    for (const ChatMessage& message : list) {
        MessageFilterResult shown = displayedMessage(message);
        if (shown.dropped) continue;
        // The replacement belongs to the local result and can be moved out; an unreplaced message
        // is copied from the caller's list, which stays intact.
        result.append(shown.replacement ? std::move(*shown.replacement) : message);
    }
    return result;
}

QString ChatLogic::faceFolder(const QString& data) {
    // Data that already holds the folder gets no second one in front of it.
    if (data.contains(QStringLiteral("assets/custom_face_resource/"))) return {};
    const QString base = QStringLiteral("assets/custom_face_resource/");
    // The first match wins, so a text containing both "gcs" and "ys" gets 4352. For "yz01" the
    // folder ends in "4350/" and faceSuffix adds "@2x.png"; data with none of the marks gets an
    // empty folder.
    if (data.contains(QStringLiteral("gcs"))) return base + QStringLiteral("4352/");
    if (data.contains(QStringLiteral("ys"))) return base + QStringLiteral("4351/");
    if (data.contains(QStringLiteral("yz"))) return base + QStringLiteral("4350/");
    return {};
}

QString ChatLogic::faceSuffix(const QString& data) {
    return data.contains(QStringLiteral("@2x.png")) ? QString() : QStringLiteral("@2x.png");
}

// ---- dropped files
// -------------------------------------------------------------------------------

QString ChatLogic::baseNameOf(const QString& path) {
    // The later of the two separators counts, so a mixed path such as "C:\docs/a.txt" gives
    // "a.txt". With neither, both searches return -1 and the whole path is the name; a path ending
    // in a separator gives an empty name.
    const int cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

bool ChatLogic::isImagePath(const QString& path) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // "photo.JPG" gives "jpg" and matches. Without a dot the whole path is compared, so a file
    // named just "png" counts as an image, while "/tmp/png" does not.
    const QString extension = (dot < 0 ? path : path.mid(dot + 1)).toLower();
    return kImageExtensionsChatConv.contains(extension);
}

QCoro::Task<std::optional<bool>> ChatLogic::confirmSendFiles(QWidget* context, QStringList files) {
    KUIKitPopupOptions options;
    options.title = QStringLiteral("发送文件");
    options.width = 420;
    options.isDarkBackground = false;
    // The names are worked out up front and copied into the builder, which then does not depend on
    // this function's file list.
    const QStringList names = [&files]() {
        QStringList result;
        for (const QString& file : files) result.append(baseNameOf(file));
        return result;
    }();
    auto builder = [names](KUIKitWidePopup::ClosePopup close) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("dropConfirmation"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(20, 10, 20, 16);
        column->setSpacing(0);
        auto* question = new QLabel(QStringLiteral("确定要发送以下文件吗？"), content);
        column->addWidget(question);
        column->addSpacing(10);
        auto* scroll = new QScrollArea(content);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(300);
        auto* list = new QWidget(scroll);
        auto* lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        for (const QString& name : names) {
            auto* line = new QLabel(list);
            line->setObjectName(QStringLiteral("dropFileLine"));
            // Plain text: a file name is never read as markup.
            line->setTextFormat(Qt::PlainText);
            const QString text = QStringLiteral("• ") + name;
            // 360 pixels fit between the 20 pixel side margins of the 420 wide popup. A longer
            // line is cut with an ellipsis, and the tooltip has it in full.
            line->setText(line->fontMetrics().elidedText(text, Qt::ElideRight, 360));
            line->setToolTip(text);
            lines->addWidget(line);
        }
        lines->addStretch(1);
        scroll->setWidget(list);
        // QScrollArea::setWidget switches the widget's background filling on, so the list's fill
        // must be turned off after that call for the popup's own background to show through.
        scroll->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        // About 22 pixels per name, up to the maximum height: 3 files ask for 70 pixels, while 14
        // would need 312 and are held at 300, where the list scrolls.
        scroll->setMinimumHeight(std::min(300, int(names.size()) * 22 + 4));
        column->addWidget(scroll);
        column->addSpacing(16);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("取消"), content);
        cancel->setObjectName(QStringLiteral("dropCancel"));
        auto* send = new QPushButton(QStringLiteral("发送"), content);
        send->setObjectName(QStringLiteral("dropSend"));
        send->setDefault(true);
        QObject::connect(cancel, &QPushButton::clicked, content, [close]() { close(false); });
        QObject::connect(send, &QPushButton::clicked, content, [close]() { close(true); });
        buttons->addWidget(cancel);
        buttons->addWidget(send);
        column->addLayout(buttons);
        return content;
    };
    const std::optional<QVariant> value =
        co_await KUIKitWidePopup::showPopupWindow(std::move(builder), context, std::move(options));
    // A popup closed without either button carries no value. That is reported as none, distinct
    // from the false of the cancel button; handleDragFiles sends nothing in both cases.
    if (!value || !value->isValid()) co_return std::nullopt;
    co_return value->toBool();
}

QCoro::Task<> ChatLogic::handleDragFiles(QStringList files) {
    if (!isSetChatConv(getConvID()) || files.isEmpty()) co_return;
    QPointer<ChatLogic> self(this);
    const std::optional<bool> confirmed = co_await backend().confirmDrop(m_page, files);
    if (!self || !confirmed || !*confirmed) co_return;
    // Each creation is awaited before the next begins, which keeps the messages in drop order.
    for (const QString& path : files) {
        MessageManager& messages = kitChatClient().messageManager();
        ChatValueResult<MessageCreateResult> created;
        if (isImagePath(path)) {
            created = co_await messages.createImageMessage(path);
        } else {
            created = co_await messages.createFileMessage(path, baseNameOf(path));
        }
        // Checked in every round, since each creation is a wait during which the logic may be
        // destroyed.
        if (!self) co_return;
        // A file that cannot become a message is skipped; the others still go.
        if (!created.ok() || !created.data) continue;
        ChatMessage message = created.data->messageInfo;
        // The created message may lack its ID; the one from the creation result is filled in
        // before sending.
        if (!message.id) message.id = created.data->id;
        if (m_chatController) m_chatController->sendMessage(std::move(message));
    }
}
