#pragma once

#include "records/conversation_records.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/KIMUIKitTongue/kim_uikit_tongue_item.h"
#include "ui/views/KIMUIKitChat/history_message_position.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KUIChatGlobalModel;
class KUIChatSeparateViewModel;

// Watches the list's scroll offset, records the chat's position state in the message store, and
// shows the jump bubble at the bottom right (16 px in) with the kind the state asks for: mentions
// first, then new messages, then the way back from far up. A tap jumps.
class KIMUIKitHistoryMessageListTongueContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTwoScreens = 1.6;
    static constexpr int kUnreadJumpLimit = 20;
    static constexpr int kMargin = 16;

    struct Hooks {
        std::function<void(const QString& seq)> onScrollToIndexBySeq;
        std::function<void(int durationMs)> animateToBottom;
        // The window height used for the two-screen rule.
        std::function<int()> windowHeight;
    };

    KIMUIKitHistoryMessageListTongueContainer(KUIChatGlobalModel* globalModel,
                                              KUIChatSeparateViewModel* model,
                                              std::optional<QList<GroupAtInfo>> groupAtInfoList,
                                              ChatConversation conversation, Hooks hooks,
                                              QWidget* parent = nullptr);

    // Every change of the list's offset: `offset` is the distance above the newest end,
    // `atMinimum` whether the list is at its newest end, `inRange` that the offset lies within
    // the list's extents.
    void scrollHandler(double offset, bool atMinimum, bool inRange = true);
    void changePositionState(HistoryMessagePosition position);
    MessageListTongueType tongueType() const;
    // The tap.
    QCoro::Task<> onClick();
    void refresh();

    KIMUIKitTongueItem* item() const { return m_item; }
    const std::optional<QList<GroupAtInfo>>& pendingAtInfos() const { return m_pendingAtInfos; }
    bool isAtListDone() const { return m_isAtListDone; }
    bool hasLoadedUnreadStart() const { return m_hasLoadedUnreadStart; }
    void setConversation(const ChatConversation& conversation) { m_conversation = conversation; }

private:
    void place();

    QPointer<KUIChatGlobalModel> m_global;
    QPointer<KUIChatSeparateViewModel> m_model;
    std::optional<QList<GroupAtInfo>> m_pendingAtInfos;
    ChatConversation m_conversation;
    Hooks m_hooks;
    bool m_isAtListDone = false;
    bool m_hasLoadedUnreadStart = false;
    KIMUIKitTongueItem* m_item;
};
