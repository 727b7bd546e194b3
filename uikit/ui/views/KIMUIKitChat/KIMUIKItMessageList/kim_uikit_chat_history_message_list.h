#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list_item.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_row_height_sums.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVarLengthArray>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class KIMUIKitInputTextFieldController;
class KIMUIKitHistoryMessageListTongueContainer;
class KIMUIKitMessageHoverBar;
class ClockTimer;
class ListAvatarPainter;
class KUIScrollBar;
class KeepAliveWrapper;
class QVariantAnimation;
class StaggeredDotsWave;

// What the list takes from the chat screen (through the container).
struct KIMUIKitHistoryMessageListParams {
    MessageItemBuilder messageItemBuilder;
    std::optional<ToolTipsConfig> toolTipsConfig;
    KIMUIKitInputTextFieldController* textFieldController = nullptr;
    // (user ID, the tap's global position, anchor text: msgID + "_avatar")
    std::function<void(const QString& userID, const QPoint& globalPos, const QString& anchor)>
        onTapAvatar;
    std::function<void(const QString& userID, const QString& nickName)> onMentionSender;
    std::optional<GroupMemberInfo> selfMemberInfo;
    std::function<void(const ChatMessage&)> customMessageHoverBarOnDesktop;
    bool enableMessageMenu = true;
    bool mentionSenderOnReply = true;
    bool showReactions = true;
    std::optional<QList<GroupAtInfo>> groupAtInfoList;
    ChatConversation conversation;
    std::optional<ChatMessage> initFindingMsg;
};

// The chat's history as one painted view over KIMUIKitHistoryMessageListModel: newest at the
// bottom, only the visible rows laid out and painted, each row's layout cached until its width,
// the text scale or its content change. The scroll position is an anchor (the key of the row at
// the bottom edge and the gap between their bottoms), so prepended pages and arrivals do not move
// what the user reads. One floating hover bar, the jump bubble and the loading dots lie over it.
class KIMUIKitHistoryMessageList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEstimatedRowHeight = 64;
    static constexpr int kBlinkTickMs = 300;
    static constexpr int kHoverHideMs = 100;
    static constexpr int kMaxReactionTries = 5;
    // How long a press must be held to count as a long press.
    static constexpr int kLongPressMs = 500;

    KIMUIKitHistoryMessageList(KIMUIKitHistoryMessageListModel* model,
                               KIMUIKitHistoryMessageListParams params, QWidget* parent = nullptr);
    ~KIMUIKitHistoryMessageList() override;

    KIMUIKitHistoryMessageListModel* model() const { return m_model; }
    const KIMUIKitHistoryMessageListParams& params() const { return m_params; }
    void setParams(KIMUIKitHistoryMessageListParams params);

    // ---- position -------------------------------------------------------------------------------
    // Distance of the viewport's bottom above the newest row's bottom (0 at the newest end).
    double offsetFromBottom() const;
    // Scrolls by `dy` px: positive goes up into older history.
    void scrollBy(double dy);
    void setOffsetFromBottom(double offset);
    // Animates to the newest end (ease curve).
    void animateToBottom(int durationMs);
    void scrollToRow(int row, ScrollType type);
    bool isScrolling() const { return m_isScrolling; }
    void setScrolling(bool scrolling);
    QString anchorKey() const { return m_anchorKey; }
    double anchorGap() const { return m_anchorGap; }

    // ---- what is shown (after a layout pass) ----------------------------------------------------
    struct VisibleRow {
        int row = -1;
        int top = 0;  // viewport y
        int height = 0;
    };
    const QList<VisibleRow>& visibleRows();
    QRect rowRect(int row);
    QRect bubbleRect(int row);
    // The geometry of a row, laid out when needed (cached).
    const KIMUIKitHistoryMessageListItem::Geometry& geometryOf(int row);
    int rowAt(const QPoint& pos);
    int layoutCount() const { return m_layoutCount; }
    // Live widgets over visible rows, and those kept (hidden) for rows out of view.
    int liveWidgetCount() const;
    int keptLiveWidgetCount() const;
    // Rows the application builds itself (wholeItemBuilder) or wraps (rowWrapperBuilder): the
    // widget shown over a visible row (the wrapper when there is one), nullptr for a row the list
    // paints; and how many visible rows have one.
    QWidget* rowWidget(int row) const;
    int rowWidgetCount() const;
    // Rows whose live widget is kept, with its state, while they are out of view: pictures,
    // voice messages and videos (a loading picture, a playing voice or video).
    static bool keepsRowAlive(const ChatMessage& message);
    // Forgets every cached row layout (heights too), as a change of font would.
    void invalidateLayouts();
    int cachedGeometryCount() const;
    bool isHighlighted(const QString& msgID) const;
    // The entry animation of a row: its progress 0..1 after the ease-out curve, nullopt when the
    // row does not animate (or has finished).
    std::optional<double> entryProgress(int row) const;
    static constexpr int kEntryTickMs = 16;
    // The kit's own arrival animation of a received row (fade and grow from its top edge,
    // ease-out cubic): its progress 0..1 after the curve, nullopt when the row does not animate
    // now. A row animates once, when it is first laid out, unless the view is more than 50 px up
    // or scrolling, the list is less than a second old or the message is the user's own; and
    // only a message less than 60 s old (or, without a time, a divider or unowned one).
    std::optional<double> arrivalProgress(int row) const;
    static constexpr int kArrivalAnimationMs = 160;
    static constexpr double kArrivalSkipOffset = 50;
    static constexpr int kInitialPeriodMs = 1000;
    static constexpr qint64 kArrivalMaxAgeSecs = 60;
    bool isInitialPeriod() const { return m_initialPeriod; }

    KIMUIKitMessageHoverBar* hoverBar() const { return m_hoverBar; }
    KUIScrollBar* scrollBar() const { return m_scrollBar; }
    // What the list stands on: the theme's chat ground (white without one).
    QColor groundColour() const;
    // What the list paints under its rows instead of that ground; transparent lets the screen's
    // own background show through. None: the ground.
    void setGroundOverride(std::optional<QColor> ground);
    std::optional<QColor> groundOverride() const { return m_groundOverride; }
    KIMUIKitHistoryMessageListTongueContainer* tongue() const { return m_tongue; }
    StaggeredDotsWave* loadingDots() const { return m_loadingDots; }
    const KIMUIKitRowEnvironment& environment();
    // The width the rows are laid out in: the list less a bar that takes room beside them.
    int rowsWidth() const;

    // ---- menu and reactions ---------------------------------------------------------------------
    // Opens the message menu of a row, or closes the one that is open.
    void openToolTip(int row, std::optional<QPoint> globalPos, bool fromHoverBar,
                     bool startExpanded);
    bool isMenuOpen() const { return !m_menuOverlay.isNull(); }
    QWidget* menuCard() const { return m_menuCard; }
    void closeMenu();
    // Toggles the user's reaction with up to five tries, 50 ms apart; true at the first success.
    QCoro::Task<bool> clickOnCurrentSticker(ChatMessage message, int codePoint);
    // The resend confirmation of a failed message ("确定" resends).
    void showResendMsgFailDialog(const ChatMessage& message);

Q_SIGNALS:
    void offsetChanged(double offsetFromBottom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a row's element context is made of beyond the environment: its layout, its blink and
    // whether it is the jump's target.
    struct LiveAnswer {
        quint64 laidOut = 0;
        bool highlighted = false;
        bool showJump = false;
        bool operator==(const LiveAnswer&) const = default;
    };
    // One per row seen; far rows keep only their height, so the layout is held apart (a few
    // hundred rows have one) and stays where it is when the hash grows.
    struct CachedRow {
        size_t hash = 0;
        quint64 envGeneration = 0;
        // The message object the hash was taken of, while the shown list of `m_hashedGeneration`
        // holds it: a shown list never changes once built, so its objects keep their content.
        const ChatMessage* hashed = nullptr;
        quint64 hashedGeneration = 0;
        int height = 0;
        std::shared_ptr<KIMUIKitHistoryMessageListItem::Geometry> geometry;
        // Counts the content's own change requests: a layer drawn before the last one is stale.
        quint64 changes = 0;
        // Which layout this is (every layout of any row takes the next number).
        quint64 laidOut = 0;
        // The state of the row its renderer last said it needs no live widget in.
        std::optional<LiveAnswer> noLiveWidget;
        // The row is in m_entryAsked and m_arrivalAsked.
        bool animationsAsked = false;
    };

    int heightOf(int row);
    // The height a row takes now: its laid-out height, scaled while it grows in.
    int shownHeight(const QString& key, int fullHeight);
    void askEntryAnimation(int row, const QString& key);
    void askArrivalAnimation(int row, const QString& key);
    // The arrival animation is not drawn while the view is far up or scrolling.
    bool arrivalSkippedNow() const;
    // The progress of the animations of the row with `key`, as entryProgress/arrivalProgress.
    std::optional<double> entryProgressOf(const QString& key) const;
    std::optional<double> arrivalProgressOf(const QString& key) const;
    void onEntryTick();
    // What the backing store shows before a change: the keys and places of the rows (oldest
    // first, as they are shown), and the rows whose growing in ended since (the rows growing in
    // then are those growing in now and those). Empty when the positions are not valid or the
    // ground is not opaque (anything else that changed the rows asked for a whole repaint
    // already).
    struct FrameBefore {
        QList<std::pair<QString, VisibleRow>> rows;
        QList<QString> ended;
    };
    // Fills `into` (kept between frames, so that a frame does not allocate it anew).
    void frameBefore(FrameBefore& into) const;
    // A frame's repaint (an animation's step, rows coming in at the newest end): over an opaque
    // ground, the rows that only moved (all by the same distance) are moved in the backing store
    // and the rest is painted.
    void repaintFrame(const FrameBefore& before);
    CachedRow& cachedRow(int row);
    CachedRow& cachedRow(int row, const QString& key);  // `key`: the row's
    // A row's content asked to be painted (or laid out) again: its layout, hash and painted
    // layer are one cache, dropped together, and the next frame paints the row afresh.
    void onRowContentChanged(const QString& key, bool relayout);
    void layoutPass();
    void normaliseAnchor(int& anchorRow);
    // Lays out the rows in view again and everything that follows them; `repaint` false leaves
    // the repaint to the caller.
    void positionsChanged(bool repaint = true);
    void updateEnvironment();
    void updateOpaque();
    void updateScrollBar();
    void updateHoverBar(const QPoint& pos);
    void hideHoverBarSoon();
    void placeHoverBar(int row);
    void evictFarGeometries();
    void onRowsAboutToBeInserted(int first);
    bool listReachesNewest() const;
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    // The height the sums take for a row: its cached height, else the estimate.
    int knownHeight(int row) const;
    void rebuildHeights();
    void onModelReset();
    void startBlink(const QString& msgID);
    KIMUIKitMessageElementContext contextOf(int row);
    QCoro::Task<ChatResult> defaultClickOnSticker(ChatMessage message, int codePoint);
    void reportVisibleForReceipts();
    void syncLiveWidgets();
    bool hasRowBuilders() const;
    // Builds, places and releases the application's row widgets; true when a row's height
    // changed (the positions must be laid out again).
    bool syncRowWidgets();
    // `toScreen`: the painter draws into the window's backing store (rows growing in keep their
    // layers between frames), not a rendering elsewhere.
    // `dpr`: the painter's device's pixel ratio.
    void paintRow(QPainter* painter, int row, int top, int height, bool toScreen, qreal dpr);
    // A row growing in is drawn whole into a layer of its own and shown through its current
    // height with its fade: its content is drawn once, not for every frame.
    struct RowLayer {
        QImage image;   // the painted part of the row, at the device's pixel ratio
        QPoint offset;  // of the image inside the row
        // What the picture was drawn for.
        size_t hash = 0;
        quint64 envGeneration = 0;
        quint64 avatarGeneration = 0;
        bool checked = false;
        bool highlighted = false;
        qreal dpr = 1;
        quint64 changes = 0;
        // Where the last paint on the screen drew it, in the list's coordinates.
        QRect shown;
    };
    // Where a row's layer draws it at `v`; null without a layer.
    QRect layerRect(const QString& key, const VisibleRow& v) const;
    RowLayer drawRowLayer(int row, bool checked, bool highlighted, qreal dpr);
    enum class LongPressTarget { none, avatar, bubble };
    void startLongPress(int row, LongPressTarget target, const QPoint& pos);
    void onLongPress();
    // The anchored popup of the phone form, at the row (or at `point`, window coordinates).
    void openPhoneMenu(int row, KIMUIKitMessageTooltipRequest request, std::optional<QPoint> point,
                       const std::shared_ptr<bool>& closedWhileBuilt);
    void paintAvatar(QPainter* painter, const QRect& box, const QString& faceUrl);

    QPointer<KIMUIKitHistoryMessageListModel> m_model;
    KIMUIKitHistoryMessageListParams m_params;
    KIMUIKitRowEnvironment m_env;
    quint64 m_envGeneration = 1;
    int m_envWidth = -1;

    QHash<QString, CachedRow> m_cache;
    // The shown heights of a layout pass by row, while it runs: the rows it asks for lie next to
    // each other around its anchor, so they are held as one run of rows, not hashed.
    struct PassHeights {
        int first = 0;                      // the row of the run's first entry
        QVarLengthArray<int, 128> heights;  // -1 for a row not asked yet
        std::optional<int> find(int row) const {
            const qsizetype at = qsizetype(row) - first;
            if (at < 0 || at >= heights.size() || heights[at] < 0) return std::nullopt;
            return heights[at];
        }
        void insert(int row, int height) {
            if (heights.isEmpty()) first = row;
            if (row < first) {
                // A pass may walk down row by row: room in front grows by at least the run, so
                // such a walk does not move the run once per row.
                const qsizetype room = std::max<qsizetype>(first - row, heights.size());
                heights.insert(heights.cbegin(), room, -1);
                first -= int(room);
            }
            const qsizetype at = qsizetype(row) - first;
            while (heights.size() <= at) heights.append(-1);
            heights[at] = height;
        }
    };
    PassHeights* m_passHeights = nullptr;
    // The shown list the rows' hashes were last taken against, kept so that its objects stay
    // where they are; the generation counts the lists.
    KUIChatDisplayList m_hashedList;
    quint64 m_hashedGeneration = 1;
    int m_layoutCount = 0;
    quint64 m_layoutSerial = 0;
    int m_geometryCount = 0;  // cache entries holding a layout
    // Row heights (laid out, else the estimate) by row, with running sums: the offset and the
    // scroll extent cost O(log n) per step.
    KIMUIKitRowHeightSums m_heights;
    QString m_anchorKey;
    double m_anchorGap = 0;  // viewport bottom minus the anchor row's bottom... as distance
    bool m_positionsValid = false;
    QList<VisibleRow> m_visible;
    bool m_wasAtBottom = true;
    bool m_reachedNewest = true;  // as of the last layout
    bool m_offsetReported = false;
    double m_lastReportedOffset = 0;
    bool m_isScrolling = false;
    ClockTimer* m_scrollIdle = nullptr;

    KUIScrollBar* m_scrollBar = nullptr;
    std::optional<QColor> m_groundOverride;
    bool m_updatingScrollBar = false;
    QVariantAnimation* m_glide = nullptr;
    KIMUIKitMessageHoverBar* m_hoverBar = nullptr;
    QString m_hoverKey;
    KIMUIKitHistoryMessageListTongueContainer* m_tongue = nullptr;
    StaggeredDotsWave* m_loadingDots = nullptr;
    ListAvatarPainter* m_avatars = nullptr;
    QHash<QString, QPixmap> m_avatarCache;
    quint64 m_avatarGeneration = 0;        // counts the pictures that arrived
    QHash<QString, RowLayer> m_rowLayers;  // by row key, of the rows growing in
    struct LiveWidget {
        KIMUIKitMessageElementRenderer* renderer = nullptr;
        QPointer<QWidget> widget;
        // Holds the widget; its flag says whether the row may be released out of view.
        QPointer<KeepAliveWrapper> wrapper;
    };
    void releaseLiveWidget(const LiveWidget& live);
    // By row key: visible rows, and rows out of view that are kept alive.
    QHash<QString, LiveWidget> m_liveWidgets;
    // The application's row widgets, by row key, built while the row is in view.
    struct RowWidget {
        // The whole-item builder's widget, or the host painting the ordinary row; null when the
        // builder gave nothing and no wrapper is set.
        QPointer<QWidget> content;
        QPointer<KeepAliveWrapper> keeper;  // holds what is shown (the wrapper, else content)
        QPointer<QWidget> shown;
        bool whole = false;
        // What the widget was built for: when either changes it is built again.
        size_t hash = 0;
        bool isShowJump = false;
    };
    void releaseRowWidget(const RowWidget& rowWidget);
    QHash<QString, RowWidget> m_rowWidgets;
    // Heights of rows the whole-item builder answered for (they stand in for the laid-out ones).
    QHash<QString, int> m_wholeHeights;
    QString m_rowJumpMsgID;
    bool m_syncingRows = false;
    bool m_rowsDirty = false;
    bool m_relayoutQueued = false;

    QString m_blinkMsgID;
    int m_blinkCounter = 0;
    bool m_blinkOn = false;
    ClockTimer* m_blinkTimer = nullptr;

    QSet<QString> m_receiptReported;
    // Rows first..last of `list` are told or need no telling (under the environment then).
    struct ReceiptsDone {
        KUIChatDisplayList list;
        quint64 envGeneration = 0;
        int first = 0;
        int last = -1;
    };
    ReceiptsDone m_receiptsDone;

    // Entry animations: start time (the clock's ms) by row key, and the rows already asked.
    QHash<QString, qint64> m_entryStart;
    QSet<QString> m_entryAsked;
    ClockTimer* m_entryTimer = nullptr;
    // The kit's arrival animation: start time by row key, the rows already asked, and the
    // stable IDs of the messages whose animation started (it runs once per message).
    QHash<QString, qint64> m_arrivalStart;
    QSet<QString> m_arrivalAsked;
    QSet<QString> m_animatedMessageIds;
    bool m_initialPeriod = true;
    // While rows grow in, the window paints on the list's frames (framePacer in the source).
    class FramePacer;
    FramePacer* m_framePacer = nullptr;
    void startEntryTimer();
    // Taken when rows are about to come in at the newest end: their arrival is a frame.
    std::optional<FrameBefore> m_insertBefore;
    FrameBefore m_tickBefore;  // an animation step's

    QPointer<QWidget> m_menuOverlay;
    QPointer<QWidget> m_menuCard;

    int m_pressRow = -1;
    ClockTimer* m_longPress = nullptr;
    LongPressTarget m_longPressTarget = LongPressTarget::none;
    QString m_longPressKey;
    QPoint m_pressPos;
    bool m_longPressFired = false;
    bool m_avatarTapPending = false;
    QPoint m_lastTapDown;
};
