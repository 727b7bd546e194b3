#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class KIMUIKitGroup;
class QPainter;
class QRect;

// A group's VIP state as the application server keeps it.
struct GroupVIPInfo {
    bool isVip = false;
    int vipLevel = 0;
    bool isExpired = false;

    // Missing or null keys take the defaults; a value of another type throws.
    static GroupVIPInfo fromJson(const nlohmann::ordered_json& json);
    bool operator==(const GroupVIPInfo&) const = default;
};
class ListAvatarPainter;
class PageAppBar;

// The joined groups, with their VIP labels.
class GroupList : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // A tapped group with the conversation built for it; without it the list opens the chat.
        std::function<void(const GroupInfo&, const ChatConversation&)> onTapGroup;
    };

    static inline const QString kTitle = QStringLiteral("群聊");
    static inline const QString kEmptyText = QStringLiteral("暂无群聊");
    static constexpr int kRowHeight = 56;
    static inline const QString kVipInfoPath = QStringLiteral("/api/v1/chat/get-group-vip-info");
    static constexpr QRgb kVipRed = 0xFFE53935;
    static constexpr QRgb kVipGold = 0xFFB8860B;
    static constexpr QRgb kVipGrey = 0xFF9E9E9E;

    // The one VIP lookup of the application: a group's record from the cache, else from the
    // server (cached once read); nothing when the server gives none.
    static QCoro::Task<std::optional<GroupVIPInfo>> getVIPInfo(QString groupID);
    static QHash<QString, GroupVIPInfo>& vipCache();

    // The name label of a group row: its text, colour and whether it glows.
    struct NameLabel {
        QString text;
        QColor colour;
        bool glow = false;
    };
    static NameLabel nameLabel(const GroupInfo& group, const std::optional<GroupVIPInfo>& vip,
                               const QColor& darkText);

    explicit GroupList(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    KIMUIKitGroup* groupView() const { return m_groups; }

    // What a tap on a group does (the list's taps come here).
    void tapGroup(const GroupInfo& group);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void askVip(const QString& groupID);
    void paintName(QPainter& painter, const QRect& rect, const NameLabel& label) const;

    Options m_options;
    // Groups asked for since the list last changed (a failed one is asked again after that).
    QSet<QString> m_asked;
    PageAppBar* m_bar;
    ListAvatarPainter* m_avatars;
    KIMUIKitGroup* m_groups;
};
