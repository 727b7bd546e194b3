/*
 * Carries out the built-in entries of the message menu, such as copy, reply, revoke, mute and
 * removal from the group. A replaceable backend holds the calls to the chat client, clipboard and
 * dialogs, while the actions object decides what to do and which notice to show. A tap first
 * closes the menu or schedules that, then runs one action on a context captured beforehand. Mute
 * and removal share a path: local permission checks, a fresh look at the target's role, the
 * request, then a notice. Since the object can vanish during a wait, they check a guarded pointer
 * before using it again.
 */
#include "kim_uikit_chat_message_tooltip_actions.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "group_manager.h"
#include "kim_uikit_chat_message_tooltip_rules.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/forward_message_screen.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/modal_route.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using Rules = KIMUIKitMessageTooltipRules;

// ---- the kit's backend
// ---------------------------------------------------------------------------

QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>>
KIMUIKitMessageTooltipBackend::getGroupMembersInfo(QString groupID, QList<QString> userIDs) {
    // Group ID and user list are taken by value, so the coroutine keeps its own copies while it is
    // suspended. The other backend coroutines do the same with their strings.
    co_return co_await kitChatClient().groupManager().getGroupMembersInfo(groupID, userIDs);
}

// The time is a duration in seconds, not an end time; muteUser passes 0 to lift a mute.
QCoro::Task<ChatResult> KIMUIKitMessageTooltipBackend::muteMember(QString groupID, QString userID,
                                                                  qint64 seconds) {
    co_return co_await kitChatClient().groupManager().muteMember(groupID, userID, seconds);
}

QCoro::Task<ChatResult> KIMUIKitMessageTooltipBackend::kickGroupMember(QString groupID,
                                                                       QList<QString> userIDs,
                                                                       QString reason) {
    co_return co_await kitChatClient().groupManager().kickGroupMember(groupID, userIDs, reason);
}

// Yields true only when the remove button was pressed. A vanished window, a dialog that could not
// open and one closed without an answer all yield false, so nobody is removed without consent.
QCoro::Task<bool> KIMUIKitMessageTooltipBackend::confirmKick(QPointer<QWidget> context) {
    if (!context) co_return false;
    // A layer of the window over its dim, like every dialog of the kit.
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("kickConfirmDialog"));
    dialog->setAccessibleName(QStringLiteral("确认移除"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(
        QStringLiteral("#kickConfirmDialog { background: white; border-radius: 8px; }"));
    dialog->setMinimumWidth(280);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("确认移除"), dialog);
    KUITextScale::setStyleSheet(title, QStringLiteral("font-weight: bold; font-size: 16px;"));
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("确认将该用户移出群聊？"), dialog));
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("kickCancel"));
    auto* remove = new QPushButton(QStringLiteral("移除"), dialog);
    remove->setObjectName(QStringLiteral("kickConfirm"));
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    KUIKitModalRoute* route = KUIKitModalRoute::open(context, dialog, KUIKitModalRoute::Options{});
    // Without a route nothing else takes charge of the dialog, which has no parent, so it is
    // deleted here.
    if (!route) {
        delete dialog;
        co_return false;
    }
    // Each button closes the dialog with its own answer, which the wait below receives.
    route->closeOnClick(cancel, false);
    route->closeOnClick(remove, true);
    // GCC 12: named locals before co_await (see README, Contributing)
    const std::optional<QVariant> answer = co_await route->result();
    // An empty answer means the dialog went away without a button press and counts as a refusal.
    co_return answer && answer->toBool();
}

void KIMUIKitMessageTooltipBackend::openForwardPicker(QWidget* context,
                                                      KUIChatSeparateViewModel* model) {
    ForwardMessageScreen::showWidePopup(context, false, ConvType::c2c, model);
}

QCoro::Task<ChatResult> KIMUIKitMessageTooltipBackend::downloadMessage(int imageType,
                                                                       bool isSnapshot,
                                                                       QString msgID) {
    auto* service = serviceLocator.get<MessageService>();
    // The message service may not be registered; the caller then gets an ordinary error result in
    // place of a null access.
    if (service == nullptr) co_return makeResult(ChatCode::kNotLoggedIn);
    co_return co_await service->downloadMessage(imageType, isSnapshot, msgID);
}

void KIMUIKitMessageTooltipBackend::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void KIMUIKitMessageTooltipBackend::setClipboardImage(const QImage& image) {
    // A decoded picture, so that every receiving program can paste it, plus its PNG bytes.
    auto* data = new QMimeData;
    data->setImageData(image);
    QByteArray png;
    QBuffer buffer(&png);
    // QBuffer must be open for writing before save, otherwise no PNG bytes reach the array.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    data->setData(QStringLiteral("image/png"), png);
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Tells the group listeners about a mute change made on this side. muteUntil is an end time in
// seconds, with 0 for a lifted mute, unlike the duration that muteMember takes.
void KIMUIKitMessageTooltipBackend::publishMemberMuteChange(const QString& groupID,
                                                            const QString& userID,
                                                            qint64 muteUntil) {
    auto* groups = serviceLocator.get<KUIGroupListenerModel>();
    // Without a listener model there is nobody to tell, and the mute itself has already been
    // carried out.
    if (groups == nullptr) return;
    GroupMemberChangeInfo change;
    change.userID = userID;
    change.muteTime = muteUntil;
    NeedUpdate update;
    update.groupID = groupID;
    update.updateType = UpdateType::memberInfoChanged;
    update.data = QList<GroupMemberChangeInfo>{change};
    groups->publish(update);
}

// Without a model this completes at once and does nothing; revokeMsg and translateText below
// behave the same way.
QCoro::Task<> KIMUIKitMessageTooltipBackend::deleteMsg(KUIChatSeparateViewModel* model,
                                                       QString msgID) {
    if (model != nullptr) co_await model->deleteMsg(msgID);
}

QCoro::Task<> KIMUIKitMessageTooltipBackend::revokeMsg(KUIChatSeparateViewModel* model,
                                                       QString msgID, bool byAdmin) {
    if (model != nullptr) co_await model->revokeMsg(msgID, byAdmin);
}

QCoro::Task<> KIMUIKitMessageTooltipBackend::translateText(KUIChatSeparateViewModel* model,
                                                           ChatMessage message) {
    if (model != nullptr) co_await model->translateText(message);
}

// ---- the actions
// ---------------------------------------------------------------------------------

KIMUIKitMessageTooltipActions::KIMUIKitMessageTooltipActions(Context context,
                                                             KIMUIKitMessageTooltipBackend* backend,
                                                             QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_backend(backend) {
    // A backend created here lives as long as this object, so it stays available to actions that
    // finish after the menu has closed.
    if (m_backend == nullptr) {
        m_ownBackend = std::make_unique<KIMUIKitMessageTooltipBackend>();
        m_backend = m_ownBackend.get();
    }
}

KIMUIKitMessageTooltipActions::~KIMUIKitMessageTooltipActions() = default;

void KIMUIKitMessageTooltipActions::notify(const QString& text) const {
    if (m_context.notify) m_context.notify(text);
}

// Same precedence as in the menu, explicit member info before the model's, so that both judge
// permissions by the same role.
std::optional<int> KIMUIKitMessageTooltipActions::selfRole() const {
    if (m_context.selfMemberInfo) return m_context.selfMemberInfo->role;
    if (m_context.model != nullptr && m_context.model->selfMemberInfo())
        return m_context.model->selfMemberInfo()->role;
    return std::nullopt;
}

// Closes the menu first, then runs the action that matches the ID; an unknown ID only closes the
// menu. The task ends when the action has ended, which is the moment the menu code uses to delete
// this object.
QCoro::Task<> KIMUIKitMessageTooltipActions::onTap(QString id) {
    const QPointer<KIMUIKitMessageTooltipActions> self(this);
    if (id == Rules::kCopy) {
        // The menu goes away after the current frame, once the copy has started.
        if (m_context.onCloseMenu) QTimer::singleShot(0, this, m_context.onCloseMenu);
    } else if (m_context.onCloseMenu) {
        // Every entry but copy closes the menu synchronously, so dialogs opened further down
        // appear after the close request. The callback may destroy the menu; from here on only the
        // copied context is used.
        m_context.onCloseMenu();
    }
    // Refers into m_context and not to a copy, so it is valid only while this object exists.
    const ChatMessage& message = m_context.message;
    // Without an ID the message cannot be addressed, so the menu closes and nothing else happens.
    if (message.msgID.isEmpty()) co_return;
    KUIChatSeparateViewModel* model = m_context.model;
    if (id == Rules::kDelete) {
        co_await m_backend->deleteMsg(model, message.msgID);
    } else if (id == Rules::kRevoke) {
        // If the message can no longer be revoked by the ordinary rule at the time of the press,
        // the request goes out as an administrator's.
        const bool byAdmin = !Rules::isRevocable(message, m_context.nowMs);
        co_await m_backend->revokeMsg(model, message.msgID, byAdmin);
    } else if (id == Rules::kTranslate) {
        co_await m_backend->translateText(model, message);
    } else if (id == Rules::kMultiSelect) {
        if (model != nullptr) {
            model->updateMultiSelectStatus(true);
            // The message whose menu was used starts out as part of the selection.
            model->setMessageItemChecked(message, true);
        }
    } else if (id == Rules::kForward) {
        // The picker receives the model and not the message, so the message has to be checked in
        // the model before the picker opens.
        if (model != nullptr) model->setMessageItemChecked(message, true);
        m_backend->openForwardPicker(m_context.context, model);
    } else if (id == Rules::kReply) {
        replyMessage();
    } else if (id == Rules::kCopy) {
        co_await copyMessage();
    } else if (id == Rules::kMute) {
        co_await muteUser();
    } else if (id == Rules::kKick) {
        co_await kickUser();
    }
}

// Marks the message as the one replied to and reports through onMentionSender whether its sender
// is to be mentioned. The callback runs in both cases, with empty values when there is no mention.
void KIMUIKitMessageTooltipActions::replyMessage() {
    const ChatMessage& message = m_context.message;
    if (m_context.model != nullptr) m_context.model->setRepliedMessage(message);
    bool mention = m_context.mentionSenderOnReply;
    // The model's per-message callback, when set, overrides the fixed option from the context.
    if (m_context.model != nullptr && m_context.model->chatConfig().shouldMentionSenderOnReply)
        mention = m_context.model->chatConfig().shouldMentionSenderOnReply(message);
    // An unset isSelf counts as the user's own message, so in doubt nobody is mentioned.
    const bool own = message.isSelf.value_or(true);
    const bool inGroup = message.groupID && !message.groupID->isEmpty();
    if (!own && inGroup && mention) {
        if (m_context.onMentionSender) m_context.onMentionSender(message.sender, message.nickName);
    } else if (m_context.onMentionSender) {
        m_context.onMentionSender(std::nullopt, std::nullopt);
    }
}

// Finds a picture file that exists on disk, trying the element's own path, then the recorded
// download location, then the variants. An empty string means none was found. Every candidate is
// checked, because a stored path can refer to a file that has since been deleted.
QString KIMUIKitMessageTooltipActions::localImageFile(const ChatMessage& message,
                                                      const QString& recordedLocation) {
    // isFile also rejects directories, which a plain existence test would let through.
    const auto exists = [](const QString& path) {
        return !path.isEmpty() && QFileInfo(path).isFile();
    };
    if (!message.imageElem) return exists(recordedLocation) ? recordedLocation : QString();
    if (exists(message.imageElem->path)) return message.imageElem->path;
    if (exists(recordedLocation)) return recordedLocation;
    const QList<ImageVariant>& variants = message.imageElem->imageList;
    // Does not stop at the first match, so the last variant of a type that has a local path wins.
    const auto lastOfType = [&](int type) {
        QString found;
        for (const ImageVariant& v : variants)
            if (v.type == type && v.localUrl) found = *v.localUrl;
        return found;
    };
    // The order of this list is the order of preference, so rearranging it changes which picture
    // is copied.
    for (int type : {0, 2, 1}) {
        const QString path = lastOfType(type);
        if (exists(path)) return path;
    }
    // Catches what the typed search skipped: other types, and earlier duplicates. If two variants
    // share type 0 and only the first has its file, lastOfType returns the second, which fails the
    // check, and this loop can still find the first.
    for (const ImageVariant& v : variants)
        if (v.localUrl && exists(*v.localUrl)) return *v.localUrl;
    return QString();
}

// Text can be copied on both forms, pictures only on the desktop; everything else ends in the
// not-supported notice. An exception caught here is logged and brings no notice.
QCoro::Task<> KIMUIKitMessageTooltipActions::copyMessage() {
    const ChatMessage& message = m_context.message;
    try {
        if (message.elemType == static_cast<int>(ElemType::kText)) {
            // A text message without a text element puts an empty string on the clipboard.
            m_backend->setClipboardText(message.textElem ? message.textElem->text : QString());
            notify(kCopied);
            co_return;
        }
        if (message.elemType == static_cast<int>(ElemType::kImage) && m_context.isDesktop) {
            const QString recorded =
                m_context.globalModel != nullptr
                    ? m_context.globalModel->getFileMessageLocation(message.msgID)
                    : QString();
            const QString path = localImageFile(message, recorded);
            if (path.isEmpty()) {
                // The download is started but not awaited, so the notice appears at once. The
                // picture is not copied when it arrives; the user has to copy again.
                if (!message.msgID.isEmpty()) m_backend->downloadMessage(0, false, message.msgID);
                notify(kImageNotDownloaded);
                co_return;
            }
            QImageReader reader(path);
            const QImage image = reader.read();
            // The file exists but cannot be decoded, for instance because it is incomplete. The
            // clipboard keeps its old content.
            if (image.isNull()) {
                notify(kCopyFailed);
                co_return;
            }
            m_backend->setClipboardImage(image);
            notify(kCopied);
            co_return;
        }
        notify(kNotSupported);
    } catch (const std::exception& error) {
        outputLogger.i(QStringLiteral("copyMessage error: ") + QString::fromUtf8(error.what()));
    }
}

// Checks locally whether a member operation makes sense before any request goes out. The two
// output strings are written only on success, so callers must not use them after false.
bool KIMUIKitMessageTooltipActions::targetChecks(QString& groupID, QString& target) const {
    const auto group = Rules::currentGroupID(
        m_context.message, m_context.model ? m_context.model->groupInfo() : std::nullopt);
    const auto user = Rules::targetUserID(m_context.message, m_context.selfUserID);
    if (!group || !user) return false;
    // With no model the chat is taken for a group, since a group ID is already known at this
    // point. The role check that follows still decides.
    const bool isGroupChat =
        m_context.model == nullptr || m_context.model->conversationType() == ConvType::group;
    if (!Rules::canManageGroupMembers(
            isGroupChat, selfRole(), m_context.model ? m_context.model->groupInfo() : std::nullopt))
        return false;
    groupID = *group;
    target = *user;
    return true;
}

// Asks for the target's current role, since it may have changed since the menu opened. Returns the
// member if the operation may go on; otherwise it has already called notify and the caller just
// stops.
QCoro::Task<std::optional<GroupMemberInfo>> KIMUIKitMessageTooltipActions::ensureTargetOperable(
    QString groupID, QString userID) {
    // An unknown own role compares unequal to the owner role, so such a user is treated as not
    // being the owner.
    const bool isOwner = selfRole() == Rules::kOwnerRole;
    // GCC 12: named locals before co_await (see README, Contributing)
    const QList<QString> ids{userID};
    const auto result = co_await m_backend->getGroupMembersInfo(groupID, ids);
    if (!result.ok() || !result.data || result.data->isEmpty()) {
        notify(result.desc);
        co_return std::nullopt;
    }
    const GroupMemberInfo member = result.data->first();
    // The group owner is off limits to everyone, including a user who is the owner, so this test
    // comes before the one for administrators.
    if (member.role == Rules::kOwnerRole) {
        notify(kCannotOperateOwner);
        co_return std::nullopt;
    }
    if (member.role == Rules::kAdminRole && !isOwner) {
        notify(kOnlyOwnerOperatesAdmin);
        co_return std::nullopt;
    }
    co_return member;
}

// Toggles the mute according to the freshly fetched state, not the one the menu showed, so a mute
// changed by someone else in the meantime is taken into account.
QCoro::Task<> KIMUIKitMessageTooltipActions::muteUser() {
    QString groupID;
    QString target;
    if (!targetChecks(groupID, target)) co_return;
    const QPointer<KIMUIKitMessageTooltipActions> self(this);
    // GCC 12: named locals before co_await (see README, Contributing)
    const auto member = co_await ensureTargetOperable(groupID, target);
    if (!self || !member) co_return;
    // Milliseconds become whole seconds, the unit of muteUntil: 5000900 gives 5000. An end time of
    // 5600 then means muted, and the request carries 0 seconds; an end time of 5000 has run out,
    // so a new mute is set.
    const qint64 now = m_context.nowMs / 1000;
    const bool muted = member->muteUntil.value_or(0) > now;
    const qint64 seconds = muted ? 0 : Rules::kMuteSeconds;
    // GCC 12: named locals before co_await (see README, Contributing)
    const ChatResult result = co_await m_backend->muteMember(groupID, target, seconds);
    if (!self) co_return;
    if (!result.ok()) {
        notify(result.desc);
        co_return;
    }
    notify(muted ? kUnmuted : kMuted);
    // The new end time is computed here from the time of the press instead of being fetched again.
    // The menu, if it still exists, and the group listeners get the same value.
    const qint64 muteUntil = muted ? 0 : now + Rules::kMuteSeconds;
    if (m_context.setTargetMuteUntil) m_context.setTargetMuteUntil(muteUntil);
    m_backend->publishMemberMuteChange(groupID, target, muteUntil);
}

QCoro::Task<> KIMUIKitMessageTooltipActions::kickUser() {
    QString groupID;
    QString target;
    if (!targetChecks(groupID, target)) co_return;
    const QPointer<KIMUIKitMessageTooltipActions> self(this);
    // Held as a guarded pointer because the window can close during the role query; confirmKick
    // then sees null and answers false.
    const QPointer<QWidget> context = m_context.context;
    // GCC 12: named locals before co_await (see README, Contributing)
    const auto member = co_await ensureTargetOperable(groupID, target);
    if (!self || !member) co_return;
    // GCC 12: named locals before co_await (see README, Contributing)
    const bool confirmed = co_await m_backend->confirmKick(context);
    // The removal request is sent only after an explicit yes, and only if this object survived the
    // time the dialog was open.
    if (!self || !confirmed) co_return;
    // GCC 12: named locals before co_await (see README, Contributing)
    const QList<QString> ids{target};
    const ChatResult result = co_await m_backend->kickGroupMember(groupID, ids, QString());
    if (!self) co_return;
    // On failure the notice shows the description that came with the result.
    notify(result.ok() ? kKicked : result.desc);
}
