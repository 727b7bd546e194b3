#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/conversation_records.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_item.h"
#include "ui/widgets/uniform_row_list_view.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

class BallPulseHeaderWidget;
class ClockTimer;
class CustomizeBallPulseHeader;
class KIMUIKitConversationController;
class KIMUIKitConversationDelegate;
class KIMUIKitConversationListModel;
class KUIConversationViewModel;
class KUIFriendShipViewModel;
class KUIGroupListenerModel;
class KUIKitOverlayEntry;
class ListAvatarPainter;
class QListView;
class QStackedLayout;
class QVariantAnimation;
class QWidget;

// The host's parameters of a conversation list, in their order.
struct KIMUIKitConversationOptions {
    // Called first on every tap and right-click of a row.
    std::function<void(const ChatConversation&)> onTapItem;
    // Required: the list attaches the shared conversation model to it.
    KIMUIKitConversationController* controller = nullptr;
    // The swipe actions of a row (phones).
    std::function<QList<ConversationItemSlidePanel>(const ChatConversation&)> itemSlidableBuilder;
    // The content of the right-click menu (desktop); the second argument closes the menu. The
    // list takes the widget over.
    std::function<QWidget*(const ChatConversation&, std::function<void()> closeMenu)>
        secondaryMenuBuilder;
    // Shown instead of the list while no row remains (taken over).
    std::function<QWidget*()> emptyBuilder;
    // A conversation is shown only when this returns true (none: every one).
    std::function<bool(const ChatConversation&)> conversationCollector;
    ConversationLastMessageBuilder lastMessageBuilder;
    bool isShowOnlineStatus = false;
    ConversationVipInfoLoader vipInfoLoader;
};

// The kit's list of the signed-in user's conversations, newest activity first: rows painted by
// a delegate over an item model of the shared conversation model, paging at the last row, the
// selected conversation marked in every list, scroll requests, group-event notices, the
// right-click menu on the desktop and swipe actions with pull-to-refresh on phones.
class KIMUIKitConversation : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kMenuDelayMs = 50;
    static constexpr int kMenuWidth = 140;
    static constexpr int kMenuHeight = 200;
    static inline const QString kDismissedSuffix = QStringLiteral("已解散");
    static inline const QString kKickedPrefix = QStringLiteral("您已被踢出");
    // How often the rows' relative times ("5 分钟前") are brought up to date.
    static constexpr int kTimeRefreshMs = 30'000;
    // A row changing again sooner than this (its chat taking a stream of messages) shows its
    // newest state this long after its last repaint, not with every message.
    static constexpr int kRowRepeatMs = 200;

    explicit KIMUIKitConversation(KIMUIKitConversationOptions options, QWidget* parent = nullptr);
    ~KIMUIKitConversation() override;

    // Where the menu opens for a right-click at `global` on a screen of `screen` size: 150 px in
    // from the right edge when 140 px would not fit, 210 px up from the bottom when 200 would not.
    static QPoint menuPosition(const QPoint& global, const QSize& screen);

    KIMUIKitConversationListModel* listModel() const { return m_listModel; }
    QListView* view() const { return m_view; }
    KIMUIKitConversationDelegate* delegate() const { return m_delegate; }
    // The empty view while it is shown, else nullptr.
    QWidget* emptyView() const;
    bool isDesktop() const { return m_desktop; }
    const KUITheme& theme() const { return m_theme; }

    // What the row of `conversation` is drawn with.
    KIMUIKitConversationItem::Params itemParams(const ChatConversation& conversation) const;
    // The row's colour behind its card: chosen (desktop selection), pinned or plain.
    QColor surfaceColor(const ChatConversation& conversation) const;
    // The VIP map of a group as far as it has arrived (starts the lookup on first use).
    std::optional<QVariantMap> vipInfo(const std::optional<QString>& groupID) const;
    // How many lookups the host's loader was asked for (one per group).
    int vipLookupCount() const { return m_vipLookups; }

    // The host's filter answers differently now (its own state changed): the rows and the empty
    // view are derived again.
    void reapplyCollector();
    // The host's second line of a conversation's row reads differently now (a text that it
    // builds later has arrived): that row is laid out and drawn again.
    void refreshRow(const QString& conversationID);

    // Taps and right-clicks as the list handles them.
    void tapConversation(const ChatConversation& conversation);
    void secondaryTapConversation(const ChatConversation& conversation, const QPoint& global);
    // Opens the menu of `conversation` at a screen position (the anchor is adjusted).
    void openMenu(const ChatConversation& conversation, const QPoint& global);
    void closeMenu();
    // The open menu's content, or nullptr.
    QWidget* menu() const;

    // Phones: the row whose actions show and how far they are revealed.
    int swipeOffset(const QString& conversationID) const;
    QString swipedConversation() const { return m_swipedID; }
    // Opens or closes a row's action pane (the pane of another row closes).
    void openSwipe(const QString& conversationID);
    void closeSwipe();
    // The share of the row width the actions take: 0.5 for up to 2, 0.77 for 3, 1 for more.
    static qreal swipeExtentRatio(int actionCount);
    QWidget* swipePane() const { return m_swipePane; }
    // Phones: a pull of the list from its top far enough to refresh.
    void pullToRefresh(qreal distance);
    BallPulseHeaderWidget* refreshHeader() const { return m_refreshHeader; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onModelChanged();
    void handleScrollRequest();
    void handleGroupEvent();
    void updateEmptyState();
    void requestNextPage();
    void buildSwipePane(const ChatConversation& conversation, int rowWidth);
    void placeSwipePane();
    void setPullExtent(qreal extent);
    void finishRefresh();
    void onVipLoaded(const QString& groupID, std::optional<QVariantMap> info);
    bool handleViewportMouse(QEvent* event);

    KIMUIKitConversationOptions m_options;
    QPointer<KIMUIKitConversationController> m_controller;
    QPointer<KUIConversationViewModel> m_model;
    QPointer<KUIFriendShipViewModel> m_friendship;
    QPointer<KUIGroupListenerModel> m_groupEvents;
    bool m_desktop = true;
    KUITheme m_theme;

    KIMUIKitConversationListModel* m_listModel;
    ListAvatarPainter* m_avatars;
    KIMUIKitConversationDelegate* m_delegate;
    QStackedLayout* m_stack;
    QWidget* m_listPage;
    UniformRowListView* m_view;
    QPointer<QWidget> m_emptyView;
    QVariantAnimation* m_glow;
    // Repaints the rows as the clock moves on; a row whose time reads differently is laid out
    // again.
    ClockTimer* m_timeTick;
    bool m_pageRequestQueued = false;

    // Right-click menu (desktop).
    QPointer<KUIKitOverlayEntry> m_menuEntry;
    QPointer<QWidget> m_menuContent;

    // Swipe actions and pull-to-refresh (phones).
    QString m_swipedID;
    int m_swipeOffset = 0;
    QPointer<QWidget> m_swipePane;
    QPoint m_pressPos;
    QString m_pressID;
    bool m_dragging = false;
    bool m_pulling = false;
    qreal m_pullExtent = 0;
    bool m_refreshing = false;
    // The chosen conversation's ID when the whole list was last asked to repaint for it.
    std::optional<QString> m_paintedSelection;
    std::unique_ptr<CustomizeBallPulseHeader> m_refreshHeaderSpec;
    BallPulseHeaderWidget* m_refreshHeader = nullptr;

    // VIP lookups: group ID -> the map once it arrived (nothing: none or failed).
    mutable QHash<QString, std::optional<QVariantMap>> m_vipInfo;
    mutable int m_vipLookups = 0;
};
