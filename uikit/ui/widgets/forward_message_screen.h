#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/conv_type.h"
#include "records/conversation_records.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KUIChatSeparateViewModel;
class KUIKitPageTitleBar;
class QPushButton;
class RecentForwardList;
class ForwardMessageScreen;

// The kit's one handle on the forward screen a desktop host shows, so that the host's own submit
// control can start the forwarding.
class ForwardMessageScreenKey {
public:
    ForwardMessageScreen* currentState() const { return m_state; }

private:
    friend class ForwardMessageScreen;
    QPointer<ForwardMessageScreen> m_state;
};

extern ForwardMessageScreenKey forwardMessageScreenKey;

// The forward screen: the user picks recent conversations, confirms, and the chat's checked
// messages are forwarded one by one or as one merged record. On the desktop it is only the list
// (always multi-select) inside the host's popup, whose submit calls handleForwardMessage(); on
// phones it is a page with a title bar, single-select first ("多选" switches).
class ForwardMessageScreen : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kConfirmTitle = QStringLiteral("您确定进行转发吗？");

    // `onClose` is given by a host that shows the screen in its own window; without it the
    // screen asks to be popped (popRequested). With `key` the host reaches the screen through it.
    ForwardMessageScreen(bool isMergerForward, ConvType conversationType,
                         KUIChatSeparateViewModel* chatModel, std::function<void()> onClose = {},
                         ForwardMessageScreenKey* key = nullptr, QWidget* parent = nullptr);
    ~ForwardMessageScreen() override;

    // Asks "您确定进行转发吗？"; only "确定" forwards, ends the chat's multi-select and closes the
    // screen. Completes with whether it forwarded.
    QCoro::Task<bool> handleForwardMessage();

    bool isMultiSelect() const { return m_isMultiSelect; }
    bool isMergerForward() const { return m_isMergerForward; }
    const QList<ChatConversation>& selectedConversations() const { return m_selectedConversations; }
    RecentForwardList* recentForwardList() const { return m_list; }

    // The merged record's title: "群聊的聊天记录" from a group, else the user's own nick name (its
    // user ID when the nick name is empty) followed by "的聊天记录".
    QString getMergerMessageTitle() const;
    // One line per checked message, oldest first: the sender's nick name (its user ID when the
    // nick name is empty), ": " and the message's abstract.
    QStringList getAbstractList() const;

    // The desktop host of the screen: a light popup titled "转发", half the window's width and
    // 80 % of its height, whose submit control "发送" asks for confirmation through the key and
    // stays open until the user has confirmed.
    static QCoro::Task<std::optional<QVariant>> showWidePopup(QWidget* context,
                                                              bool isMergerForward,
                                                              ConvType conversationType,
                                                              KUIChatSeparateViewModel* chatModel);

Q_SIGNALS:
    // The screen is done and has no host window: whoever pushed it pops it.
    void popRequested();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void setMultiSelect(bool on);
    void close();
    void onSelectionChanged(const QList<ChatConversation>& selection);
    // Completes with true for "确定"; none for "取消" and any other dismissal.
    QCoro::Task<std::optional<bool>> showConfirmForwardDialog();

    bool m_isMergerForward;
    ConvType m_conversationType;
    QPointer<KUIChatSeparateViewModel> m_chatModel;
    std::function<void()> m_onClose;
    ForwardMessageScreenKey* m_key;
    bool m_isMultiSelect = false;
    bool m_confirming = false;
    QList<ChatConversation> m_selectedConversations;
    RecentForwardList* m_list = nullptr;
    KUIKitPageTitleBar* m_titleBar = nullptr;
    QPushButton* m_leftButton = nullptr;
    QPushButton* m_rightButton = nullptr;
};
