#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class KIMUIKitGroup;
class ListAvatarPainter;
class PageAppBar;

// The joined groups, with their VIP labels.
class GroupList : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // A tapped group with its conversation; without it the page pushes the chat itself.
        std::function<void(const GroupInfo&, const ChatConversation&)> onTap;
    };

    static inline const QString kTitle = QStringLiteral("群聊");
    static inline const QString kEmptyText = QStringLiteral("暂无群聊");
    static constexpr int kRowHeight = 56;

    explicit GroupList(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    KIMUIKitGroup* groupView() const { return m_groups; }

    // What a tap on a group does (the list's taps come here).
    void tapGroup(const GroupInfo& group);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Options m_options;
    PageAppBar* m_bar;
    ListAvatarPainter* m_avatars;
    KIMUIKitGroup* m_groups;
};
