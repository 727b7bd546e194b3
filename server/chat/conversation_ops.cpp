/*
 * Serves a user's conversation list: paging, look-up, deletion, pins, drafts and the read mark
 * with its unread count. Handlers act on the calling user's own entries, taking the user from the
 * call and not from an argument. Changes follow one path: bring the conversation ID to its
 * canonical form, parse it, check the right where one is needed, write the row to the store, then
 * notify. Clearing unread also moves the read mark, which is kept apart from the row, and tells a
 * one-to-one peer with a receipt.
 */
#include "chat/conversation_ops.h"

#include "chat/chat_context.h"
#include "chat/chat_texts.h"
#include "protocol/chat_protocol.h"

#include <QByteArray>

#include <algorithm>

namespace lumora::server {

namespace {

constexpr int kMaxConversationPage = 1000;
constexpr qsizetype kMaxDraftBytes = 12 * 1024;

}  // namespace

ConversationOps::ConversationOps(ChatContext& context) : m_ctx(context) {}

void ConversationOps::registerOps(OpTable& table) {
    using namespace ChatProtocol;
    table.insert(Op::kGetConversationList, [this](const OpCall& call) {
        const int count = call.arg<int>("count");
        return OpReply::from(getConversationList(call.userID, count, call.arg<QString>("nextSeq")));
    });
    table.insert(Op::kGetConversation, [this](const OpCall& call) {
        return OpReply::from(getConversation(call.userID, call.arg<QString>("conversationID")));
    });
    table.insert(Op::kGetConversationsByIds, [this](const OpCall& call) {
        return OpReply::ok(encodeJson(
            getConversationsByIds(call.userID, call.arg<QList<QString>>("conversationIDs"))));
    });
    table.insert(Op::kDeleteConversation, [this](const OpCall& call) {
        return OpReply::from(deleteConversation(call.userID, call.arg<QString>("conversationID")));
    });
    table.insert(Op::kPinConversation, [this](const OpCall& call) {
        const auto id = call.arg<QString>("conversationID");
        return OpReply::from(pinConversation(call.userID, id, call.arg<bool>("isPinned")));
    });
    table.insert(Op::kSetDraft, [this](const OpCall& call) {
        const auto id = call.arg<QString>("conversationID");
        return OpReply::from(setDraft(call.userID, id, call.arg<QString>("draft")));
    });
    table.insert(Op::kGetTotalUnreadCount, [this](const OpCall& call) {
        return OpReply::ok(ordered_json(m_ctx.store().totalUnread(call.userID)));
    });
    table.insert(Op::kClearUnreadCount, [this](const OpCall& call) {
        const auto id = call.arg<QString>("conversationID");
        return OpReply::from(
            clearUnreadCount(call.userID, id, call.arg<std::optional<qint64>>("upToSeq")));
    });
}

// Writes the order key, a dot and the ID in URL-safe base64, so key 42 and ID "ab" give "42.YWI".
// That alphabet has no dot, so the first dot always separates the two parts whatever the ID
// contains.
QString ConversationOps::cursorAfter(qint64 orderKey, const QString& conversationID) {
    return QString::number(orderKey) + QLatin1Char('.') +
           QString::fromLatin1(conversationID.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                QByteArray::OmitTrailingEquals));
}

// An empty result has two meanings that only ok tells apart: true means start from the beginning
// (empty cursor or "0"), false means the cursor is malformed. Callers must look at ok first.
std::optional<std::pair<qint64, QString>> ConversationOps::parseCursor(const QString& cursor,
                                                                       bool* ok) {
    *ok = true;
    if (cursor.isEmpty() || cursor == u"0") return std::nullopt;
    const qsizetype dot = cursor.indexOf(QLatin1Char('.'));
    bool numberOk = false;
    const qint64 key = cursor.left(dot).toLongLong(&numberOk);
    // Without the abort flag, Qt skips characters outside the alphabet, and a damaged cursor could
    // decode to a different ID instead of being refused.
    const auto decoded = QByteArray::fromBase64Encoding(
        cursor.mid(dot + 1).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Covers a missing dot (-1) and a missing number (0) together; the two conversions above cope
    // with either, so testing afterwards is enough.
    if (dot <= 0 || !numberOk || !decoded || (*decoded).isEmpty()) {
        *ok = false;
        return std::nullopt;
    }
    return std::make_pair(key, QString::fromUtf8(*decoded));
}

ChatValueResult<ConversationPage> ConversationOps::getConversationList(const QString& userID,
                                                                       int count,
                                                                       const QString& nextSeq) {
    if (count <= 0) return ChatValueResult<ConversationPage>::failure(ChatCode::kInvalidArgument);
    bool ok = false;
    const auto after = parseCursor(nextSeq, &ok);
    if (!ok) return ChatValueResult<ConversationPage>::failure(ChatCode::kInvalidArgument);
    // The cap must come before the isFinished test below: a request for 5000 is served 1000 rows,
    // and measured against 5000 that full page would look like the last one.
    count = std::min(count, kMaxConversationPage);
    const QList<ConversationRow> rows = m_ctx.store().conversationPage(userID, after, count);
    ConversationPage page;
    for (const ConversationRow& row : rows) {
        if (auto view = m_ctx.conversationView(userID, row.conversationID))
            page.conversationList.append(std::move(*view));
    }
    // Counts rows, not views, because a row without a view is left out of the page and would
    // otherwise end the list early. Exactly 20 rows for a count of 20 is not finished; the next
    // call then returns an empty page that is.
    page.isFinished = rows.size() < count;
    // The cursor comes from the last row read, even if that row gave no view, so paging moves past
    // it. An empty page returns "0", which parseCursor takes as the beginning, so clients must
    // stop on isFinished and not on nextSeq.
    page.nextSeq = rows.isEmpty() ? QStringLiteral("0")
                                  : cursorAfter(rows.last().orderKey, rows.last().conversationID);
    return ChatValueResult<ConversationPage>::success(page);
}

ChatValueResult<ChatConversation> ConversationOps::getConversation(const QString& userID,
                                                                   const QString& anyCaseID) {
    const QString conversationID = ChatContext::canonicalConversationID(anyCaseID);
    if (conversationID.isEmpty())
        return ChatValueResult<ChatConversation>::failure(ChatCode::kInvalidArgument);
    ChatValueResult<ChatConversation> result;
    // A missing conversation is not a failure: the data is simply left empty, while an ID that
    // cannot be made canonical is refused above.
    result.data = m_ctx.conversationView(userID, conversationID);
    return result;
}

QList<ChatConversation> ConversationOps::getConversationsByIds(
    const QString& userID, const QList<QString>& conversationIDs) {
    QList<ChatConversation> list;
    for (const QString& id : conversationIDs) {
        if (auto view = m_ctx.conversationView(userID, id)) list.append(std::move(*view));
    }
    return list;
}

ChatResult ConversationOps::deleteConversation(const QString& userID, const QString& anyCaseID) {
    const QString conversationID = ChatContext::canonicalConversationID(anyCaseID);
    if (conversationID.isEmpty()) return makeResult(ChatCode::kInvalidArgument);
    // Deleting what is not there succeeds silently, so a repeated request sends no second event.
    if (!m_ctx.store().removeConversation(userID, conversationID)) return {};
    m_ctx.notifyConversationDeleted(userID, conversationID);
    m_ctx.notifyTotalUnread(userID);
    return {};
}

// Decides whether the user may have an entry for this target. pinConversation and setDraft ask it
// before ensureConversation, so that a refusal leaves no new entry behind.
ChatResult ConversationOps::mayKeepConversation(const QString& userID,
                                                const ConversationRef& ref) const {
    if (ref.type == ConversationType::kC2C) {
        // Nobody has a one-to-one conversation with themselves, as nobody sends to themselves.
        if (ref.target == userID) return makeResult(ChatCode::kInvalidArgument);
        if (!m_ctx.store().userExists(ref.target))
            return makeResult(ChatCode::kNotFound, ChatText::kUserUnknown);
        return {};
    }
    return m_ctx.gateGroupOrTopic(ref.target, userID).result;
}

ChatResult ConversationOps::pinConversation(const QString& userID, const QString& anyCaseID,
                                            bool isPinned) {
    const QString conversationID = ChatContext::canonicalConversationID(anyCaseID);
    const auto ref = ChatContext::parseConversationID(conversationID);
    if (!ref) return makeResult(ChatCode::kInvalidArgument);
    // Taking a pin off one's own entry needs no right and makes no entry; putting one on does.
    if (!isPinned && !m_ctx.store().conversation(userID, conversationID)) return {};
    if (isPinned) {
        if (ChatResult refused = mayKeepConversation(userID, *ref); !refused.ok()) return refused;
    }
    bool created = false;
    ConversationRow row = m_ctx.ensureConversation(userID, conversationID, &created);
    // Repeating the current pin state writes and sends nothing. A freshly created entry goes on
    // regardless, since the client has yet to hear of it.
    if (!created && row.pinned == isPinned) return {};
    row.pinned = isPinned;
    m_ctx.store().putConversation(row);
    m_ctx.notifyConversation(userID, conversationID, created);
    return {};
}

ChatResult ConversationOps::setDraft(const QString& userID, const QString& anyCaseID,
                                     const QString& draft) {
    const QString conversationID = ChatContext::canonicalConversationID(anyCaseID);
    const auto ref = ChatContext::parseConversationID(conversationID);
    if (!ref) return makeResult(ChatCode::kInvalidArgument);
    // Measured in UTF-8 bytes: 12288 in all, or 4096 characters of three bytes each.
    if (draft.toUtf8().size() > kMaxDraftBytes) return makeResult(ChatCode::kTooLarge);
    // A chat closing with an empty box clears its draft; where there is no conversation (it was
    // deleted, say after leaving its group) there is nothing to clear and none is made. Clearing
    // one's own entry needs no right (the group may be gone); a draft with text does.
    if (draft.isEmpty() && !m_ctx.store().conversation(userID, conversationID)) return {};
    if (!draft.isEmpty()) {
        if (ChatResult refused = mayKeepConversation(userID, *ref); !refused.ok()) return refused;
    }
    bool created = false;
    ConversationRow row = m_ctx.ensureConversation(userID, conversationID, &created);
    // Text and time are set and reset together, so a row without a draft carries no draft time.
    if (draft.isEmpty()) {
        row.draftText.reset();
        row.draftTime.reset();
    } else {
        row.draftText = draft;
        row.draftTime = m_ctx.now();
    }
    m_ctx.store().putConversation(row);
    m_ctx.notifyConversation(userID, conversationID, created);
    return {};
}

// Moves the read mark, recounts unread, drops the mentions that were read, then sends the receipt
// and the events. The mark moves even when the user has no row for the conversation; only the
// row's update and its events are then left out.
ChatResult ConversationOps::clearUnreadCount(const QString& userID, const QString& anyCaseID,
                                             std::optional<qint64> upToSeq) {
    const QString conversationID = ChatContext::canonicalConversationID(anyCaseID);
    const auto ref = ChatContext::parseConversationID(conversationID);
    if (!ref) return makeResult(ChatCode::kInvalidArgument);
    if (upToSeq && *upToSeq < 0) return makeResult(ChatCode::kInvalidArgument);
    if (ref->type == ConversationType::kGroup) {
        const GroupGate gate = m_ctx.gateGroupOrTopic(ref->target, userID);
        if (!gate.ok()) return gate.result;
    }
    const QString convKey = m_ctx.convKeyFor(userID, *ref);
    const qint64 newest = m_ctx.store().maxSeq(convKey);
    // The mark names what the user was shown; what came after it stays unread.
    const qint64 bound = std::min(upToSeq.value_or(newest), newest);
    // The read mark only moves forward; a late request with a lower bound leaves it in place and
    // sends no receipt.
    const bool advanced = bound > m_ctx.store().readSeq(userID, convKey);
    if (advanced) m_ctx.store().setReadSeq(userID, convKey, bound);

    auto row = m_ctx.store().conversation(userID, conversationID);
    bool unreadChanged = false;
    bool atChanged = false;
    if (row) {
        // Reading up to the newest message needs no scan. Otherwise the messages after the bound
        // are counted, with the row's present count as the ceiling.
        const int unread = bound >= newest ? 0 : unreadAfter(userID, convKey, bound, row->unread);
        unreadChanged = row->unread != unread;
        // The mentions must be fetched before clearAtInfos removes them, or there would be nothing
        // left to show that the list changed.
        const QList<GroupAtInfo> atInfos = m_ctx.store().atInfos(userID, conversationID);
        atChanged = std::any_of(atInfos.begin(), atInfos.end(), [bound](const GroupAtInfo& info) {
            return info.seq.toLongLong() <= bound;
        });
        row->unread = unread;
        m_ctx.store().putConversation(*row);
        m_ctx.store().clearAtInfos(userID, conversationID, bound);
    }
    if (ref->type == ConversationType::kC2C && advanced) {
        MessageReceipt receipt;
        receipt.userID = userID;
        receipt.timestamp = m_ctx.now();
        // When a later message stays unread, the receipt names the peer's newest message read:
        // a receipt without one covers the peer's messages up to its time, in seconds, which
        // would take in a later message of the same second.
        if (bound < newest) {
            // The first choice is the peer's own newest message within the bound, named by ID.
            // Failing that, the newest message from anyone supplies only the time, which keeps the
            // receipt from reaching beyond what was read.
            if (const auto named = newestFrom(convKey, userID, ref->target, bound)) {
                receipt.msgID = named->message.msgID;
                receipt.timestamp = named->message.timestamp.value_or(0);
            } else if (const auto read = newestFrom(convKey, userID, {}, bound)) {
                receipt.timestamp = read->message.timestamp.value_or(0);
            }
        }
        receipt.isPeerRead = true;
        ordered_json data = ordered_json::object();
        data["receipts"] = encodeJson(QList<MessageReceipt>{receipt});
        m_ctx.push(ref->target, ChatProtocol::Event::kC2CReadReceipts, data);
    }
    // A move of the read mark alone is enough to refresh the conversation, even if the unread
    // count and mentions stay as they were; the total is sent only when the count changed.
    if (row && (unreadChanged || atChanged || advanced))
        m_ctx.notifyConversation(userID, conversationID, false);
    if (unreadChanged) m_ctx.notifyTotalUnread(userID);
    return {};
}

// An empty sender matches any message. The first match is returned as the newest, which relies on
// history giving this backward page newest first. Nothing found within those 200 messages yields
// no value.
std::optional<StoredMessage> ConversationOps::newestFrom(const QString& convKey,
                                                         const QString& viewer,
                                                         const QString& sender,
                                                         qint64 bound) const {
    // One page back from the bound: a receipt is about the peer's recent messages.
    constexpr int kLooked = 200;
    const QList<StoredMessage> page =
        m_ctx.store().history(convKey, viewer, bound, true, true, kLooked);
    for (const StoredMessage& stored : page) {
        if (sender.isEmpty() || stored.message.sender == sender) return stored;
    }
    return std::nullopt;
}

// Pages forward from the bound and counts until the ceiling is reached or the messages run out.
// With counted 3 and five countable messages after the bound, the result is 3; with counted 0,
// nothing is read.
int ConversationOps::unreadAfter(const QString& userID, const QString& convKey, qint64 bound,
                                 int counted) const {
    // What counts as unread (see ChatContext::deliver), among the messages the user may see after
    // the bound; never more than the conversation counts already.
    constexpr int kPage = 200;
    int unread = 0;
    qint64 after = bound;
    while (unread < counted) {
        const QList<StoredMessage> page =
            m_ctx.store().history(convKey, userID, after, false, false, kPage);
        for (const StoredMessage& stored : page) {
            const ChatMessage& m = stored.message;
            const bool tips = m.elemType == toInt(ElemType::kGroupTips);
            // Group tips, the user's own messages and those flagged as excluded do not count. This
            // has to agree with the counting on delivery, or the number would jump after a partial
            // read.
            if (!tips && m.sender != userID && !m.isExcludedFromUnreadCount) ++unread;
        }
        // A short page is the last one. After a full page the scan resumes behind its last
        // sequence number, so no message is counted twice.
        if (page.size() < kPage) break;
        after = page.last().seqNo;
    }
    // The page that reaches the ceiling is still counted to its end, so the sum can overshoot and
    // is cut back here.
    return std::min(unread, counted);
}

}  // namespace lumora::server
