/*
 * Builds the spans of a draft row's second line from the conversation's mentions, mute state and
 * unread count. The order in which build appends them is their order in the line, and the last
 * span is an empty one that stretches. The two static helpers make the marker texts and return an
 * empty string when there is nothing to mark.
 */
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_last_msg.h"

#include "theme/kui_default_colors.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcLastMsg, "lumora.kit.conversation.lastmsg")

const QColor kCheckMarkGrey(KUIColors::kWeakText);
}  // namespace

KIMUIKitLastMsg::KIMUIKitLastMsg(Params params) : m_params(std::move(params)) {}

QString KIMUIKitLastMsg::mentionMarker(const QList<GroupAtInfo>& groupAtInfoList) {
    bool atMe = false;
    bool atAll = false;
    for (const GroupAtInfo& info : groupAtInfoList) {
        // Type 3 sets both flags, so one entry of type 3 gives the same marker as two entries of
        // types 1 and 2. Other types set neither.
        if (info.atType == 1 || info.atType == 3) atMe = true;
        if (info.atType == 2 || info.atType == 3) atAll = true;
    }
    if (atMe && atAll) return QStringLiteral("[@所有人][有人@我]");
    if (atAll) return QStringLiteral("[@所有人]");
    if (atMe) return QStringLiteral("[有人@我]");
    return {};
}

QString KIMUIKitLastMsg::mutedCount(bool isDisturb, int unreadCount) {
    // A count of 0 or less gives no text, so "[0 条]" does not appear.
    if (!isDisturb || unreadCount <= 0) return {};
    return QStringLiteral("[") + QString::number(unreadCount) + QStringLiteral(" 条]");
}

KIMUIKitLine KIMUIKitLastMsg::build(const KUITheme& theme) const {
    qCDebug(lcLastMsg) << "=== KIMUIKitLastMsg render ===";
    qCDebug(lcLastMsg).noquote() << QStringLiteral("convType: ") +
                                        QString::number(m_params.convType);
    qCDebug(lcLastMsg).noquote() << "lastMsg.sender: null";
    qCDebug(lcLastMsg).noquote() << "lastMsg.isSelf: null";

    const QColor weak = theme.weakTextColor.value_or(QColor(KUIColors::kWeakText));
    KIMUIKitLine line;
    line.append(KIMUIKitLineSpan::checkMark(kCheckMarkSize, kCheckMarkGrey));
    line.append(KIMUIKitLineSpan::gap(kCheckMarkGap));
    if (!m_params.groupAtInfoList.isEmpty()) {
        line.append(
            KIMUIKitLineSpan::textSpan(mentionMarker(m_params.groupAtInfoList),
                                       theme.cautionColor.value_or(QColor(KUIColors::kCaution))));
    }
    // The draft only decides whether the fixed marker appears; its own words are not put into the
    // line.
    if (!m_params.draftText.isEmpty()) {
        line.append(KIMUIKitLineSpan::textSpan(
            _getDraftShowText(),
            theme.conversationItemDraftTextColor.value_or(QColor(KUIColors::kCaution))));
    }
    const QString muted = mutedCount(m_params.isDisturb, m_params.unreadCount);
    if (!muted.isEmpty()) line.append(KIMUIKitLineSpan::textSpan(muted, weak));
    // The rest of the line: nothing to show after the markers, but it takes the width left.
    line.append(KIMUIKitLineSpan::textSpan(QString(), weak, true));
    return line;
}
