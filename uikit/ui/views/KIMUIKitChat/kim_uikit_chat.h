#pragma once

#include "business_logic/conv_type.h"
#include "business_logic/life_cycle/chat_life_cycle.h"
#include "records/conversation_records.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKitAppBar/kim_uikit_appbar.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class KIMUIKitFileDropArea;
class KIMUIKitInputTextFieldController;
class KIMUIKitHistoryMessageListContainer;
class KUIChatSeparateViewModel;
class KUIChatGlobalModel;
class KUIGroupListenerModel;
class MultiSelectPanel;
class QLabel;
class QVBoxLayout;

// What the application gives a chat screen.
struct KIMUIKitChatParams {
    std::optional<KIMUIKitAppBarSettings> appBarSettings;
    KIMUIKitChatConfig chatConfig;
    ChatConversation conversation;
    std::optional<QString> showName;
    std::optional<ChatLifeCycle> lifeCycle;
    MessageItemBuilder messageItemBuilder;
    // (user ID, the tap's global position, anchor text)
    std::function<void(const QString& userID, const QPoint& globalPos, const QString& anchor)>
        onTapAvatar;
    std::optional<ToolTipsConfig> toolTipsConfig;
    QString conversationID;
    ConvType conversationType = ConvType::none;
    // Replaces the kit's app bar (the screen takes it over).
    std::function<QWidget*(QWidget* parent)> customAppBar;
    std::function<void(const ChatMessage&)> customMessageHoverBarOnDesktop;
    std::optional<QList<GroupAtInfo>> groupAtInfoList;
    std::optional<QString> groupID;
    std::optional<ChatMessage> initFindingMsg;
    std::function<void(const QString& targetID)> onDealWithGroupApplication;
    // A long press on another user's avatar (the input box mentions the sender).
    std::function<void(const QString& userID, const QString& nickName)> onMentionSender;
    // The input box of the chat, made by the input module; none: no input area.
    std::function<QWidget*(KUIChatSeparateViewModel* model,
                           KIMUIKitInputTextFieldController* controller, QWidget* parent)>
        inputAreaFactory;
    // What the history list paints under its rows; transparent shows the screen's own
    // background (a chat wallpaper). None: the theme's chat ground.
    std::optional<QColor> listGround;
};

// The kit's chat screen: app bar, the pending join-request banner of a group, a group's call bar
// when another module offers one, the history list, and the input box or, in multi-select mode,
// the multi-select panel. It owns the chat's per-chat view model: creates it, starts it, and
// disposes it when the chat goes away or another chat takes its place. It is the chat's drop
// area: files dragged over it show the send-file overlay and are sent after a confirmation.
class KIMUIKitChat : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstPageCount = 20;
    static constexpr int kFirstPageDelayMs = 100;
    static constexpr int kForwardLimit = 30;
    static inline const QString kDefaultTitle = QStringLiteral("Chat");
    static inline const QString kTopicMarker = QStringLiteral("@TOPIC#");

    explicit KIMUIKitChat(KIMUIKitChatParams params, QWidget* parent = nullptr);
    ~KIMUIKitChat() override;

    // Another chat (a new conversationID) or new settings for this one.
    void setParams(KIMUIKitChatParams params);

    // Derived values.
    QString convID() const;
    ConvType convType() const;
    QString title() const;
    QString groupIDForEvents() const;

    KUIChatSeparateViewModel* model() const { return m_model.get(); }
    KIMUIKitInputTextFieldController* inputController() const { return m_inputController; }
    KIMUIKitAppBar* appBar() const { return m_appBar; }
    KIMUIKitHistoryMessageList* historyList() const { return m_list; }
    MultiSelectPanel* multiSelectPanel() const { return m_multiSelect; }
    QWidget* inputArea() const { return m_inputArea; }
    QWidget* joinRequestBanner() const { return m_banner; }
    // The drag overlay while files are dragged over the chat, else none.
    QWidget* sendFileOverlay() const;
    // The group call bar that the extension look-up gave, else none.
    QWidget* groupCallWidget() const { return m_groupCallWidget; }
    int pendingJoinRequestCount() const;
    // Whether a press at `pos` (the history list's coordinates) lands where nothing of the list
    // acts on it: outside every row, or on a row's free space (beside a bubble, on a divider).
    bool isFreeListArea(const QPoint& pos) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A press that no child took (it reached the screen itself) closes the input box's panels.
    void mousePressEvent(QMouseEvent* event) override;
    // The history list takes every press on itself; those on its empty parts count as the
    // screen's.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startChat();
    void buildBody();
    void leaveInputConversation();
    void refreshBody();
    void handleGroupEvent();
    // A community topic keeps its draft on the topic record: it goes into the input box.
    QCoro::Task<> updateDraft();
    // Asks the extension registry for the group's call bar and shows what it gives.
    QCoro::Task<> updateJoinInGroupCallWidget();

    KIMUIKitChatParams m_params;
    std::unique_ptr<KUIChatSeparateViewModel> m_model;
    std::unique_ptr<KIMUIKitHistoryMessageListModel> m_listModel;
    KIMUIKitInputTextFieldController* m_inputController = nullptr;
    QPointer<KUIChatGlobalModel> m_global;
    QPointer<KUIGroupListenerModel> m_groupListener;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_customAppBar = nullptr;
    KIMUIKitAppBar* m_appBar = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    KIMUIKitHistoryMessageList* m_list = nullptr;
    MultiSelectPanel* m_multiSelect = nullptr;
    QWidget* m_inputArea = nullptr;
    KIMUIKitFileDropArea* m_dropArea = nullptr;
    QPointer<QWidget> m_groupCallWidget;
};
