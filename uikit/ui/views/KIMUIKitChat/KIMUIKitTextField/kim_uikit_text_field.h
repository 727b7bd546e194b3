#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/conv_type.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "records/conversation_records.h"
#include "records/group_records.h"
#include "ui/controller/kui_kit_scroll_controller.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_panel.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_more_panel_config.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

class AtMemberPanel;
class KIMUIKitInputEdit;
class KIMUIKitInputTextFieldController;
class KIMUIKitTextFieldLayoutNarrow;
class KIMUIKitTextFieldLayoutWide;
class KUIChatSeparateViewModel;
class KUIConversationViewModel;
class KUIKitScrollController;
class QKeyEvent;

// What the chat screen tells the input box about the open chat; a new value with another
// conversation ID is a conversation switch.
struct KIMUIKitInputConversation {
    QString conversationID;  // peer user ID or group ID, without prefix; a topic ID as it is
    ConvType type = ConvType::c2c;
    std::optional<QString> initText;  // the conversation's draft; an empty one as none
    std::optional<QString> groupID;
    std::optional<QString> groupType;
    std::optional<ChatConversation> conversation;
};

// Where the text changed: the result of findChangedCharacter.
struct KIMUIKitChangedCharacter {
    int position = 0;
    QChar character;
    bool added = false;

    bool operator==(const KIMUIKitChangedCharacter&) const = default;
};

// The chat's message input box. It owns the text being composed (in the command controller's
// document), the remembered caret, the per-conversation draft, typing notices, the members the
// text mentions and the submits; it draws through the desktop layout on the Desktop form factor
// and the phone layout otherwise. The chat screen constructs it with the chat's view model,
// configuration and command controller and tells it the conversation with setConversation().
class KIMUIKitInputTextField : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr qint64 kTypingNoticeIntervalMs = 5000;
    static constexpr qint64 kScrollDelayMs = 50;
    static constexpr qint64 kFocusAfterSwitchMs = 100;
    static constexpr int kScrollAnimationMs = 200;
    static constexpr QChar kGuard = QChar(0xFEFF);
    static inline const QString kTopicMark = QStringLiteral("@TOPIC#");
    static inline const QString kAllMembersName = QStringLiteral("所有人");

    KIMUIKitInputTextField(KUIChatSeparateViewModel* model, const KIMUIKitChatConfig& config,
                           KIMUIKitInputTextFieldController* controller, QWidget* parent = nullptr);
    ~KIMUIKitInputTextField() override;

    // The first call sets the chat; a later one with another conversation ID switches chats
    // (the old chat's draft is saved and the new one's shown).
    void setConversation(const KIMUIKitInputConversation& conversation);
    const KIMUIKitInputConversation& conversation() const { return m_conversation; }
    // The chat screen replaces this box with one for another chat: the draft of this box's chat
    // is saved now, and the box lets go of the document it shares with the next box, so that
    // neither the next chat's text becomes this chat's draft nor this text shows in the next box.
    void leaveConversation();
    void setMessageListController(KUIKitScrollController* controller) {
        m_listController = controller;
    }
    void setMorePanelConfig(std::optional<MorePanelConfig> config) { m_morePanelConfig = config; }
    const std::optional<MorePanelConfig>& morePanelConfig() const { return m_morePanelConfig; }
    void setCustomStickerPackages(QList<CustomEmojiFaceData> packages);
    const QList<CustomEmojiFaceData>& customStickerPackages() const { return m_customStickers; }

    // ---- what the layouts use ------------------------------------------------------------------
    KUIChatSeparateViewModel* model() const { return m_model; }
    KIMUIKitInputTextFieldController* controller() const { return m_controller; }
    const KIMUIKitChatConfig& chatConfig() const { return m_config; }
    KIMUIKitInputEdit* edit() const { return m_edit; }
    const QList<CustomStickerPackage>& stickerPackages() const { return m_stickerPackages; }
    bool isDesktop() const { return m_desktop; }
    KIMUIKitTextFieldLayoutWide* wideLayout() const { return m_wide; }
    KIMUIKitTextFieldLayoutNarrow* narrowLayout() const { return m_narrow; }
    AtMemberPanel* atMemberPanel() const { return m_atPanel; }

    QString text() const;
    void setText(const QString& text, std::optional<int> caret = std::nullopt);

    void onSubmitted();
    void onEmojiSubmitted();
    void onCustomEmojiFaceSubmitted(int index, const QString& path);
    void addStickerToText(const QString& token);
    void deleteStickerFromText();
    void onCursorChange();
    void setCurrentCursor(std::optional<int> offset) { m_currentCursor = offset; }
    std::optional<int> currentCursor() const { return m_currentCursor; }
    void handleSendEditStatus(const QString& text, bool isTyping);
    void onDeleteText(const QString& text);
    void handleSoftKeyBoardDelete();
    void goDownBottom();
    // The box's own key handler (the phone layout keeps it; the desktop layout replaces it).
    bool handleDesktopKeyEvent(QKeyEvent* event);

    // ---- @-mentions ----------------------------------------------------------------------------
    void handleAtText();
    void handleAtMember(const std::optional<GroupMemberInfo>& member);
    void mentionMemberInMessage(const QString& userID, const QString& name);
    QList<QString> getUserIdFromMemberInfoMap() const;
    const std::vector<std::pair<QString, GroupMemberInfo>>& mentionedMembers() const {
        return m_mentionedMembers;
    }
    bool isAtListShowing() const { return m_isAtListShowing; }
    bool canAtAll() const;
    const QString& lastText() const { return m_lastText; }

    // The first usable of name card, nick name and user ID ("" when none).
    static QString getShowName(const GroupMemberInfo& member);
    // The first usable of friend remark, name card, nick name and user ID, lower-cased.
    static QString getSearchName(const GroupMemberInfo& member);
    static std::optional<KIMUIKitChangedCharacter> findChangedCharacter(const QString& oldText,
                                                                        const QString& newText);
    // Length of the first run of a character diff of old against new.
    static int firstDiffSegmentLength(const QString& oldText, const QString& newText);
    // The panel's left and bottom offsets for the "@" at `atIndex`, measured in `font` (the
    // font the input draws its text in, at the text scale).
    static std::pair<double, double> getAtPosition(const QString& text, int atIndex,
                                                   double inputMaxWidth, const QFont& font);
    // The draft key: a topic ID as it is, else "c2c_" or "group_" and the ID.
    static QString draftKey(const QString& id, ConvType type);
    // The sticker packages the panels show (the built-in sets, the default emoji, custom ones).
    static QList<CustomStickerPackage> generateStickerList(const KIMUIKitChatConfig& config);

    // How many code units the sticker panel's delete removes before `position`: a known token
    // as a whole, else one grapheme cluster.
    static int deletionLengthBefore(const QString& text, int position,
                                    const QList<CustomEmojiFaceData>& custom = {});

Q_SIGNALS:
    // A message send was started (tests and the chat screen's list follow the store instead).
    void submitted();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void controllerHandler();
    QCoro::Task<ChatResult> handleSetDraftText(QString id, ConvType type,
                                               std::optional<QString> groupID);
    // The open conversation's draft, if a conversation is open.
    void saveDraft();
    // The same before the user signs out, and no later save (the service would refuse it).
    QCoro::Task<> saveDraftBeforeSignOut();
    void startSend(const QString& text);
    void updateMentionedMap();
    void replaceAtTag(const QString& name);
    void openPhoneAtPicker();
    void requestFocusNow();
    void onModelChanged();
    void placeAtPanel();

    QPointer<KUIChatSeparateViewModel> m_model;
    QPointer<KUIConversationViewModel> m_openDrafts;  // where the box is listed for sign-out
    KIMUIKitChatConfig m_config;
    QPointer<KIMUIKitInputTextFieldController> m_controller;
    QPointer<KUIKitScrollController> m_listController;
    std::optional<MorePanelConfig> m_morePanelConfig;
    QList<CustomEmojiFaceData> m_customStickers;
    KIMUIKitInputConversation m_conversation;
    bool m_hasConversation = false;
    bool m_desktop = true;

    KIMUIKitInputEdit* m_edit = nullptr;
    KIMUIKitTextFieldLayoutWide* m_wide = nullptr;
    KIMUIKitTextFieldLayoutNarrow* m_narrow = nullptr;
    QPointer<AtMemberPanel> m_atPanel;

    QString m_lastText;
    std::optional<int> m_currentCursor;
    bool m_isAtListShowing = false;
    double m_inputMaxWidth = 900;
    std::vector<std::pair<QString, GroupMemberInfo>> m_mentionedMembers;
    qint64 m_lastTypingNoticeTime = 0;
    QList<CustomStickerPackage> m_stickerPackages;
};
