#pragma once

#include "records/chat_records.h"
#include "records/conversation_records.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_line_span.h"

#include <QList>
#include <QString>

#include <optional>

// The second line of a conversation row that has no last message but a draft: a check mark,
// who was mentioned, the draft marker and, in a muted conversation, how many messages wait.
class KIMUIKitLastMsg {
public:
    static constexpr qreal kCheckMarkSize = 16;
    static constexpr qreal kCheckMarkGap = 4;
    static inline const QString kDraftText = QStringLiteral("[草稿]");

    struct Params {
        std::optional<ChatMessage> lastMsg;  // nothing in the draft use
        QList<GroupAtInfo> groupAtInfoList;
        QString draftText;
        bool isDisturb = false;
        int unreadCount = 0;
        int convType = 1;
        qreal fontSize = 13;
    };

    explicit KIMUIKitLastMsg(Params params);

    // "[@所有人][有人@我]", "[@所有人]", "[有人@我]" or "".
    static QString mentionMarker(const QList<GroupAtInfo>& groupAtInfoList);
    // "[7 条]" in a muted conversation with waiting messages, else "".
    static QString mutedCount(bool isDisturb, int unreadCount);

    QString _getDraftShowText() const { return kDraftText; }

    // The spans of the line in the colours of `theme`; writes the render lines to the debug log.
    KIMUIKitLine build(const KUITheme& theme) const;

    const Params& params() const { return m_params; }

private:
    Params m_params;
};
