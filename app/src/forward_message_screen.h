#pragma once

#include "business_logic/conv_type.h"
#include "records/conversation_records.h"
#include "theme/kui_default_colors.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class KUIChatGlobalModel;
class KUIChatSeparateViewModel;
class KUISelfInfoViewModel;
class QLabel;
class QPushButton;
class RecentForwardList;

// The kit links a global class of the same name into the program; the application's page lives
// in its own namespace so the two never collide.
namespace korvane {

// The page on which the user picks where the messages marked in a chat go: one recent
// conversation, or several after "多选". After one confirmation the chat's view model sends one
// copy of each marked message per target, or one merged message per target. However the page
// closes, the chat's multi-select ends with it, so no mark outlives the page.
class ForwardMessageScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = KUIColors::kGreyFill;
    static constexpr int kLeadingWidth = 80;
    static constexpr int kAppBarHeight = 56;
    static inline const QString kPageName = QStringLiteral("forward_message");
    static inline const QString kConfirmText = QStringLiteral("您确定进行转发吗？");

    ForwardMessageScreen(bool isMergerForward, ConvType conversationType,
                         KUIChatSeparateViewModel* model, QWidget* parent = nullptr);
    ~ForwardMessageScreen() override;

    bool isMergerForward() const { return m_isMergerForward; }
    ConvType conversationType() const { return m_conversationType; }
    bool isMultiSelect() const { return m_isMultiSelect; }
    const QList<ChatConversation>& selectedConversations() const { return m_selectedConversations; }

    // Asks "您确定进行转发吗？"; only "确定" sends (awaited), ends the chat's multi-select and
    // closes the page. Nothing happens while no conversation is chosen. Completes with whether
    // it sent.
    QCoro::Task<bool> handleForwardMessage();

    // One line per marked message, oldest first: the sender's nick name (its user ID when the
    // nick name is empty), ": " and the message's one-line abstract.
    QStringList getAbstractList() const;
    // "群聊的聊天记录" for a group source; for a one-to-one source the signed-in user's own nick
    // name (its user ID when the nick name is empty) followed by "的聊天记录".
    QString getMergerMessageTitle() const;

    RecentForwardList* recentForwardList() const { return m_list; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* actionButton() const { return m_action; }

Q_SIGNALS:
    // The page is done; it has left its navigator already when it had one.
    void closeRequested();

private:
    void onListChanged(const QList<ChatConversation>& selection);
    void onCancel();
    void onAction();
    void setMultiSelect(bool on);
    void closePage();
    void render();
    // true for "确定", false for "取消", none for any other dismissal.
    QCoro::Task<std::optional<bool>> showConfirmForwardDialog();

    bool m_isMergerForward;
    ConvType m_conversationType;
    QPointer<KUIChatSeparateViewModel> m_model;
    QPointer<KUIChatGlobalModel> m_globalModel;
    QPointer<KUISelfInfoViewModel> m_selfInfo;
    bool m_isMultiSelect = false;
    bool m_confirming = false;
    bool m_closed = false;
    QList<ChatConversation> m_selectedConversations;
    RecentForwardList* m_list = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_action = nullptr;
};

}  // namespace korvane
