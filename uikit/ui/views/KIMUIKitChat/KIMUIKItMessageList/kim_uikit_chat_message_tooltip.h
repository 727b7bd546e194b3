#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/life_cycle/kui_kit_enums.h"
#include "kim_uikit_chat_message_tooltip_actions.h"
#include "kim_uikit_chat_message_tooltip_rules.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QList>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class KIMUIKitMessageReactionEmojiSelectPanel;
class KUIChatSeparateViewModel;
struct KIMCallback;

// The menu of one message: the reaction picker (above or below) and the entries the rules
// allow, as a desktop card (one column) or the phone's wrap of icon cells. One widget; the
// entries are painted, the picker is its one child.
class KIMUIKitMessageTooltip : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 350;
    static constexpr int kDesktopRowPadding = 6;
    static constexpr int kIconSize = 20;
    static constexpr int kPhoneCellWidth = 44;

    struct Options {
        ToolTipsConfig toolTipsConfig;
        ChatMessage message;
        bool mentionSenderOnReply = false;
        std::function<void(std::optional<QString>, std::optional<QString>)> onMentionSender;
        bool showReactionPanel = true;
        SelectEmojiPanelPosition reactionPanelPosition = SelectEmojiPanelPosition::up;
        std::function<void(int codePoint)> onSelectReaction;
        std::function<void()> onCloseMenu;
        KUIChatSeparateViewModel* model = nullptr;
        bool startExpanded = false;
        std::optional<GroupMemberInfo> selfMemberInfo;
        // Form of the menu; the screen's form factor unless given.
        std::optional<bool> isDesktop;
        // The signed-in user's ID; the self-info model's unless given.
        std::optional<QString> selfUserID;
        // Not owned; nullptr: the kit's own.
        KIMUIKitMessageTooltipBackend* backend = nullptr;
        // Where the outcome notices of the entries go; unset: the kit core (the application).
        // Called after the menu has gone too: the member operations finish after it closed.
        std::function<void(const KIMCallback&)> onNotice;
    };

    explicit KIMUIKitMessageTooltip(Options options, QWidget* parent = nullptr);
    ~KIMUIKitMessageTooltip() override;

    // The entries shown now, in order.
    const QList<MessageToolTipItem>& items() const { return m_items; }
    bool isReactionPanelExpanded() const { return m_isReactionPanelExpanded; }
    bool hasLocalFile() const { return m_hasLocalFile; }
    std::optional<qint64> targetMuteUntil() const { return m_targetMuteUntil; }
    KIMUIKitMessageReactionEmojiSelectPanel* reactionPanel() const { return m_panel; }
    // The application's extra view (phone only), or nullptr.
    QWidget* extraView() const { return m_extraView; }
    // Where an entry is drawn (widget coordinates); empty when it is not shown.
    QRect itemRect(const QString& id) const;
    // Runs an entry as a press on it would.
    void activate(const QString& id);

    QSize sizeHint() const override;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildItems();
    void layoutContent();
    bool panelShown() const;
    QCoro::Task<> loadTargetMuteStatus();
    KIMUIKitMessageTooltipActions::Context actionContext();
    std::optional<int> selfRole() const;

    Options m_options;
    bool m_isDesktop = true;
    QString m_selfUserID;
    bool m_isReactionPanelExpanded = false;
    bool m_hasLocalFile = false;
    bool m_closing = false;
    std::optional<qint64> m_targetMuteUntil;
    QList<MessageToolTipItem> m_items;
    QSet<QString> m_builtInIDs;
    QList<QRect> m_itemRects;
    QRect m_dividerRect;
    KIMUIKitMessageReactionEmojiSelectPanel* m_panel = nullptr;
    QPointer<QWidget> m_extraView;
    KIMUIKitMessageTooltipBackend* m_backend = nullptr;
    std::unique_ptr<KIMUIKitMessageTooltipBackend> m_ownBackend;
    QColor m_background = Qt::white;
    QColor m_textColor = Qt::black;
};
