#pragma once

#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/group_records.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KUIChatSeparateViewModel;
class KUIChatGlobalModel;
class QWidget;

// What the menu's actions reach outside the view model: the chat client's group operations, the
// removal dialog, the forward picker, the image download and the clipboard. The kit's own
// implementation is the default; tests put their own in place.
class KIMUIKitMessageTooltipBackend {
public:
    virtual ~KIMUIKitMessageTooltipBackend() = default;
    virtual QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>> getGroupMembersInfo(
        QString groupID, QList<QString> userIDs);
    virtual QCoro::Task<ChatResult> muteMember(QString groupID, QString userID, qint64 seconds);
    virtual QCoro::Task<ChatResult> kickGroupMember(QString groupID, QList<QString> userIDs,
                                                    QString reason);
    // "确认移除" with "取消" and "移除"; true only for "移除".
    virtual QCoro::Task<bool> confirmKick(QPointer<QWidget> context);
    virtual void openForwardPicker(QWidget* context, KUIChatSeparateViewModel* model);
    virtual QCoro::Task<ChatResult> downloadMessage(int imageType, bool isSnapshot, QString msgID);
    virtual void setClipboardText(const QString& text);
    virtual void setClipboardImage(const QImage& image);
    // Publishes a member change so that the open chat updates the member at once.
    virtual void publishMemberMuteChange(const QString& groupID, const QString& userID,
                                         qint64 muteUntil);
    // The view model's operations (overridable so that tests need no chat service).
    virtual QCoro::Task<> deleteMsg(KUIChatSeparateViewModel* model, QString msgID);
    virtual QCoro::Task<> revokeMsg(KUIChatSeparateViewModel* model, QString msgID, bool byAdmin);
    virtual QCoro::Task<> translateText(KUIChatSeparateViewModel* model, ChatMessage message);
};

// The actions behind the built-in menu entries, run by id. Outcomes are reported as information
// notices through `notify`.
class KIMUIKitMessageTooltipActions : public QObject {
    Q_OBJECT
public:
    static inline const QString kCopied = QStringLiteral("已复制");
    static inline const QString kImageNotDownloaded = QStringLiteral("图片未下载完成");
    static inline const QString kCopyFailed = QStringLiteral("复制失败");
    static inline const QString kNotSupported = QStringLiteral("暂不支持");
    static inline const QString kUnmuted = QStringLiteral("已解禁该用户");
    static inline const QString kMuted = QStringLiteral("已禁言该用户");
    static inline const QString kKicked = QStringLiteral("已移除群用户");
    static inline const QString kCannotOperateOwner = QStringLiteral("不能操作群主");
    static inline const QString kOnlyOwnerOperatesAdmin = QStringLiteral("仅群主可操作管理员");

    struct Context {
        ChatMessage message;
        KUIChatSeparateViewModel* model = nullptr;
        KUIChatGlobalModel* globalModel = nullptr;
        std::optional<GroupMemberInfo> selfMemberInfo;
        QString selfUserID;
        bool isDesktop = true;
        bool mentionSenderOnReply = false;
        std::function<void(std::optional<QString> userID, std::optional<QString> nickName)>
            onMentionSender;
        std::function<void()> onCloseMenu;
        std::function<void(const QString& text)> notify;
        // Where dialogs and the forward picker open (the menu's window).
        QPointer<QWidget> context;
        // The menu's view of the sender's mute end, written by the mute action.
        std::function<void(qint64 muteUntil)> setTargetMuteUntil;
        qint64 nowMs = 0;
    };

    // `backend` is not owned; nullptr uses the kit's own.
    explicit KIMUIKitMessageTooltipActions(Context context,
                                           KIMUIKitMessageTooltipBackend* backend = nullptr,
                                           QObject* parent = nullptr);
    ~KIMUIKitMessageTooltipActions() override;

    QCoro::Task<> onTap(QString id);

    // The image file to copy: the own file, else the recorded download, else the variants'
    // local files (original, small, big, then all in order); "" when none exists.
    static QString localImageFile(const ChatMessage& message, const QString& recordedLocation);

private:
    QCoro::Task<> copyMessage();
    QCoro::Task<> muteUser();
    QCoro::Task<> kickUser();
    void replyMessage();
    QCoro::Task<std::optional<GroupMemberInfo>> ensureTargetOperable(QString groupID,
                                                                     QString userID);
    bool targetChecks(QString& groupID, QString& target) const;
    std::optional<int> selfRole() const;
    void notify(const QString& text) const;

    Context m_context;
    KIMUIKitMessageTooltipBackend* m_backend;
    std::unique_ptr<KIMUIKitMessageTooltipBackend> m_ownBackend;
};
