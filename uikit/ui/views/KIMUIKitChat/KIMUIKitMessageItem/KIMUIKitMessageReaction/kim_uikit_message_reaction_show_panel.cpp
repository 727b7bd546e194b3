/*
 * Lays out the reaction pills of a message, then measures, paints and hit-tests them and runs
 * clicks on them. No geometry is kept: sizeFor, paint and hitTest each call layout again, so a
 * painted pill and its hit area agree only when both calls get the same message, width, members
 * and name cache. Members and cached names come from the chat's view model, and the names decide
 * how wide a pill gets. hitTest turns a position into a text such as "reaction:128077", which
 * onClick takes apart by its prefix.
 */
#include "kim_uikit_message_reaction_show_panel.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "kim_uikit_message_reaction_detail.h"
#include "kim_uikit_message_reaction_utils.h"
#include "message_reaction_emoji.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/extended_wrap/extended_render_wrap.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kNameColorMessageReactionShowPanel(0x61, 0x66, 0x69);
// fromRgba reads 0xAARRGGBB: alpha 0x19 is 25 of 255, about a tenth, so the background shows
// through the grey.
const QColor kPillColor = QColor::fromRgba(0x19727271);

// Shared by layout and paint, so names are drawn in the font they were measured with.
QFont textFontReactionShowPanel() {
    QFont f;
    f.setPixelSize(KUITextScale::pixels(KIMUIKitMessageReactionShowPanel::kTextPx));
    return f;
}

// Colour emoji are bitmaps the font decodes on every measurement: their widths are kept.
qreal emojiWidth(int codePoint) {
    static QHash<int, qreal> widths;
    const auto it = widths.constFind(codePoint);
    if (it != widths.constEnd()) return *it;
    const QFontMetricsF fm(EmojiItem::font(KIMUIKitMessageReactionShowPanel::kTextPx));
    // The floor of 14 px also covers a code outside the Unicode range: emojiText gives an empty
    // text, which measures 0, and the pill still gets an emoji area.
    const qreal width = std::max<qreal>(fm.horizontalAdvance(emojiText(codePoint)), 14);
    widths.insert(codePoint, width);
    return width;
}

QString selfID() {
    auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    return selfInfo ? selfInfo->selfUserID() : QString();
}

}  // namespace

QList<GroupMemberInfo> KIMUIKitMessageReactionShowPanel::members(
    const KUIChatSeparateViewModel* model) {
    if (model == nullptr) return {};
    if (model->conversationType() == ConvType::group) return model->groupMemberList();
    QList<GroupMemberInfo> list;
    GroupMemberInfo self;
    auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    // Without a signed-in user the ID stays empty and the entry is added all the same, so code
    // that matches IDs has to cope with an empty one.
    self.userID = selfInfo ? selfInfo->selfUserID() : QString();
    if (selfInfo && selfInfo->selfInfo()) {
        self.nickName = selfInfo->selfInfo()->nickName;
        self.faceUrl = selfInfo->selfInfo()->faceUrl;
    }
    list.append(self);
    if (model->currentChatUserInfo()) {
        list.append(*model->currentChatUserInfo());
    } else {
        GroupMemberInfo peer;
        // A record with nothing but the ID makes displayName show the peer under that ID.
        peer.userID = model->conversationID();
        list.append(peer);
    }
    return list;
}

QString KIMUIKitMessageReactionShowPanel::displayName(const QString& userID,
                                                      const QList<GroupMemberInfo>& members,
                                                      const QHash<QString, QString>& nameCache) {
    for (const GroupMemberInfo& member : members) {
        // The first record with this ID settles the name, even if that leaves the bare ID; the
        // name cache is read only when no record matches.
        if (member.userID != userID) continue;
        for (const auto& candidate : {member.friendRemark, member.nameCard, member.nickName})
            if (candidate && !candidate->isEmpty()) return *candidate;
        return member.userID;
    }
    const QString cached = nameCache.value(userID);
    return cached.isEmpty() ? userID : cached;
}

QList<KIMUIKitMessageReactionShowPanel::Pill> KIMUIKitMessageReactionShowPanel::layout(
    const ChatMessage& message, int maxWidth, const QList<GroupMemberInfo>& members,
    const QHash<QString, QString>& nameCache) {
    const CloudCustomData data = MessageReactionUtils::getCloudCustomData(message);
    const QList<int> emoji = MessageReactionUtils::emojiList(data);
    QList<Pill> pills;
    if (emoji.isEmpty()) return pills;
    const QFontMetricsF fm(textFontReactionShowPanel());
    // The names and the overflow text share four fifths of the width, which leaves room for emoji,
    // divider and padding: 240 of 300 px.
    const qreal namesLimit = maxWidth * 0.8;
    qreal x = 0;
    // Starting below the gap puts it into the rectangles themselves, so callers must not add it
    // again.
    qreal y = kTopGap;
    qreal lineHeight = 0;
    for (int code : emoji) {
        Pill pill;
        pill.codePoint = code;
        pill.userIDs = data.messageReaction.value(QString::number(code));
        const qreal glyphWidth = emojiWidth(code);
        qreal cx = kPillPaddingX;
        pill.emojiRect = QRectF(cx, 0, glyphWidth, kPillHeight);
        // A 6 px gap, the 1 px divider and another 6 px: with a 14 px emoji the names start at 10
        // + 14 + 13 = 37. paint places the divider by the same numbers, so change both together.
        cx += glyphWidth + 6 + 1 + 6;
        // Names on one line in the line-limited wrap, the overflow text as its last item: the
        // first name always shows, each later one when it leaves room for a gap and the
        // overflow text, and the overflow text only when a name was left out.
        const QString overflow = overflowText(pill.userIDs.size());
        QList<QSizeF> measured;
        for (const QString& id : pill.userIDs)
            measured.append(
                QSizeF(fm.horizontalAdvance(displayName(id, members, nameCache)), kPillHeight));
        // The order counts: names by their index in userIDs, then the overflow text, which is read
        // back below as the last rectangle.
        measured.append(QSizeF(fm.horizontalAdvance(overflow), kPillHeight));
        ExtendedRenderWrap::LimitOptions options;
        options.maxLines = 1;
        options.hasOverflow = true;
        options.spacing = kNameSpacing;
        // Hides the outer data until the end of the loop body: from here data[i] is the wrap's
        // state for item i, not the message's reactions.
        std::vector<LimitWrapParentData> data;
        const ExtendedRenderWrap::Layout names =
            ExtendedRenderWrap::limitLayout(measured, namesLimit, options, data);
        qreal used = 0;
        for (const LimitRunMetrics& run : names.runs) used = std::max(used, run.mainAxisExtent);
        const qreal namesHeight = std::max<qreal>(kPillHeight, names.size.height());
        for (int i = 0; i < pill.userIDs.size(); ++i) {
            // A collapsed name gets no entry and so is neither drawn nor hit. The ID is stored
            // with its rectangle, so readers need no index into userIDs.
            if (data[size_t(i)].collapsed) continue;
            pill.names.append({pill.userIDs.at(i), names.rects.at(i).translated(cx, 0)});
        }
        const QRectF overflowBox = names.rects.constLast();
        // A zero width means the overflow text was not placed; overflowText then stays empty,
        // which is what paint and hitTest check.
        if (overflowBox.width() > 0) {
            pill.overflowText = overflow;
            pill.overflowRect = overflowBox.translated(cx, 0);
        }
        const qreal pillWidth = cx + used + kPillPaddingX;
        // The test for x > 0 lets a pill that is wider than a whole line stay where it is instead
        // of leaving an empty line above it. At maxWidth 300 a first pill of 150 leaves x at 158;
        // another of 150 would reach 308, so it goes to the next line at y = 12 + 24 + 12 = 48.
        if (x > 0 && x + pillWidth > maxWidth) {
            x = 0;
            y += lineHeight + kRunSpacing;
            lineHeight = 0;
        }
        lineHeight = std::max(lineHeight, namesHeight);
        const QPointF offset(x, y);
        pill.rect = QRectF(offset, QSizeF(pillWidth, namesHeight));
        // The parts were placed relative to the pill's own corner; emoji, names and overflow text
        // must all move by the same offset as the pill.
        pill.emojiRect.translate(offset);
        for (auto& name : pill.names) name.second.translate(offset);
        pill.overflowRect.translate(offset);
        pills.append(pill);
        x += pillWidth + kSpacing;
    }
    return pills;
}

QSize KIMUIKitMessageReactionShowPanel::sizeFor(const ChatMessage& message, int maxWidth,
                                                const KIMUIKitElementContext& context) {
    const QList<Pill> pills =
        layout(message, maxWidth, members(context.model),
               context.model ? context.model->userShowNameMap() : QHash<QString, QString>{});
    // Without reactions the top gap goes too, so the message gains no height.
    if (pills.isEmpty()) return QSize(0, 0);
    qreal right = 0;
    qreal bottom = 0;
    for (const Pill& pill : pills) {
        right = std::max(right, pill.rect.right());
        bottom = std::max(bottom, pill.rect.bottom());
    }
    // Rounded up so that a fractional edge is not cut off; one line of 24 px pills gives a height
    // of 12 + 24 = 36.
    return QSize(static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)));
}

void KIMUIKitMessageReactionShowPanel::paint(QPainter* painter, const QPointF& origin,
                                             const ChatMessage& message, int maxWidth,
                                             const KIMUIKitElementContext& context) {
    const QList<GroupMemberInfo> list = members(context.model);
    // A snapshot for this whole pass: layout and drawText must see the same names, or a text would
    // not fit the rectangle measured for it. Names requested below therefore show in a later
    // paint.
    const QHash<QString, QString> cache =
        context.model ? context.model->userShowNameMap() : QHash<QString, QString>{};
    const QList<Pill> pills = layout(message, maxWidth, list, cache);
    if (pills.isEmpty()) return;
    // Names that match no member are looked up once (they land in the name cache).
    if (context.model) {
        QList<QString> unknown;
        for (const Pill& pill : pills)
            for (const QString& id : pill.userIDs) {
                // The own entry may carry an empty ID, which must not count as a match.
                const bool known = std::any_of(list.begin(), list.end(), [&](const auto& m) {
                    return !m.userID.isEmpty() && m.userID == id;
                });
                if (!known && !id.isEmpty() && !cache.contains(id)) unknown.append(id);
            }
        if (!unknown.isEmpty()) context.model->getUserShowName(unknown);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The pill rectangles are relative to the panel, so the origin is applied once here; restore
    // undoes it together with font, pen and render hint.
    painter->translate(origin);
    const QColor divider = KIMUIKitElementStyle::weakText(context.theme);
    for (const Pill& pill : pills) {
        QPainterPath capsule;
        // A radius of 12 is half the pill height of 24, which makes the ends round.
        capsule.addRoundedRect(pill.rect, 12, 12);
        painter->fillPath(capsule, kPillColor);
        EmojiItem::paint(painter, pill.emojiRect, pill.codePoint, kTextPx);
        const qreal lineX = pill.emojiRect.right() + 6;
        // Centred on the pill: one that spans y 12 to 36 has its centre at 24, so the line runs
        // from 17 to 31.
        painter->fillRect(QRectF(lineX, pill.rect.center().y() - 7, 1, 14), divider);
        painter->setFont(textFontReactionShowPanel());
        painter->setPen(kNameColorMessageReactionShowPanel);
        for (const auto& [id, rect] : pill.names)
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, displayName(id, list, cache));
        if (!pill.overflowText.isEmpty())
            painter->drawText(pill.overflowRect, Qt::AlignLeft | Qt::AlignVCenter,
                              pill.overflowText);
    }
    painter->restore();
}

QString KIMUIKitMessageReactionShowPanel::hitTest(const ChatMessage& message, const QPointF& origin,
                                                  int maxWidth, const QPointF& pos,
                                                  const KIMUIKitElementContext& context) {
    // The position and origin share one coordinate system; the difference is relative to the
    // panel, like the rectangles from layout.
    const QPointF p = pos - origin;
    const QList<Pill> pills =
        layout(message, maxWidth, members(context.model),
               context.model ? context.model->userShowNameMap() : QHash<QString, QString>{});
    for (const Pill& pill : pills) {
        if (!pill.rect.contains(p)) continue;
        if (pill.emojiRect.contains(p))
            return QStringLiteral("reaction:") + QString::number(pill.codePoint);
        if (!pill.overflowText.isEmpty() && pill.overflowRect.contains(p))
            return QStringLiteral("reactionMore:") + QString::number(pill.codePoint);
        for (const auto& [id, rect] : pill.names)
            if (rect.contains(p)) return QStringLiteral("reactionUser:") + id;
        // Padding, divider and the gaps between names give a part that onClick has no branch for,
        // so a click there does nothing, while a position outside the pills gives an empty text.
        return QStringLiteral("reactionPill");
    }
    return QString();
}

void KIMUIKitMessageReactionShowPanel::onClick(const ChatMessage& message, const QString& part,
                                               QWidget* host,
                                               const KIMUIKitElementContext& context) {
    if (part.startsWith(QLatin1String("reaction:"))) {
        // The prefix is 9 characters long, and its colon keeps "reactionUser:" and "reactionMore:"
        // from matching. The task is not awaited: a QCoro task starts at once and runs on after
        // its handle is gone, with its own copy of the message.
        MessageReactionUtils::clickOnStickerWithRetry(message, part.mid(9).toInt());
    } else if (part.startsWith(QLatin1String("reactionUser:"))) {
        // Everything after the 13 characters of the prefix is the ID, so an ID may itself contain
        // a colon.
        const QString userID = part.mid(13);
        // The own name does nothing.
        if (context.model && context.model->onTapAvatar() && userID != selfID())
            context.model->onTapAvatar()(userID);
    } else if (part.startsWith(QLatin1String("reactionMore:"))) {
        const int code = part.mid(13).toInt();
        const CloudCustomData data = MessageReactionUtils::getCloudCustomData(message);
        // The sheet gets the emoji's position in this list, so index and list have to come from
        // the same data; indexOf gives -1 if the emoji is no longer in it.
        const QList<int> emoji = MessageReactionUtils::emojiList(data);
        KIMUIKitMessageReactionDetail::showSheet(
            host, static_cast<int>(emoji.indexOf(code)), members(context.model), data, emoji,
            context.model ? context.model->onTapAvatar() : std::function<void(const QString&)>{});
    }
}
