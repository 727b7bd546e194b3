#pragma once

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/life_cycle/kim_callback.h"
#include "business_logic/life_cycle/kui_kit_enums.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The rows of one open chat's history: KUIChatGlobalModel's display list for the conversation
// (newest first, time dividers included), minus the messages held back while the user reads
// older history. Row 0 is the newest shown entry; every row index used by the view, by jumps and
// by the jump bubble is a row of this model (one index scheme).
//
// Besides the rows it owns the list's logic that needs no widget: holding back and releasing
// arrivals, the page requests of the oldest and newest rows (throttled), and the jumps to a
// message or a sequence number that load older pages until the target is present. The view
// tells it where it is scrolled (setViewState) and carries out its scroll requests.
class KIMUIKitHistoryMessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MessageRole = Qt::UserRole + 1, KeyRole, ElemTypeRole };

    static constexpr int kOlderPageCount = 50;
    static constexpr int kNewerPageCount = 100;
    static constexpr double kReleaseOffset = 5.0;
    static constexpr double kGlideMaxOffset = 50.0;
    static inline const QString kCantFindText = QStringLiteral("无法定位到原消息");

    // (anchor msgID or none, direction, count or none, anchor sequence number or none) -> for
    // older pages, whether still older messages exist.
    using LoadHistoryPage = std::function<QCoro::Task<bool>(
        std::optional<QString>, LoadDirection, std::optional<int>, std::optional<qint64>)>;

    KIMUIKitHistoryMessageListModel(KUIChatGlobalModel* globalModel,
                                    KUIChatSeparateViewModel* model, QObject* parent = nullptr);
    ~KIMUIKitHistoryMessageListModel() override;

    // The container's page request over the per-chat view model: nothing (false) for a newer
    // page while no newer messages remain; 50 older messages whatever count is given; the given
    // count (else 100) of newer ones.
    static QCoro::Task<bool> requestForData(QPointer<KUIChatSeparateViewModel> model,
                                            std::optional<QString> anchorMsgID,
                                            LoadDirection direction, std::optional<int> count,
                                            std::optional<qint64> seq);
    void setLoadHistoryPage(LoadHistoryPage loader) { m_loadHistoryPage = std::move(loader); }

    // ---- rows ----------------------------------------------------------------------------------
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const KUIChatDisplayList& shownList() const { return m_shown; }
    const KUIChatDisplayList& fullList() const { return m_full; }
    const ChatMessage& messageAt(int row) const { return m_shown.at(row); }
    QString keyAt(int row) const { return m_keys.at(row); }
    // -1 when no row has that key.
    int rowOfKey(const QString& key) const {
        const auto it = m_rowOfKey.constFind(key);
        return it == m_rowOfKey.constEnd() ? -1 : *it - m_rowBase;
    }
    QString conversationID() const;
    KUIChatSeparateViewModel* chatModel() const { return m_model; }
    KUIChatGlobalModel* globalModel() const { return m_global; }

    // The row key of a message: "rnd_"+random, "msg_"+msgID, "id_"+id, else "ts_"+timestamp
    // (or "pos_"+position without one). Dividers are keyed apart from the message they belong
    // to ("div_"), so the unread divider that shares its message's msgID never collides.
    static QString messageIdentifier(const ChatMessage& message, int position);
    // The arrival animation's ID: the same keys, "ts_0" without a timestamp.
    static QString stableId(const ChatMessage& message);
    // msgID at `index`, stepping towards the newer end past time dividers.
    static QString getMessageIDWithinIndex(const QList<ChatMessage>& list, int index);
    static QString getMessageIDWithinIndex(const KUIChatDisplayList& list, int index);

    // Reads the store again (the view calls it after the store announced a change; the model
    // also listens itself).
    void refresh();

    // ---- holding back --------------------------------------------------------------------------
    // Where the view is: distance of the viewport's bottom from the newest row's bottom, and
    // whether a scroll is running. Also releases held-back messages once the offset is below 5.
    void setViewState(double offsetFromBottom, bool isScrolling);
    double offsetFromBottom() const { return m_offset; }
    bool isScrolling() const { return m_isScrolling; }
    bool isHoldingBack() const;
    const QString& anchorMsgID() const { return m_anchorMsgID; }
    int heldBackCount() const { return m_full.size() - m_shown.size(); }
    void releaseHeldBack();

    // ---- paging --------------------------------------------------------------------------------
    // The view reached the oldest row (older page, while older messages remain) or the newest
    // row (newer page, while newer messages remain, throttled 200 ms). The older page is anchored
    // at the store's oldest message for the chat (throttled 200 ms); when the store holds no list
    // under the chat's key, at the oldest row's position (throttled 20 ms).
    void onOldestRowShown();
    void onNewestRowShown();
    static constexpr int kPageThrottleMs = 200;
    static constexpr int kPositionalThrottleMs = 20;
    // The store's key for the oldest message: the conversation's group ID, else its user ID,
    // else its conversation ID; without a conversation, the chat's own ID.
    void setConversation(const ChatConversation& conversation);

    // ---- jumps ---------------------------------------------------------------------------------
    void scrollToIndex(const ChatMessage& target);
    void scrollToIndexBegin(const ChatMessage& target);
    void scrollToIndexBySeq(const QString& seq);
    // Loads the 50 newest messages (replacing the stored list), then jumps to `message`.
    QCoro::Task<> initFinding(ChatMessage message);
    LoadingPlace loadingPlace() const { return m_loadingPlace; }
    bool canLoadOlderForJump() const { return m_canLoadOlderForJump; }
    bool hasPendingJump() const { return m_pendingTarget.has_value() || !m_pendingSeq.isEmpty(); }
    // The row of a message matching the target (same timestamp and msgID, not a divider),
    // searched from the oldest; -1 when none.
    int findTargetRow(const ChatMessage& target) const;

Q_SIGNALS:
    // Scroll `row` to the middle (toIndex) or its top to the top of the view (toIndexBegin).
    void scrollRequested(int row, ScrollType type);
    // An own message was shown while the view is a little up: glide to the bottom.
    void glideToBottomRequested();
    void loadingPlaceChanged();
    void kimCallback(const KIMCallback& notice);
    // Rows were added at the newest end while the view keeps its anchor.
    void rowsArrived(int count);

private:
    void applyList(KUIChatDisplayList full);
    void rebuildShown(bool resetAll = false);
    // `shown` is the shown list with rows from `kept` on replaced by older ones (an older page
    // came): removes and inserts only those rows. False when the rows do not fit that shape.
    bool appendOlderRows(KUIChatDisplayList shown, int kept);
    // `shown` is the shown list with `added` rows in front of the old ones (arrivals, or
    // held-back rows let in): inserts only those. False when the rows do not fit that shape.
    bool insertNewerRows(KUIChatDisplayList shown, int added);
    // `shown` is the shown list with the full list's rows `fullRows` showing other entries (the
    // shown list starts at the full list's row `from`): those rows change, nothing moves.
    bool replaceRows(KUIChatDisplayList shown, const QList<qsizetype>& fullRows, int from);
    // The keys of `shown` when its rows are the old rows with rows added in front and behind
    // (the old oldest row may be a divider that went away): sets `start` (the old rows' first
    // row) and `droppedLast`; false when the rows changed otherwise.
    bool extendKeys(const KUIChatDisplayList& shown, QList<QString>& keys, int& start,
                    bool& droppedLast);
    void setLoadingPlace(LoadingPlace place);
    void showCantFindMsg();
    QCoro::Task<> runJumpToMessage(ChatMessage target);
    QCoro::Task<> runJumpToSeq(QString seq);
    void continuePendingJump();
    void requestPage(std::optional<QString> anchor, LoadDirection direction,
                     int delayMs = kPageThrottleMs);
    QString pagingKey() const;
    QCoro::Task<> loadRequestedPage(std::optional<QString> anchor, LoadDirection direction);
    qint64 oldestLoadedTimestamp() const;

    QPointer<KUIChatGlobalModel> m_global;
    QPointer<KUIChatSeparateViewModel> m_model;
    LoadHistoryPage m_loadHistoryPage;

    KUIChatDisplayList m_full;
    KUIChatDisplayList m_shown;
    QList<QString> m_keys;
    // Key -> row + m_rowBase: rows put in front lower the base instead of moving every entry.
    QHash<QString, int> m_rowOfKey;
    int m_rowBase = 0;
    int m_suffixedKeys = 0;     // keys made distinct by their position
    qsizetype m_shownFrom = 0;  // the full list's row that is the shown list's first
    // Set by applyList() for rebuildShown(): the leading rows the new full list shares with the
    // one before (an older page put after it), or -1.
    qsizetype m_rowsSharedWithOld = -1;
    // Likewise: the rows the new full list put in front of the one before (arrivals), or -1; the
    // rows it replaced in the one before, or none; whether applyList() brought a new full list.
    qsizetype m_rowsAddedOnTop = -1;
    std::optional<QList<qsizetype>> m_replacedRows;
    bool m_fullIsNew = false;

    QString m_anchorMsgID;
    bool m_anchorSet = false;
    double m_offset = 0;
    bool m_isScrolling = false;

    std::optional<QString> m_pagingKey;
    bool m_olderPending = false;
    bool m_newerPending = false;

    std::optional<ChatMessage> m_pendingTarget;
    QString m_pendingSeq;
    bool m_canLoadOlderForJump = true;
    bool m_jumpRunning = false;
    LoadingPlace m_loadingPlace = LoadingPlace::none;
};
