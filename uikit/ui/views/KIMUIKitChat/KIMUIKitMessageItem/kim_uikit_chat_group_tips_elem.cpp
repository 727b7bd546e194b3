/*
 * Shows a group notice whose wording is fetched asynchronously, as one line in a centred bubble.
 * sizeFor and paint both call textFor, which returns the text known now and starts getText when
 * the notice or the member list has changed. The answer lands in m_entries under the message's key
 * and triggers a repaint, which reads it through textFor again. The request number in an entry
 * decides which answer counts.
 */
#include "kim_uikit_chat_group_tips_elem.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "ui/utils/message_tips.h"
#include "ui/utils/message_utils.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace {
QFont tipsFont() {
    return KIMUIKitElementStyle::font(12, 400);
}
}  // namespace

KIMUIKitGroupTipsElem::KIMUIKitGroupTipsElem(QObject* context) : m_context(context) {}

QString KIMUIKitGroupTipsElem::textFor(const ChatMessage& message,
                                       const QList<GroupMemberInfo>& members) {
    const QString key = messageKey(message);
    Entry& entry = (*m_entries)[key];
    const GroupTipsContent tips = message.groupTipsElem.value_or(GroupTipsContent{});
    if (!entry.requested || !(entry.tips == tips) || entry.members != members) {
        // The inputs are stored before the request starts; otherwise a repaint during it would
        // find them still different and ask again.
        entry.requested = true;
        entry.tips = tips;
        entry.members = members;
        getText(key, tips, members, message);
    }
    // Looked up afresh instead of through the reference, as getText may already have stored its
    // answer and a repaint may have changed the hash.
    return m_entries->value(key).shown;
}

QCoro::Task<> KIMUIKitGroupTipsElem::getText(QString key, GroupTipsContent tips,
                                             QList<GroupMemberInfo> members, ChatMessage message) {
    // The element may be destroyed during the wait. A failed lock then ends the coroutine before
    // it touches any member.
    const std::weak_ptr<QHash<QString, Entry>> weak = m_entries;
    // With requests 1 and 2 under way the entry holds 2, so the answer to 1 is dropped whenever it
    // arrives.
    const int request = ++(*m_entries)[key].requests;
    // GCC 12: named locals before co_await (see README, Contributing)
    const QString text = co_await MessageUtils::groupTipsMessageAbstract(tips, members);
    const auto entries = weak.lock();
    if (!entries || !entries->contains(key)) co_return;
    Entry& entry = (*entries)[key];
    // An unchanged text also stops here, which spares a repaint.
    if (entry.requests != request || entry.shown == text) co_return;
    entry.shown = text;
    repaint(message);
}

QString KIMUIKitGroupTipsElem::oneLine(const QString& text, const QFontMetrics& metrics,
                                       int width) {
    // A row narrower than its margins and padding makes the width negative; it counts as 0.
    width = std::max(0, width);
    // A changed notice brings its own line breaks; the bubble is one line high.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
    const qsizetype cut = text.indexOf(breaks);
    if (cut < 0) return metrics.elidedText(text, Qt::ElideRight, width);
    const QString ellipsis(QChar(0x2026));
    const QString first = text.left(cut);
    // "A" followed by a break and "B" becomes "A…" if that fits, so the dropped lines stay
    // noticeable.
    if (metrics.horizontalAdvance(first + ellipsis) <= width) return first + ellipsis;
    const QString elided = metrics.elidedText(first, Qt::ElideRight, width);
    // Elided text already ends in the ellipsis; a first line that fits only without room for
    // one is shortened until it has room.
    if (elided.endsWith(ellipsis)) return elided;
    QString head = first;
    while (!head.isEmpty() && metrics.horizontalAdvance(head + ellipsis) > width) head.chop(1);
    // When not even one character fits beside the ellipsis, nothing is drawn rather than a lone
    // ellipsis.
    return head.isEmpty() ? QString() : head + ellipsis;
}

QSize KIMUIKitGroupTipsElem::sizeFor(const ChatMessage& message, int maxWidth,
                                     const KIMUIKitElementContext& context) {
    const QList<GroupMemberInfo> members =
        context.model ? context.model->groupMemberList() : QList<GroupMemberInfo>{};
    // Called to start the request at layout time. The height depends on the font alone, so a later
    // answer does not change the row's size.
    textFor(message, members);
    const QFontMetrics fm(tipsFont());
    return QSize(maxWidth, fm.height() + 2 * MessageTips::kPaddingY + 2 * MessageTips::kMarginY);
}

void KIMUIKitGroupTipsElem::paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
                                  const KIMUIKitElementContext& context) {
    const QList<GroupMemberInfo> members =
        context.model ? context.model->groupMemberList() : QList<GroupMemberInfo>{};
    const QString text = textFor(message, members);
    const QFontMetrics fm(tipsFont());
    const int maxText = rect.width() - 2 * MessageTips::kMarginX - 2 * MessageTips::kPaddingX;
    const QString shown = oneLine(text, fm, maxText);
    // Measured from the shortened text, so the bubble hugs what is drawn; before the first answer
    // it is just its padding wide.
    const int bubbleWidth = fm.horizontalAdvance(shown) + 2 * MessageTips::kPaddingX;
    const int bubbleHeight = fm.height() + 2 * MessageTips::kPaddingY;
    const QRect bubble(rect.center().x() - bubbleWidth / 2, rect.top() + MessageTips::kMarginY,
                       bubbleWidth, bubbleHeight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(bubble), MessageTips::kRadius, MessageTips::kRadius);
    painter->fillPath(path, MessageTips::fillFor(context.theme));
    painter->setFont(tipsFont());
    painter->setPen(KIMUIKitElementStyle::weakText(context.theme));
    painter->drawText(bubble, Qt::AlignCenter, shown);
    painter->restore();
}
