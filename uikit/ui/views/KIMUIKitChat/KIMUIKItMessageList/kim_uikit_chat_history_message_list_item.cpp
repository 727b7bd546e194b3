/*
 * Turns one chat message into a row of the history list and draws it, with static functions that
 * keep no state between calls. The decision functions pick the kind of row, its side, the name,
 * the notice text, the send mark and the renderer. layout() runs them, measures the result and
 * stores it in a Geometry, which paint() later draws without measuring again. The message content
 * is left to a renderer, which gets a context built by contextFor() both times. A Geometry
 * therefore has to be painted with the message and environment it was laid out with, and laid out
 * again when these change.
 */
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list_item.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "clock.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_replied_data.h"
#include "ui/utils/message_tips.h"
#include "ui/utils/message_utils.h"
#include "ui/utils/time_ago.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

using Item = KIMUIKitHistoryMessageListItem;

QColor weakTextHistoryListItem(const KUITheme& theme) {
    return theme.weakTextColor.value_or(QColor(0x99, 0x99, 0x99));
}

// The fallback is a parameter because the read mark uses a different blue from the links and the
// check box when the theme sets no primary colour.
QColor primary(const KUITheme& theme, QColor fallback = QColor(0x14, 0x7A, 0xFF)) {
    return theme.primaryColor.value_or(fallback);
}

// layout() measures and paint() draws the small text through this function with the same
// arguments; a different size in either place would make text overflow or miss its rectangle.
QFont pixelFont(const QFont& base, int px, double scale) {
    QFont font = base;
    font.setPixelSize(KUITextScale::pixels(px, scale));
    return font;
}

// The shifted seed makes the result depend on the order of the calls, so the same text in nickName
// or in nameCard gives different hashes. The added constant lets a value of 0 change a seed of 0
// too.
void hashCombine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// ---- decisions ----------------------------------------------------------------------------------

bool Item::isRecalled(const ChatMessage& message, const KIMUIKitChatConfig& config) {
    // The stored status and the effective status are both checked, and either one is enough to
    // count as recalled.
    if (message.status == KUIChatGlobalModel::kRevokedStatus ||
        KUIChatGlobalModel::effectiveStatus(message) == KUIChatGlobalModel::kRevokedStatus)
        return true;
    // Marks in the cloud custom data count only when the configuration turns on recall by
    // modification; otherwise such a message stays an ordinary bubble.
    if (!config.adminRecallByModify) return false;
    return CloudCustomData::revokeMarks(message.cloudCustomData).isRevoke;
}

bool Item::isReplyMessage(const ChatMessage& message) {
    if (message.cloudCustomData.isEmpty()) return false;
    return MessageRepliedData::fromCloudCustomData(message.cloudCustomData).has_value();
}

// The order matters: dividers and group tips are matched by element type before the recall test,
// so they keep their own row whatever their status or custom data says.
Item::Kind Item::kindOf(const ChatMessage& message, const KIMUIKitChatConfig& config) {
    if (message.elemType == static_cast<int>(ElemType::kTimeDivider)) return Kind::timeDivider;
    if (message.elemType == static_cast<int>(ElemType::kUnreadDivider)) return Kind::unreadDivider;
    if (message.elemType == static_cast<int>(ElemType::kGroupTips)) return Kind::groupTips;
    if (isRecalled(message, config)) return Kind::recall;
    return Kind::bubble;
}

// The application's direction wins, but the builder may return nothing for a message, and then the
// message's own flag decides. A message without the flag counts as sent by the user, the same
// default contentHash() uses.
bool Item::isSelfFor(const ChatMessage& message, const MessageItemBuilder* builder) {
    if (builder && builder->renderingDirectionBuilder) {
        if (auto direction = builder->renderingDirectionBuilder(message)) return direction->isSelf;
    }
    return message.isSelf.value_or(true);
}

QString Item::avatarUrlFor(const ChatMessage& message, const MessageItemBuilder* builder) {
    if (builder && builder->renderingDirectionBuilder) {
        // Once a direction is given, its user info is final: a missing face URL there yields an
        // empty string and does not fall back to the message's own URL.
        if (auto direction = builder->renderingDirectionBuilder(message))
            return direction->userInfo.faceUrl.value_or(QString());
    }
    return message.faceUrl.value_or(QString());
}

QString Item::shownName(const ChatMessage& message, bool isSelf,
                        const KUISelfInfoViewModel* selfInfo) {
    // Own rows take the name from the current profile, not from the message, so old messages
    // follow a changed nickname. An empty nickname falls through to the user ID, and an empty ID
    // to the name held by the message.
    if (isSelf && selfInfo && selfInfo->selfInfo()) {
        const UserInfo& info = *selfInfo->selfInfo();
        if (info.nickName && !info.nickName->isEmpty()) return *info.nickName;
        if (!info.userID.isEmpty()) return info.userID;
    }
    return MessageUtils::getDisplayName(message);
}

QString Item::recallNotice(const ChatMessage& message, bool isSelf,
                           const KIMUIKitChatConfig& config, qint64 nowMs, bool* reEdit) {
    // Rounding up makes a started second count in full. With a timestamp of 1000, nowMs 1119000
    // gives 1119 and an age of 119, so the link is offered; nowMs 1119001 gives 1120 and an age of
    // 120, which is past the limit.
    const qint64 nowSecs = (nowMs + 999) / 1000;  // rounded up
    // The age runs from the message's timestamp, not from the moment of the recall. A message
    // without a timestamp gets no offer, and neither does one that isn't text.
    const bool canReEdit = isSelf && message.elemType == static_cast<int>(ElemType::kText) &&
                           message.timestamp && nowSecs - *message.timestamp < kReEditSeconds;
    if (reEdit) *reEdit = canReEdit;
    // Ends in a comma because the caller puts the re-edit link directly behind it.
    if (canReEdit) return QStringLiteral("您撤回了一条消息，");
    return recalledByNotice(message, isSelf, config);
}

QString Item::recalledByNotice(const ChatMessage& message, bool isSelf,
                               const KIMUIKitChatConfig& config) {
    // The admin mark is tested before the side, so the user's own message removed by an
    // administrator names the administrator and not the user.
    const bool byAdmin = config.adminRecallByModify &&
                         CloudCustomData::revokeMarks(message.cloudCustomData).revokeByAdmin;
    QString name;
    if (byAdmin) {
        name = QStringLiteral("管理员");
    } else if (isSelf) {
        name = QStringLiteral("您");
    } else if (message.nickName && !message.nickName->isEmpty()) {
        name = *message.nickName;
    } else if (!message.sender.isEmpty()) {
        name = message.sender;
    } else {
        name = message.userID.value_or(QString());
    }
    return name + QStringLiteral("撤回了一条消息");
}

// A failed send is marked in groups and for votes as well; the read state shows only for delivered
// messages in one-to-one chats that aren't votes. A missing status equals neither value and gives
// no mark.
Item::Mark Item::markOf(const ChatMessage& message, bool isGroupChat) {
    const std::optional<int> status = message.status;
    if (status == static_cast<int>(MessageStatus::kSendFail)) return Mark::failed;
    if (status == static_cast<int>(MessageStatus::kSendSuccess) && !isGroupChat &&
        !KUIChatSeparateViewModel::isVoteMessage(message))
        return message.isPeerRead.value_or(false) ? Mark::read : Mark::sentUnread;
    return Mark::none;
}

KIMUIKitMessageElementRenderer* Item::rendererOf(const ChatMessage& message,
                                                 const MessageItemBuilder* builder) {
    // The reply form applies to text alone: another element type that carries a reply reference
    // keeps its usual renderer.
    const bool isReply =
        message.elemType == static_cast<int>(ElemType::kText) && isReplyMessage(message);
    if (builder) {
        if (KIMUIKitMessageElementRenderer* own = builder->rendererOverrideFor(message, isReply))
            return own;
    }
    return KIMUIKitMessageElementRegistry::instance().rendererFor(message, isReply);
}

// Fields that may be missing are hashed with a default, so a missing isPeerRead hashes like false
// and a missing isSelf like true, matching how markOf() and isSelfFor() read them. A new field
// that alters the row has to be mixed in here too, or a layout cached by this value would stay
// stale.
size_t Item::contentHash(const ChatMessage& message) {
    size_t seed = qHash(message.msgID);
    hashCombine(seed, static_cast<size_t>(message.random));
    hashCombine(seed, static_cast<size_t>(message.status.value_or(-1)));
    hashCombine(seed, static_cast<size_t>(message.uiStatus.value_or(-1)));
    hashCombine(seed, static_cast<size_t>(message.isPeerRead.value_or(false)) + 7);
    hashCombine(seed, static_cast<size_t>(message.isSelf.value_or(true)) + 11);
    hashCombine(seed, qHash(message.cloudCustomData));
    hashCombine(seed, qHash(message.localCustomData));
    hashCombine(seed, static_cast<size_t>(message.localCustomInt));
    hashCombine(seed, static_cast<size_t>(message.elemType));
    if (message.textElem) hashCombine(seed, qHash(message.textElem->text));
    hashCombine(seed, qHash(message.nickName.value_or(QString())));
    hashCombine(seed, qHash(message.nameCard.value_or(QString())));
    hashCombine(seed, qHash(message.friendRemark.value_or(QString())));
    hashCombine(seed, static_cast<size_t>(message.timestamp.value_or(0)));
    return seed;
}

// ---- layout -------------------------------------------------------------------------------------

KIMUIKitMessageElementContext Item::contextFor(
    const ChatMessage& message, const KIMUIKitRowEnvironment& env, bool isSelf,
    const std::shared_ptr<const KIMUIKitRowRequests>& requests) {
    // The context borrows: it points at the message and at the theme and configuration inside env,
    // so it must not outlive either of them. layout() and paint() build a fresh one for each call.
    KIMUIKitMessageElementContext context;
    context.message = &message;
    context.isSelf = isSelf;
    context.isGroupChat = env.isGroupChat;
    context.isDesktop = env.isDesktop;
    // The empty-ID test below is needed because jumpID is empty when there is no model; without it
    // a message that has no ID yet would match and be shown as the jump target.
    const QString jumpID = env.model ? env.model->jumpMsgID() : QString();
    context.isShowJump = !message.msgID.isEmpty() && jumpID == message.msgID;
    context.showReactions = env.showReactions;
    context.isMultiSelect = env.isMultiSelect;
    context.theme = &env.theme;
    context.textFont = env.font;
    context.textScale = env.textScale;
    context.chatConfig = &env.chatConfig;
    context.messageItemBuilder = env.messageItemBuilder;
    context.model = env.model;
    context.globalModel = env.globalModel;
    context.jumpToMessage = env.jumpToMessage;
    context.jumpToMessageStart = env.jumpToMessageStart;
    context.viewport = env.viewport;
    if (requests) {
        // The callbacks hold the shared pointer by value, so content that finishes loading after
        // this context is gone can still name its row. The flag tells a plain repaint (false) from
        // a change that needs a new layout (true).
        context.requestRepaint = [requests]() { requests->rowChanged(requests->rowKey, false); };
        context.requestRelayout = [requests]() { requests->rowChanged(requests->rowKey, true); };
    }
    return context;
}

Item::Geometry Item::layout(const ChatMessage& message, const KIMUIKitRowEnvironment& env,
                            int width, const QString& rowKey) {
    // Requests are made only when there is both a callback and a row key, which is why
    // contextFor() can call rowChanged without testing it.
    Geometry g;
    if (env.rowChanged && !rowKey.isEmpty())
        g.requests = std::make_shared<const KIMUIKitRowRequests>(
            KIMUIKitRowRequests{env.rowChanged, rowKey});
    g.kind = kindOf(message, env.chatConfig);
    const QFont small = pixelFont(env.font, 12, env.textScale);
    const QFontMetrics smallMetrics(small);
    switch (g.kind) {
        case Kind::timeDivider: {
            g.text = TimeAgo::getTimeForMessage(message.timestamp.value_or(0));
            const int h = smallMetrics.height();
            // The rectangle spans the full width and paint() centres the text in it; the unread
            // divider below needs a tight one, since its lines start from the text's edges.
            g.textRect = QRect(0, 20, width, h);
            g.height = 20 + h + 20;
            return g;
        }
        case Kind::unreadDivider: {
            g.text = QStringLiteral("以下为未读消息");
            const int h = smallMetrics.height();
            const int tw = smallMetrics.horizontalAdvance(g.text);
            g.textRect = QRect((width - tw) / 2, 20, tw, h);
            g.height = 20 + h + 20;
            return g;
        }
        case Kind::groupTips: {
            KIMUIKitMessageElementContext context = contextFor(message, env, false, g.requests);
            g.renderer =
                KIMUIKitMessageElementRegistry::instance().rendererForType(message.elemType);
            // The floor of 40 keeps the width given to the renderer positive when the list is
            // narrower than the margins, as it may be while it is being resized.
            g.content =
                g.renderer->layout(context, std::max(40, width - 2 * MessageTips::kMarginX));
            g.bubble = QRect((width - g.content.size.width()) / 2, 0, g.content.size.width(),
                             g.content.size.height());
            g.height = g.content.size.height() + 20;
            return g;
        }
        case Kind::recall: {
            const bool isSelf = isSelfFor(message, env.messageItemBuilder);
            bool reEdit = false;
            // The clock is read here, so the wording and the link are settled at layout time;
            // paint() shows what the Geometry holds.
            g.text =
                recallNotice(message, isSelf, env.chatConfig, Clock::instance().nowMs(), &reEdit);
            if (reEdit) g.linkText = kReEditLink;
            const int tw = smallMetrics.horizontalAdvance(g.text);
            const int lw = reEdit ? smallMetrics.horizontalAdvance(g.linkText) : 0;
            // The pill is sized for notice and link together, so the pair stays centred as one
            // piece. Without a link lw is 0.
            const int bw = tw + lw + 2 * MessageTips::kPaddingX;
            const int bh = smallMetrics.height() + 2 * MessageTips::kPaddingY;
            g.bubble = QRect((width - bw) / 2, MessageTips::kMarginY, bw, bh);
            g.textRect = QRect(g.bubble.left() + MessageTips::kPaddingX,
                               g.bubble.top() + MessageTips::kPaddingY, tw, smallMetrics.height());
            // QRect::right() is left + width - 1, so the added 1 puts the link exactly after the
            // notice's last pixel. The same correction appears wherever right() or bottom() is
            // used below.
            if (reEdit)
                g.linkRect =
                    QRect(g.textRect.right() + 1, g.textRect.top(), lw, g.textRect.height());
            g.height = bh + 2 * MessageTips::kMarginY;
            return g;
        }
        case Kind::bubble:
            break;
    }

    const bool isSelf = isSelfFor(message, env.messageItemBuilder);
    // Kept in the Geometry so that paint() builds its context for the same side the row was laid
    // out for.
    g.isSelf = isSelf;
    KIMUIKitMessageElementContext context = contextFor(message, env, isSelf, g.requests);
    g.renderer = rendererOf(message, env.messageItemBuilder);
    if (!g.renderer->isBubbleRow(context)) {
        // Notices drawn by the content itself: centred across the row.
        g.wholeRow = true;
        g.content = g.renderer->layout(context, std::max(40, width - 2 * MessageTips::kMarginX));
        g.bubble = QRect((width - g.content.size.width()) / 2, 0, g.content.size.width(),
                         g.content.size.height());
        g.height = g.content.size.height() + kBottomPadding;
        return g;
    }
    // The side padding is applied only on the avatar's side. At width 600 an own row runs from 0
    // to 592, another person's from 8 to 600.
    int left = isSelf ? 0 : kSidePadding;
    int right = isSelf ? width - kSidePadding : width;
    if (env.isMultiSelect) {
        const int marginLeft = isSelf ? 16 : 0;
        g.checkBox = QRect(marginLeft, 10, kCheckBoxSize, kCheckBoxSize);
        // Makes room for the box and a 12 px gap. On another person's row the box ends at 20, so
        // the avatar moves from 8 to 32; on an own row it ends at 36 and only the free space
        // shrinks, from 48 on, while the avatar stays at the right.
        left = std::max(left, g.checkBox.right() + 1 + 12);
    }
    const int top = 0;
    // The avatar sits 2 px lower in just those rows that show a name, so this condition has to
    // stay the opposite of showName below.
    const int avatarTop = (!isSelf && !env.isGroupChat) ? top : top + 2;
    if (isSelf) {
        g.avatar = QRect(right - kAvatarSize, avatarTop, kAvatarSize, kAvatarSize);
    } else {
        g.avatar = QRect(left, avatarTop, kAvatarSize, kAvatarSize);
    }
    // The bubble column beside the avatar.
    const int columnLeft = isSelf ? left : g.avatar.right() + 1 + kAvatarGap;
    const int columnRight = isSelf ? g.avatar.left() - kAvatarGap : right;
    // At width 600 without multi-select both sides come to 539: an own column runs from 0 to 539
    // (592 - 40 - 13), another person's from 61 (8 + 40 + 13) to 600.
    const int available = std::max(60, columnRight - columnLeft);

    int y = top;
    const bool showName = isSelf || env.isGroupChat;
    if (showName) {
        const int maxNameWidth = static_cast<int>(env.screenWidth / 1.7);
        // Elided to the smaller of the column and a share of the screen: 1280 / 1.7 gives 752, so
        // in a narrow window the column decides. The width is measured after eliding, which lets
        // an own name end exactly at columnRight.
        g.nameText = smallMetrics.elidedText(shownName(message, isSelf, env.selfInfo),
                                             Qt::ElideRight, std::min(maxNameWidth, available));
        const int nw = smallMetrics.horizontalAdvance(g.nameText);
        const int nh = smallMetrics.height();
        g.name = isSelf ? QRect(columnRight - nw, y, nw, nh) : QRect(columnLeft, y, nw, nh);
        // The line is reserved even if the name turns out empty; paint() then draws nothing there.
        y += nh + 4;
    }
    const double ratio = isSelf ? 0.77 : 0.68;
    // The status width is taken off after the ratio, so the mark always has room beside the widest
    // bubble. With 539 available, an own bubble gets 415 - 24 = 391 and another person's 366 - 24
    // = 342.
    const int maxBubble = std::max(40, static_cast<int>(available * ratio) - kStatusWidth);
    g.content = g.renderer->layout(context, maxBubble);
    const QSize bubbleSize = g.content.size;
    if (isSelf) {
        g.bubble =
            QRect(columnRight - bubbleSize.width(), y, bubbleSize.width(), bubbleSize.height());
    } else {
        g.bubble = QRect(columnLeft, y, bubbleSize.width(), bubbleSize.height());
    }
    // Decided before the box is sized, since the failed mark is 18 px and the ticks are 16. Rows
    // of other people carry no mark, so their status box is set but not painted.
    g.mark = isSelf ? markOf(message, env.isGroupChat) : Mark::none;
    // The status column's mark: beside the bubble, at its bottom.
    const int markSize = g.mark == Mark::failed ? 18 : 16;
    if (isSelf) {
        // Leaves the mark's last pixel row 3 above the bubble's: with a bubble bottom of 59 and an
        // 18 px mark, the top is 39 and the bottom 56.
        g.status = QRect(g.bubble.left() - 6 - markSize, g.bubble.bottom() - 3 - markSize + 1,
                         markSize, markSize);
    } else {
        g.status =
            QRect(g.bubble.right() + 7, g.bubble.bottom() - 3 - markSize + 1, markSize, markSize);
    }
    y = g.bubble.bottom() + 1;
    // Strips stack in the registry's order, directly under the bubble and each other, aligned to
    // the same side. One with an empty size is dropped, so it takes no height and is not painted.
    for (KIMUIKitBelowBubbleRenderer* strip :
         KIMUIKitMessageElementRegistry::instance().belowBubbleRenderers()) {
        KIMUIKitElementLayout stripLayout = strip->layout(context, maxBubble);
        if (stripLayout.size.isEmpty()) continue;
        QRect rect =
            isSelf ? QRect(columnRight - stripLayout.size.width(), y, stripLayout.size.width(),
                           stripLayout.size.height())
                   : QRect(columnLeft, y, stripLayout.size.width(), stripLayout.size.height());
        g.below.append(Geometry::Strip{strip, stripLayout, rect});
        y = rect.bottom() + 1;
    }
    // A short bubble must not cut off the avatar: with a name shown the avatar ends at 42, which
    // makes 44 the least height; without one it is 42.
    g.height = std::max(y, g.avatar.bottom() + 1) + kBottomPadding;
    return g;
}

// ---- painting -----------------------------------------------------------------------------------

namespace {

// Saves and restores the painter, so the pen, brush and antialiasing set here don't leak into the
// rest of the row.
void paintCheckBox(QPainter* p, const QRectF& box, bool checked, const KUITheme& theme) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (checked) {
        p->setPen(Qt::NoPen);
        p->setBrush(primary(theme));
        p->drawEllipse(box);
        QPen pen(Qt::white, 2);
        pen.setCapStyle(Qt::RoundCap);
        p->setPen(pen);
        const QPointF c = box.center();
        const double s = box.width() / 4;
        // Three points around the centre, with y growing downwards. For a 20 px box s is 5: the
        // tick goes from (-5, 0) down to about (-1.7, 3.5) and up to (5, -3).
        p->drawPolyline(QList<QPointF>{c + QPointF(-s, 0), c + QPointF(-s / 3, s * 0.7),
                                       c + QPointF(s, -s * 0.6)});
    } else {
        p->setPen(QPen(QColor(0xCC, 0xCC, 0xCC), 1.5));
        p->setBrush(Qt::NoBrush);
        // Inset by 1 because a 1.5 px pen reaches 0.75 px beyond the outline; the ring then stays
        // inside the box.
        p->drawEllipse(box.adjusted(1, 1, -1, -1));
    }
    p->restore();
}

void paintMark(QPainter* p, const QRectF& box, Item::Mark mark, const KUITheme& theme) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (mark == Item::Mark::failed) {
        p->setPen(Qt::NoPen);
        p->setBrush(theme.cautionColor.value_or(QColor(0xFF, 0x58, 0x4C)));
        p->drawEllipse(box);
        p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        const double cx = box.center().x();
        p->drawLine(QPointF(cx, box.top() + box.height() * 0.25),
                    QPointF(cx, box.top() + box.height() * 0.58));
        // The round cap set above turns this single point into the dot of the exclamation mark.
        p->drawPoint(QPointF(cx, box.top() + box.height() * 0.75));
    } else if (mark != Item::Mark::none) {
        const QColor colour = mark == Item::Mark::read ? primary(theme, QColor(Qt::blue))
                                                       : weakTextHistoryListItem(theme);
        QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p->setPen(pen);
        const double w = box.width();
        // Draws one tick, shifted sideways by dx, in fractions of the box width so that it scales
        // with the mark.
        auto tick = [&](double dx) {
            p->drawPolyline(QList<QPointF>{box.topLeft() + QPointF(dx + w * 0.08, w * 0.52),
                                           box.topLeft() + QPointF(dx + w * 0.32, w * 0.76),
                                           box.topLeft() + QPointF(dx + w * 0.72, w * 0.28)});
        };
        if (mark == Item::Mark::read) {
            // The two shifts place the pair between 0 and 0.94 of the width, so both ticks fit in
            // the box that otherwise holds one.
            tick(-w * 0.08);
            tick(w * 0.22);
        } else {
            tick(0);
        }
    }
    p->restore();
}

}  // namespace

void Item::paint(QPainter* painter, const QPoint& origin, const ChatMessage& message,
                 const Geometry& g, const KIMUIKitRowEnvironment& env, bool isChecked,
                 bool isHighlighted,
                 const std::function<void(QPainter*, const QRect&, const QString&)>& paintAvatar) {
    const KUITheme& theme = env.theme;
    const QFont small = pixelFont(env.font, 12, env.textScale);
    painter->save();
    // All rectangles in the Geometry are relative to the row's top-left corner, so moving the
    // painter is enough to draw the row anywhere, and a scroll needs no new layout.
    painter->translate(origin);
    switch (g.kind) {
        case Kind::timeDivider:
            painter->setFont(small);
            painter->setPen(theme.chatTimeDividerTextColor.value_or(QColor(0x99, 0x99, 0x99)));
            painter->drawText(g.textRect, Qt::AlignCenter, g.text);
            break;
        case Kind::unreadDivider: {
            QFont font = small;
            font.setWeight(QFont::Normal);
            painter->setFont(font);
            // With a theme colour both lines share it at the text end; without one the left line
            // is paler than the right.
            const QColor lineLeftEnd = theme.primaryColor.value_or(QColor(0xC0, 0xE1, 0xFF));
            const QColor lineRightStart = theme.primaryColor.value_or(QColor(0x14, 0x7A, 0xFF));
            painter->setPen(primary(theme));
            painter->drawText(g.textRect, Qt::AlignCenter, g.text);
            const int cy = g.textRect.center().y();
            // Each line is 100 px long with a 20 px gap to the text. At width 600 with text 84
            // wide, the text starts at 258, the left line runs from 138 to 238 and the right one
            // from 362 to 462.
            const QRectF leftLine(g.textRect.left() - 20 - 100, cy, 100, 1);
            const QRectF rightLine(g.textRect.right() + 1 + 20, cy, 100, 1);
            QLinearGradient lg(leftLine.topLeft(), leftLine.topRight());
            lg.setColorAt(0, QColor(0xC0, 0xE1, 0xFF, 0));
            lg.setColorAt(1, lineLeftEnd);
            painter->fillRect(leftLine, lg);
            QLinearGradient rg(rightLine.topLeft(), rightLine.topRight());
            rg.setColorAt(0, lineRightStart);
            rg.setColorAt(
                1, QColor(lineRightStart.red(), lineRightStart.green(), lineRightStart.blue(), 0));
            painter->fillRect(rightLine, rg);
            break;
        }
        case Kind::groupTips: {
            // The side is passed as false, just as in layout(), so the renderer sees the same
            // context it measured with.
            KIMUIKitMessageElementContext context = contextFor(message, env, false, g.requests);
            if (g.renderer) g.renderer->paint(painter, g.bubble, g.content, context);
            break;
        }
        case Kind::recall: {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(MessageTips::fillFor(theme));
            painter->drawRoundedRect(g.bubble, MessageTips::kRadius, MessageTips::kRadius);
            painter->setFont(small);
            painter->setPen(weakTextHistoryListItem(theme));
            painter->drawText(g.textRect, Qt::AlignLeft | Qt::AlignVCenter, g.text);
            // An empty link text is how layout() says that re-editing isn't offered; linkRect is
            // then unset.
            if (!g.linkText.isEmpty()) {
                painter->setPen(primary(theme));
                painter->drawText(g.linkRect, Qt::AlignLeft | Qt::AlignVCenter, g.linkText);
            }
            break;
        }
        case Kind::bubble: {
            // Such a row has no avatar, name, check box or strips in its Geometry, so it has to
            // leave before they are drawn.
            if (g.wholeRow) {
                KIMUIKitMessageElementContext context =
                    contextFor(message, env, g.isSelf, g.requests);
                if (g.renderer) g.renderer->paint(painter, g.bubble, g.content, context);
                break;
            }
            // The box has a position only if layout() ran with multi-select on, so switching the
            // mode calls for a new layout and not just a repaint.
            if (env.isMultiSelect) paintCheckBox(painter, g.checkBox, isChecked, theme);
            if (paintAvatar)
                paintAvatar(painter, g.avatar, avatarUrlFor(message, env.messageItemBuilder));
            if (!g.nameText.isEmpty()) {
                painter->setFont(small);
                painter->setPen(weakTextHistoryListItem(theme));
                painter->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter, g.nameText);
            }
            KIMUIKitMessageElementContext context = contextFor(message, env, g.isSelf, g.requests);
            // The highlight is passed at paint time only, so turning it on or off needs no new
            // layout. The strips get the same context and can show it too.
            context.isHighlighted = isHighlighted;
            if (g.renderer) g.renderer->paint(painter, g.bubble, g.content, context);
            for (const Geometry::Strip& strip : g.below)
                strip.renderer->paint(painter, strip.rect, strip.layout, context);
            if (g.mark != Mark::none) paintMark(painter, g.status, g.mark, theme);
            break;
        }
    }
    painter->restore();
}
