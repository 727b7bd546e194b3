#pragma once

#include "records/chat_records.h"
#include "records/conversation_records.h"
#include "records/user_records.h"
#include "theme/kui_default_colors.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_line_span.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ListAvatarPainter;
class QPainter;

// One swipe action of a phone conversation row: an equal share of the action pane in its colour
// with a white label; pressing it runs `onPressed` and closes the row.
struct ConversationItemSlidePanel {
    QColor backgroundColor;
    QString label;
    std::function<void()> onPressed;
};

// The application's second line of a row with a last message.
using ConversationLastMessageBuilder =
    std::function<KIMUIKitLine(const ChatMessage& message, const QList<GroupAtInfo>& atInfo)>;
// The application's VIP lookup of a group: a map with "is_vip", "is_expired", "vip_level", or
// nothing.
using ConversationVipInfoLoader =
    std::function<QCoro::Task<std::optional<QVariantMap>>(const QString& groupID)>;

// One row of the conversation list, painted: the avatar with its online dot and unread badge,
// the title (coloured for VIP groups), the time of the last activity, the second line (the
// application's summary of the last message, or the draft line) and the muted bell.
class KIMUIKitConversationItem {
public:
    static constexpr int kDesktopRowHeight = 64;
    static constexpr int kPhoneRowHeight = 76;
    static constexpr int kCardRadius = 12;
    static constexpr int kDesktopAvatar = 36;
    static constexpr int kPhoneAvatar = 40;
    static constexpr int kLineGap = 6;
    static inline const QColor kVipRed = QColor(0xFFFF0000);
    static inline const QColor kVipGrey = QColor(KUIColors::kMidGrey);
    static inline const QColor kVipGold = QColor(0xFFB8860B);

    struct Params {
        QString faceUrl;
        QString nickName;
        std::optional<ChatMessage> lastMsg;
        int unreadCount = 0;
        QList<GroupAtInfo> groupAtInfoList;
        std::optional<QString> draftText;
        std::optional<qint64> draftTimestamp;  // seconds
        bool isDisturb = false;
        ConversationLastMessageBuilder lastMessageBuilder;
        std::optional<UserStatus> onlineStatus;
        int convType = 1;
        bool isSelected = false;
        std::optional<QString> groupID;
        ConversationVipInfoLoader vipInfoLoader;
    };

    // How the title is drawn.
    struct TitleStyle {
        QColor color;
        bool glow = false;  // the dark-gold light sweep of VIP level 4 and up
        bool operator==(const TitleStyle&) const = default;
    };

    // The badge over the avatar's top-right corner.
    struct Badge {
        bool shown = false;
        int count = 0;    // 0 draws a plain dot
        qreal size = 0;   // 18 with a number, 10 for the dot of a muted row
        qreal shift = 0;  // up and right beyond the avatar's corner
        bool operator==(const Badge&) const = default;
    };

    // Where everything of a row goes and what it shows; kept by the list until the row, its
    // width or the theme changes.
    struct Layout {
        QRect row;
        QRect card;
        QRect avatar;
        QRect title;
        QRect time;
        QRect secondLine;
        QRect bell;
        QString title_;  // cut to its box
        QString timeText;
        QFont titleFont;
        QFont timeFont;
        QFont lineFont;
        TitleStyle titleStyle;
        KIMUIKitLine line;
        bool hasSecondLine = false;
        bool desktop = true;
        Badge badge;
        // What the measured parts were measured from, so a later layout of the row can keep
        // them while they are the same.
        QFont baseFont;
        QString titleSource;
        int titleHeight = 0;
        int lineHeight = 0;
        bool operator==(const Layout&) const = default;
    };

    explicit KIMUIKitConversationItem(Params params);

    const Params& params() const { return m_params; }

    // The title's colour and glow for a group's VIP map (nothing: no VIP).
    static TitleStyle titleStyle(const KUITheme& theme, bool isGroup,
                                 const std::optional<QVariantMap>& vipInfo);
    // The time shown right of the title and its size: the draft's time at 13 px when there is
    // one, else the last message's at 12 px, else nothing.
    std::optional<QString> timeText() const;
    qreal timeFontSize() const;
    bool hasSecondLine() const;
    // The line under the title (empty without one).
    KIMUIKitLine secondLine(const KUITheme& theme, bool desktop) const;
    Badge badge() const;

    // The row's height: the form's fixed height, taller when the two lines at the current text
    // scale need more.
    static int rowHeight(bool desktop, const QFont& baseFont);

    // `previous` is the row's last layout, if it has one: what was measured for it is kept where
    // its inputs are the same (a row taking a new message keeps its title and fonts).
    Layout layout(const QRect& row, bool desktop, const KUITheme& theme,
                  const std::optional<QVariantMap>& vipInfo, const QFont& baseFont,
                  const Layout* previous = nullptr,
                  const std::optional<QString>& knownTimeText = std::nullopt) const;
    // `surface` is the row's colour behind the card; `glowValue` the sweep position of a glowing
    // title (-1 to 2).
    static void paint(QPainter& painter, const Layout& layout, const Params& params,
                      const KUITheme& theme, const QColor& surface, ListAvatarPainter& avatars,
                      qreal glowValue);
    // The bell of a muted row, drawn in `box`.
    static void paintMutedBell(QPainter& painter, const QRectF& box, const QColor& color);

private:
    Params m_params;
};
