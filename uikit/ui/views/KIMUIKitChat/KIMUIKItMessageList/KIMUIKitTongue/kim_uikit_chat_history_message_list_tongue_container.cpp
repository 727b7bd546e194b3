/*
 * Decides which jump bubble a chat's message list shows, places it and carries out its tap. Scroll
 * offsets enter through scrollHandler, which turns them into a position kept in the global model
 * under the conversation's ID. tongueType reads that position back along with the pending mentions
 * and the unread count, and refresh hands the outcome to the item. Refreshes come from the global
 * model's changed signal, a tap or an outside caller; changePositionState does none itself.
 */
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/KIMUIKitTongue/kim_uikit_chat_history_message_list_tongue_container.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "data_services/service_locator.h"

#include <algorithm>

KIMUIKitHistoryMessageListTongueContainer::KIMUIKitHistoryMessageListTongueContainer(
    KUIChatGlobalModel* globalModel, KUIChatSeparateViewModel* model,
    std::optional<QList<GroupAtInfo>> groupAtInfoList, ChatConversation conversation, Hooks hooks,
    QWidget* parent)
    : QWidget(parent),
      m_global(globalModel),
      m_model(model),
      m_conversation(std::move(conversation)),
      m_hooks(std::move(hooks)),
      m_item(new KIMUIKitTongueItem(this)) {
    setObjectName(QStringLiteral("historyMessageListTongue"));
    // The entries are visited newest mention first: the copy is reversed, taken once.
    if (groupAtInfoList) {
        QList<GroupAtInfo> reversed = *groupAtInfoList;
        std::reverse(reversed.begin(), reversed.end());
        m_pendingAtInfos = reversed;
    }
    // The returned task is dropped on purpose: QCoro starts a coroutine at once and lets it run on
    // after its Task is gone.
    m_item->onClick = [this]() { onClick(); };
    if (m_global) {
        connect(m_global, &KUIChatGlobalModel::changed, this, [this]() { refresh(); });
    }
    refresh();
}

void KIMUIKitHistoryMessageListTongueContainer::changePositionState(
    HistoryMessagePosition position) {
    if (!m_global || !m_model) return;
    const QString key = m_model->conversationID();
    if (m_global->getMessageListPosition(key) != position)
        m_global->setMessageListPosition(key, position);
}

void KIMUIKitHistoryMessageListTongueContainer::scrollHandler(double offset, bool atMinimum,
                                                              bool inRange) {
    if (!m_model) return;
    // The bottom of a page that stops short of the newest messages (the jump to the first unread
    // one) is not the newest end: the messages counted meanwhile still lie below it.
    if (offset <= 0 && m_model->getConversationUnreadCount() != 0 && !m_model->haveMoreLatestData())
        m_model->showLatestUnread();
    // While newer messages are still to be loaded, the offset says nothing about the distance to
    // the newest one, so the recorded position stays as it was.
    if (!inRange || m_model->haveMoreLatestData()) return;
    const int h =
        m_hooks.windowHeight ? m_hooks.windowHeight() : (window() ? window()->height() : 800);
    if (atMinimum) {
        changePositionState(HistoryMessagePosition::bottom);
    } else if (offset > 0 && offset <= kTwoScreens * h) {
        // With a window 1000 px high the limit is 1.6 * 1000 = 1600: an offset of 1600 still
        // counts as within two screens, 1601 as away. An offset of 0 or less without atMinimum
        // matches no branch and changes nothing.
        changePositionState(HistoryMessagePosition::inTwoScreen);
    } else if (offset > kTwoScreens * h) {
        changePositionState(HistoryMessagePosition::awayTwoScreen);
    }
}

// The order of the tests is the priority. notShowLatest hides the bubble even when mentions are
// pending, and the first pending mention alone decides between atMe and atAll, so the kind can
// change from tap to tap.
MessageListTongueType KIMUIKitHistoryMessageListTongueContainer::tongueType() const {
    if (!m_global || !m_model) return MessageListTongueType::none;
    const HistoryMessagePosition position =
        m_global->getMessageListPosition(m_model->conversationID());
    if (position == HistoryMessagePosition::notShowLatest) return MessageListTongueType::none;
    if (m_pendingAtInfos && !m_pendingAtInfos->isEmpty() && !m_isAtListDone)
        return m_pendingAtInfos->first().atType == 1 ? MessageListTongueType::atMe
                                                     : MessageListTongueType::atAll;
    if (m_global->unreadCountForTongue() > 0) return MessageListTongueType::showUnread;
    if (position == HistoryMessagePosition::awayTwoScreen) return MessageListTongueType::toLatest;
    return MessageListTongueType::none;
}

void KIMUIKitHistoryMessageListTongueContainer::refresh() {
    KUITheme theme = KUITheme::defaultTheme();
    if (auto* themeModel = serviceLocator.get<KUIThemeViewModel>()) theme = themeModel->theme();
    const QString atCount =
        m_pendingAtInfos ? QString::number(m_pendingAtInfos->size()) : QString();
    m_item->setValue(tongueType(), m_global ? m_global->unreadCountForTongue() : 0, atCount, theme);
    place();
}

void KIMUIKitHistoryMessageListTongueContainer::place() {
    QWidget* area = parentWidget();
    m_item->adjustSize();
    resize(m_item->sizeHint() + QSize(12, 12));
    m_item->move(6, 6);  // room for the shadow
    // The widget is 12 px larger than the item, 6 on each side, and the + 6 takes that border out
    // of the margin. In an area 400 wide, a 100 px item gives x = 400 - 112 - 16 + 6 = 278; the
    // item spans 284 to 384, leaving 16.
    if (area) move(area->width() - width() - kMargin + 6, area->height() - height() - kMargin + 6);
    setVisible(m_item->type() != MessageListTongueType::none);
    raise();
}

QCoro::Task<> KIMUIKitHistoryMessageListTongueContainer::onClick() {
    QPointer<KIMUIKitHistoryMessageListTongueContainer> self(this);
    if (m_pendingAtInfos && !m_pendingAtInfos->isEmpty()) {
        // Copied before the entry is removed. The list is updated before the hook runs, so a
        // refresh set off by the jump already counts one mention less.
        const QString seq = m_pendingAtInfos->first().seq;
        if (m_pendingAtInfos->size() == 1) {
            m_pendingAtInfos = QList<GroupAtInfo>{};
            m_isAtListDone = true;
        } else {
            m_pendingAtInfos->removeFirst();
        }
        if (m_hooks.onScrollToIndexBySeq) m_hooks.onScrollToIndexBySeq(seq);
        if (self) refresh();
        co_return;
    }
    if (!m_model || !m_global) co_return;
    const int unread = m_conversation.unreadCount;
    // "回到最新位置" always goes to the newest message; only the other bubbles may first take
    // the user to where a long unread stretch began.
    const bool backToLatest = tongueType() == MessageListTongueType::toLatest;
    // 20 unread messages or fewer go straight to the newest end; from 21 on, the first tap loads
    // the start of the unread stretch and later ones scroll down.
    if (backToLatest || unread <= kUnreadJumpLimit || m_hasLoadedUnreadStart) {
        const HistoryMessagePosition position =
            m_global->getMessageListPosition(m_model->conversationID());
        if (position == HistoryMessagePosition::awayTwoScreen ||
            m_global->unreadCountForTongue() > 0) {
            m_model->showLatestUnread();
            if (m_hooks.animateToBottom) m_hooks.animateToBottom(200);
        }
        co_return;
    }
    // Set before the wait, so a second tap during loading does not ask for the page again.
    m_hasLoadedUnreadStart = true;
    const std::optional<ChatMessage>& last = m_conversation.lastMessage;
    if (!last || last->seq.isEmpty()) co_return;
    bool ok = false;
    // With a last seq of 500 and 30 unread, the page is asked for at 500 - 30 + 1 = 471, as 471 to
    // 500 are 30 messages.
    const qint64 seq = last->seq.toLongLong(&ok);
    if (!ok) co_return;  // the next tap scrolls instead
    QPointer<KUIChatSeparateViewModel> model(m_model);
    // The page ends at the first unread message: the last `unread` of the chat are unread.
    // GCC 12: named locals before co_await (see README, Contributing)
    QCoro::Task<bool> loading = model->loadListForSpecificMessage(seq - unread + 1);
    co_await std::move(loading);
    if (self) refresh();
}
