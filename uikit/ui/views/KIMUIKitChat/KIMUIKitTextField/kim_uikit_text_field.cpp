/*
 * Runs the chat input box: text, drafts, sending, stickers and @-mentions. text() and setText()
 * are the way to the edit's content, and offsets count in that string. m_lastText keeps the text
 * handleAtText saw last, so that it can tell typing from deleting; mention code that rewrites the
 * box must update it too. m_mentionedMembers pairs "@name" tags with members and decides in
 * startSend which kind of message goes out. m_currentCursor is the caret remembered for sticker
 * input. Commands come from the controller, keys through handleDesktopKeyEvent, and model changes
 * refresh the layout and the mention panel.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "chat_client.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "ui/controller/kui_kit_scroll_controller.h"
#include "ui/utils/korvane_utils.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_panel.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_at_text.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_input_edit.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field_layout/narrow.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field_layout/wide.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_table.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <dtl/dtl.hpp>
#include <string>

namespace {

KUIChatGlobalModel* globalModel() {
    return serviceLocator.get<KUIChatGlobalModel>();
}
KUIConversationViewModel* conversationModel() {
    return serviceLocator.get<KUIConversationViewModel>();
}

// Topics are told apart by a mark inside the ID alone; draft keys and draft saving both depend on
// it.
bool isTopicID(const QString& id) {
    return id.contains(KIMUIKitInputTextField::kTopicMark);
}

// A missing member and a missing role both count as 0, which grants nothing in canAtAll.
int roleOf(const std::optional<GroupMemberInfo>& member) {
    return member && member->role ? *member->role : 0;
}

}  // namespace

// The model may be null and is checked wherever it is optional; the controller is required,
// because its document is the one the edit shows. kimBuild comes last, since kuiBuild refreshes
// the layouts made here.
KIMUIKitInputTextField::KIMUIKitInputTextField(KUIChatSeparateViewModel* model,
                                               const KIMUIKitChatConfig& config,
                                               KIMUIKitInputTextFieldController* controller,
                                               QWidget* parent)
    : KIMUIKitState(parent), m_model(model), m_config(config), m_controller(controller) {
    setObjectName(QStringLiteral("inputTextField"));
    Q_ASSERT(controller);
    // Counting from now means that no typing notice goes out during the first interval after the
    // box is made.
    m_lastTypingNoticeTime = Clock::instance().nowMs();
    m_edit = new KIMUIKitInputEdit(controller->textDocument(), this);
    m_edit->setObjectName(QStringLiteral("inputEdit"));
    m_edit->setKeyHandler([this](QKeyEvent* event) { return handleDesktopKeyEvent(event); });
    connect(controller, &KIMUIKitInputTextFieldController::changed, this,
            &KIMUIKitInputTextField::controllerHandler);
    if (m_model) {
        m_conversation.conversationID = m_model->conversationID();
        // Any type other than group is handled as a one-to-one chat.
        m_conversation.type =
            m_model->conversationType() == ConvType::group ? ConvType::group : ConvType::c2c;
        m_conversation.groupID = m_model->effectiveGroupID();
        connect(m_model, &KUIChatSeparateViewModel::changed, this,
                &KIMUIKitInputTextField::onModelChanged);
    }
    m_stickerPackages = generateStickerList(m_model ? m_model->chatConfig() : m_config);

    m_desktop = KUIKitScreenUtils::getDeviceWidget<bool>(this, false, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Just one of m_wide and m_narrow is created, so code that refreshes them checks both for
    // null.
    if (m_desktop) {
        m_wide = new KIMUIKitTextFieldLayoutWide(this);
        layout->addWidget(m_wide);
    } else {
        m_narrow = new KIMUIKitTextFieldLayoutNarrow(this);
        layout->addWidget(m_narrow);
    }
    if (m_desktop && parent) {
        // The panel is a child of the box's parent, not of the box, so it can float above the box
        // within the chat pane. That is why the destructor has to delete it explicitly. A pick
        // goes through the controller, whose handleAtMember action controllerHandler carries out.
        m_atPanel = new AtMemberPanel(
            m_model,
            [this](const GroupMemberInfo& member) {
                if (m_controller) m_controller->handleAtMember(member);
            },
            parent);
        m_atPanel->hide();
    }
    if (KUIConversationViewModel* conversations = conversationModel()) {
        // The model that took the registration is remembered so that the destructor deregisters
        // from the same one. The callback captures this, so it must not outlive the box.
        m_openDrafts = conversations;
        conversations->addOpenDraft(this, [this]() { return saveDraftBeforeSignOut(); });
    }
    kimBuild();
}

// Deregistering comes first, so sign-out cannot call into a half-destroyed box. saveDraft can
// still read the text here, because the edit is a child widget and is deleted only later, by the
// base class.
KIMUIKitInputTextField::~KIMUIKitInputTextField() {
    if (m_openDrafts) m_openDrafts->removeOpenDraft(this);
    saveDraft();
    if (m_atPanel) m_atPanel->deleteLater();
}

// Hands the controller and its document over to another box. The draft must be saved before
// m_hasConversation is cleared, as saveDraft does nothing without it; the cleared flag then keeps
// the destructor from saving the now empty text over that draft.
void KIMUIKitInputTextField::leaveConversation() {
    saveDraft();
    m_hasConversation = false;
    if (m_controller) disconnect(m_controller, nullptr, this, nullptr);
    if (m_model) disconnect(m_model, nullptr, this, nullptr);
    // A document of its own: what the next box writes reaches this one no longer.
    m_edit->setDocument(new QTextDocument(m_edit));
}

// The same list serves display and deletion: the span builder draws its tokens as pictures and
// deletionLengthBefore removes them whole. If the two differed, a picture could be deleted one
// character at a time.
void KIMUIKitInputTextField::setCustomStickerPackages(QList<CustomEmojiFaceData> packages) {
    m_customStickers = std::move(packages);
    m_edit->setSpanBuilder(DefaultSpecialTextSpanBuilder(!m_desktop, m_desktop, m_customStickers));
}

// Takes over a conversation. The first call only adopts it, and an empty or absent initText leaves
// the box alone. A later call with another ID saves the old draft and replaces the text, while one
// with the same ID replaces the text only for a new, non-empty initText.
void KIMUIKitInputTextField::setConversation(const KIMUIKitInputConversation& next) {
    if (!m_hasConversation) {
        m_conversation = next;
        m_hasConversation = true;
        if (next.initText && !next.initText->isEmpty()) setText(*next.initText);
        return;
    }
    const KIMUIKitInputConversation previous = m_conversation;
    if (next.conversationID != previous.conversationID) {
        m_mentionedMembers.clear();
        // This must run before m_conversation and the text change. The coroutine starts at once
        // and reads the box before its first suspension, so it still picks up the old
        // conversation's text.
        handleSetDraftText(previous.conversationID, previous.type, previous.groupID);
        m_conversation = next;
        // Unlike on the first call, an absent initText clears the box here, so the previous chat's
        // text does not carry over.
        setText(next.initText.value_or(QString()));
        // Without this, handleAtText would compare the texts of two different conversations and
        // see a deletion or a typed "@" that nobody made.
        m_lastText = text();
        QPointer<KIMUIKitInputTextField> self(this);
        Clock::singleShot(kFocusAfterSwitchMs, this, [self] {
            if (self) self->requestFocusNow();
        });
    } else {
        m_conversation = next;
    }
    // The ID test leaves out the switch handled above, whose text is already set.
    if (next.initText != previous.initText && next.initText && !next.initText->isEmpty() &&
        next.conversationID == previous.conversationID) {
        setText(*next.initText);
        requestFocusNow();
    }
}

QString KIMUIKitInputTextField::text() const {
    return m_edit->tokenText();
}

void KIMUIKitInputTextField::setText(const QString& text, std::optional<int> caret) {
    m_edit->setTokenText(text, caret);
}

void KIMUIKitInputTextField::requestFocusNow() {
    m_edit->setFocus(Qt::OtherFocusReason);
}

// ---- drafts ------------------------------------------------------------------------------------

QString KIMUIKitInputTextField::draftKey(const QString& id, ConvType type) {
    // Topic IDs are used as they are. Other IDs get a prefix by type, so a group "x1" is stored
    // under "group_x1" and a user "x1" under "c2c_x1", and the two cannot collide.
    if (isTopicID(id)) return id;
    return (type == ConvType::group ? QStringLiteral("group_") : QStringLiteral("c2c_")) + id;
}

// Starts the save without waiting for it. That works even from the destructor, because the text is
// read before the first suspension and the box is not touched afterwards.
void KIMUIKitInputTextField::saveDraft() {
    if (!m_hasConversation) return;
    handleSetDraftText(m_conversation.conversationID, m_conversation.type, m_conversation.groupID);
}

QCoro::Task<> KIMUIKitInputTextField::saveDraftBeforeSignOut() {
    if (!m_hasConversation) co_return;
    // Cleared before the await, so a box destroyed while the save is under way does not start a
    // second one.
    m_hasConversation = false;
    const KIMUIKitInputConversation conversation = m_conversation;
    co_await handleSetDraftText(conversation.conversationID, conversation.type,
                                conversation.groupID);
}

// The parameters are taken by value because the coroutine can outlive the caller's variables.
QCoro::Task<ChatResult> KIMUIKitInputTextField::handleSetDraftText(QString id, ConvType type,
                                                                   std::optional<QString> groupID) {
    // The text is read first: whatever happens to the box later, this is the draft. Nothing of
    // the box is used after the await (a closing box saves from its destructor).
    QString draft = text();
    // The guard character is a filler in the box and not part of what was typed; without it a box
    // that only looks empty gives an empty draft.
    draft.remove(kGuard);
    KUIConversationViewModel* conversations = conversationModel();
    if (!conversations || id.isEmpty()) co_return ChatResult{};
    const QString key = draftKey(id, type);
    const QString group = groupID.value_or(QString());
    const bool topic = isTopicID(id);
    // GCC 12: named locals before co_await (see README, Contributing)
    co_return co_await conversations->setConversationDraft(key, draft, group, topic);
}

// ---- typing notices ----------------------------------------------------------------------------

void KIMUIKitInputTextField::handleSendEditStatus(const QString& text, bool isTyping) {
    KUIChatGlobalModel* store = globalModel();
    if (!store) return;
    const qint64 now = Clock::instance().nowMs();
    if (m_conversation.type == ConvType::c2c && !text.isEmpty()) {
        // Only "is typing" notices are throttled; a notice that typing has stopped passes at any
        // time. The clock restarts only when a notice is really sent, so steady typing gives one
        // per interval.
        if (isTyping && now - m_lastTypingNoticeTime < kTypingNoticeIntervalMs) return;
        store->sendEditStatusMessage(isTyping, m_conversation.conversationID);
        m_lastTypingNoticeTime = now;
        return;
    }
    // Empty text, which onSubmitted passes after sending, ends the typing status and leaves the
    // throttle clock alone.
    store->sendEditStatusMessage(false, m_conversation.conversationID);
}

// ---- submits -----------------------------------------------------------------------------------

void KIMUIKitInputTextField::startSend(const QString& text) {
    // Picks the message kind: a reply wins over mentions and carries the mentioned IDs along, and
    // plain text is the last choice. Callers must clear m_mentionedMembers only afterwards, since
    // the IDs are read from it here.
    if (!m_model) return;
    const QString id = m_conversation.conversationID;
    const ConvType type = m_conversation.type;
    const QList<QString> atUsers = getUserIdFromMemberInfoMap();
    if (m_model->repliedMessage()) {
        m_model->sendReplyMessage(atUsers, id, type, text);
    } else if (!atUsers.isEmpty()) {
        m_model->sendTextAtMessage(atUsers, id, type, text);
    } else {
        m_model->sendTextMessage(id, type, text);
    }
    Q_EMIT submitted();
}

// Sends the trimmed text, so "  hi " goes out as "hi". A box holding nothing but whitespace or the
// guard sends nothing and keeps its content, though the web draft is cleared either way. The box
// and the mentions are emptied after startSend, which still needs the mentions.
void KIMUIKitInputTextField::onSubmitted() {
    if (KUIConversationViewModel* conversations = conversationModel()) {
        conversations->clearWebDraft(m_conversation.conversationID);
    }
    m_lastText.clear();
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty() || trimmed == QString(kGuard)) return;
    startSend(trimmed);
    setText(QString());
    m_currentCursor.reset();
    m_lastText.clear();
    m_mentionedMembers.clear();
    goDownBottom();
    handleSendEditStatus(QString(), false);
}

// Sends like onSubmitted, with two differences: the remembered caret is reset even if there was
// nothing to send, and no typing status is sent.
void KIMUIKitInputTextField::onEmojiSubmitted() {
    m_lastText.clear();
    const QString trimmed = text().trimmed();
    if (KUIConversationViewModel* conversations = conversationModel()) {
        conversations->clearWebDraft(m_conversation.conversationID);
    }
    if (!trimmed.isEmpty() && trimmed != QString(kGuard)) {
        startSend(trimmed);
        setText(QString());
        m_mentionedMembers.clear();
        goDownBottom();
    }
    m_currentCursor.reset();
}

// Leaves the list where it is when its position is notShowLatest. Otherwise it scrolls after a
// delay; the list controller is held through a QPointer because it may be gone, or have no view
// attached, by then.
void KIMUIKitInputTextField::goDownBottom() {
    KUIChatGlobalModel* store = globalModel();
    if (store && store->getMessageListPosition(m_conversation.conversationID) ==
                     HistoryMessagePosition::notShowLatest) {
        return;
    }
    QPointer<KUIKitScrollController> list(m_listController);
    Clock::singleShot(kScrollDelayMs, this, [list] {
        if (list && list->hasClients()) list->animateToNewest(kScrollAnimationMs);
    });
}

// The face index comes from the path, not from the first argument, which is ignored.
void KIMUIKitInputTextField::onCustomEmojiFaceSubmitted(int, const QString& path) {
    if (!m_model) return;
    QString data = path;
    static const QRegularExpression custom(
        QStringLiteral("assets\\/custom_face_resource\\/(4350|4351|4352)"));
    if (custom.match(path).hasMatch()) {
        data = path.split(QLatin1Char('/')).value(3);
        const int at = data.indexOf(QLatin1Char('@'));
        if (at >= 0) data = data.left(at);
    }
    // "gcs" is tested first, so a path that contains both marks gets 3.
    const int index = path.contains(QStringLiteral("gcs"))  ? 3
                      : path.contains(QStringLiteral("ys")) ? 2
                                                            : 1;
    m_model->sendFaceMessage(m_conversation.conversationID, m_conversation.type, data, index);
}

// ---- sticker tokens ----------------------------------------------------------------------------

void KIMUIKitInputTextField::addStickerToText(const QString& token) {
    // Inserts at the remembered caret and moves it past the token: "hello" with caret 2 and "[x]"
    // becomes "he[x]llo" with caret 5, so a second sticker follows the first. With no caret, or
    // one outside the text, the token is appended and the caret forgotten, so later ones are
    // appended too.
    QString current = text();
    if (m_currentCursor && *m_currentCursor >= 0 && *m_currentCursor <= current.size()) {
        current.insert(*m_currentCursor, token);
        m_currentCursor = *m_currentCursor + token.size();
    } else {
        current.append(token);
        m_currentCursor.reset();
    }
    setText(current, m_currentCursor);
    if (m_desktop) {
        m_edit->setCaretOffset(m_currentCursor.value_or(text().size()));
        requestFocusNow();
    }
}

// Tells how many UTF-16 units one delete before p removes, or 0 if p has nothing before it. In
// "hi[ok]" with p at 6, the "[" is found at 2 and the answer is 4 if "[ok]" is a known token. If
// it is not, only the "]" goes.
int KIMUIKitInputTextField::deletionLengthBefore(const QString& text, int p,
                                                 const QList<CustomEmojiFaceData>& custom) {
    if (p < 1 || p > text.size()) return 0;
    if (text.at(p - 1) == QLatin1Char(']')) {
        const int open = text.lastIndexOf(QLatin1Char('['), p - 1);
        if (open >= 0 && KIMUIKitStickerTable::isKnownToken(text.mid(open, p - open), custom)) {
            return p - open;
        }
    }
    // One grapheme cluster: an emoji of several code points (flags, ZWJ sequences, skin tones)
    // goes as a whole, and a surrogate pair is never split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(p);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? 1 : p - static_cast<int>(previous);
}

// In an empty box, or one with only the guard, the delete key drops the quoted message instead.
// Otherwise it removes one token or one visible character before the remembered caret.
void KIMUIKitInputTextField::deleteStickerFromText() {
    QString current = text();
    if (current == QString(kGuard)) {
        handleSoftKeyBoardDelete();
        return;
    }
    if (current.isEmpty()) {
        handleSoftKeyBoardDelete();
        return;
    }
    // The remembered caret can lie past the end once the text was shortened from the keyboard:
    // the delete then works at the end.
    const int p = std::min<int>(m_currentCursor.value_or(current.size()), current.size());
    if (p < 1) return;
    const int removed = deletionLengthBefore(current, p, m_customStickers);
    current.remove(p - removed, removed);
    // Stored so that repeated presses keep deleting backwards from the same place.
    m_currentCursor = p - removed;
    setText(current, m_currentCursor);
    if (m_desktop) {
        m_edit->setCaretOffset(m_currentCursor.value_or(current.size()));
        requestFocusNow();
    }
}

// Keeps the caret for the sticker panel: addStickerToText and deleteStickerFromText work at this
// offset.
void KIMUIKitInputTextField::onCursorChange() {
    m_currentCursor = m_edit->anchorOffset();
}

// Emptying the text also drops the reply, whereas handleSoftKeyBoardDelete drops it without
// looking at the text.
void KIMUIKitInputTextField::onDeleteText(const QString& text) {
    if (text.isEmpty() && m_model && m_model->repliedMessage()) {
        m_model->setRepliedMessage(std::nullopt);
    }
}

void KIMUIKitInputTextField::handleSoftKeyBoardDelete() {
    if (m_model && m_model->repliedMessage()) m_model->setRepliedMessage(std::nullopt);
}

// ---- keys --------------------------------------------------------------------------------------

bool KIMUIKitInputTextField::handleDesktopKeyEvent(QKeyEvent* event) {
    // Answers true for a key that was dealt with here and false for one left to the edit's own
    // handling. The checks run in order of precedence, so an open mention list gets Enter before
    // sending does.
    if (event->type() != QEvent::KeyPress) return false;
    const int key = event->key();
    const auto mods = event->modifiers();
    if (key == Qt::Key_Backspace) {
        // Both texts must be empty. m_lastText can lag behind the box, so a Backspace right after
        // the last character went does not yet drop the reply.
        if (text().isEmpty() && m_lastText.isEmpty()) {
            handleSoftKeyBoardDelete();
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter with one of these modifiers breaks the line at the caret: "abcd" with caret 2
        // becomes "ab\ncd" with caret 3. The keypad modifier is not in the mask, so Enter on the
        // number pad sends like the main key.
        if (mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) {
            const int at = m_edit->anchorOffset();
            QString current = text();
            if (at < 0 || at > current.size()) return true;
            current.insert(at, QLatin1Char('\n'));
            setText(current, at + 1);
            // Marks the new text as seen, so handleAtText does not take the line break for a typed
            // character.
            m_lastText = current;
            return true;
        }
        // During composition Enter belongs to the input method. This has to precede the list and
        // the submit, or confirming a candidate would send the message.
        if (m_edit->isComposing()) return false;
        if (m_isAtListShowing && m_model && !m_model->showAtMemberList().isEmpty()) {
            m_isAtListShowing = false;
            const int index = m_model->activeAtIndex();
            const auto& list = m_model->showAtMemberList();
            // The entry is copied into a temporary optional for the call, so handleAtMember can
            // empty the model's list while it uses the member. An index outside the list picks
            // nobody, yet the key is still consumed and nothing is sent.
            if (index >= 0 && index < list.size()) handleAtMember(list.at(index));
            return true;
        }
        onSubmitted();
        return true;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && m_isAtListShowing && m_model &&
        !m_model->showAtMemberList().isEmpty()) {
        const int count = static_cast<int>(m_model->showAtMemberList().size());
        const int index = m_model->activeAtIndex();
        // The selection stops at both ends and does not wrap: of 3 entries, Down on index 2 gives
        // min(3, 2) = 2.
        const int next =
            key == Qt::Key_Up ? std::max(index - 1, 0) : std::min(index + 1, count - 1);
        m_model->setActiveAtIndex(next);
        if (m_atPanel) m_atPanel->scrollToIndex(next);
        return true;
    }
    return false;
}

// ---- commands ----------------------------------------------------------------------------------

void KIMUIKitInputTextField::controllerHandler() {
    // The changed signal has no arguments, so the action and its values are read back from the
    // controller. A change without an action is ignored.
    if (!m_controller || !m_controller->actionType()) return;
    switch (*m_controller->actionType()) {
        case ActionType::setTextField: {
            const QString value = m_controller->textFieldValue();
            setText(value);
            // Text set by a command counts as already seen, so an "@" in it does not open the
            // mention list.
            m_lastText = value;
            requestFocusNow();
            break;
        }
        case ActionType::requestFocus:
            requestFocusNow();
            break;
        case ActionType::hideAllPanel:
            break;
        case ActionType::handleAtMember:
            handleAtMember(m_controller->atMember());
            break;
        case ActionType::longPressToAt:
            mentionMemberInMessage(m_controller->atUserID(), m_controller->atUserName());
            break;
    }
}

// ---- @-mentions --------------------------------------------------------------------------------

QString KIMUIKitInputTextField::getShowName(const GroupMemberInfo& member) {
    // Takes the first name that passes the check: group card, then nickname, then user ID. Mention
    // tags are "@" plus this name, so changing the order also changes the keys in
    // m_mentionedMembers.
    for (const auto& candidate :
         {member.nameCard, member.nickName, std::optional<QString>(member.userID)}) {
        if (auto ok = KorvaneUtils::checkStringWithoutSpace(candidate)) return *ok;
    }
    return QString();
}

QString KIMUIKitInputTextField::getSearchName(const GroupMemberInfo& member) {
    // The friend remark comes first here, and only the first accepted name is searched: a member
    // with remark "Bob" and nickname "Alice" is found by "bo" but not by "ali". Lower case matches
    // the keyword handleAtText prepares.
    for (const auto& candidate : {member.friendRemark, member.nameCard, member.nickName,
                                  std::optional<QString>(member.userID)}) {
        if (auto ok = KorvaneUtils::checkStringWithoutSpace(candidate)) return ok->toLower();
    }
    return QString();
}

// Either config may allow it for everybody; failing that, the user's own role has to be 300 or
// 400. Without a model the answer is no.
bool KIMUIKitInputTextField::canAtAll() const {
    if (!m_model) return false;
    const KIMUIKitChatConfig& config = m_model->chatConfig();
    const int role = roleOf(m_model->selfMemberInfo());
    return config.everyoneCanMentionAll || m_config.everyoneCanMentionAll || role == 300 ||
           role == 400;
}

QList<QString> KIMUIKitInputTextField::getUserIdFromMemberInfoMap() const {
    QList<QString> ids;
    for (const auto& [key, member] : m_mentionedMembers) ids.append(member.userID);
    return ids;
}

// Counts the entries of the diff's first run of one type. When both texts start alike, that is the
// length of the common prefix: "hi @Bob " against "hi @Bob" gives 7. When they differ from the
// first character on, it is the length of the first added or removed run. Two empty texts give 0.
int KIMUIKitInputTextField::firstDiffSegmentLength(const QString& oldText, const QString& newText) {
    const std::u16string a(reinterpret_cast<const char16_t*>(oldText.utf16()), oldText.size());
    const std::u16string b(reinterpret_cast<const char16_t*>(newText.utf16()), newText.size());
    dtl::Diff<char16_t, std::u16string> diff(a, b);
    diff.compose();
    const auto sequence = diff.getSes().getSequence();
    if (sequence.empty()) return 0;
    const auto firstType = sequence.front().second.type;
    int length = 0;
    for (const auto& entry : sequence) {
        if (entry.second.type != firstType) break;
        ++length;
    }
    return length;
}

// Locates an edit by size. Texts of equal length give nullopt even when a character was replaced.
std::optional<KIMUIKitChangedCharacter> KIMUIKitInputTextField::findChangedCharacter(
    const QString& oldText, const QString& newText) {
    if (newText.size() > oldText.size()) {
        int position = 0;
        // The scan stops at the first difference or at the end of the old text, so "ab" to "aXb"
        // gives position 1. The index stays valid because the new text is longer.
        while (position < oldText.size() && oldText.at(position) == newText.at(position)) {
            ++position;
        }
        return KIMUIKitChangedCharacter{position, newText.at(position), true};
    }
    if (newText.size() < oldText.size()) {
        int k = 0;
        // Compares from the end, so the position is where the caret stands after the deletion:
        // "abcd" to "abd" matches one character, which gives position 3 - 1 = 2 and the removed
        // "c".
        while (k < newText.size() &&
               newText.at(newText.size() - 1 - k) == oldText.at(oldText.size() - 1 - k)) {
            ++k;
        }
        if (k == newText.size()) {
            return KIMUIKitChangedCharacter{static_cast<int>(newText.size()),
                                            oldText.at(newText.size()), false};
        }
        return KIMUIKitChangedCharacter{static_cast<int>(newText.size() - k),
                                        oldText.at(oldText.size() - k - 1), false};
    }
    return std::nullopt;
}

// Finds where the mention panel goes by laying out the text up to and including the "@" at the
// box's width and taking the end of the last line. Returns the left offset and the height above
// the box's bottom edge, as placeAtPanel uses them.
std::pair<double, double> KIMUIKitInputTextField::getAtPosition(const QString& text, int atIndex,
                                                                double inputMaxWidth,
                                                                const QFont& font) {
    // Line breaks of the text break the layout's lines too (QTextLayout keeps a plain "\n" as a
    // character of the line).
    QString laidOut = text.left(atIndex + 1);
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    layout.beginLayout();
    double y = 0;
    QTextLine last;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(inputMaxWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The loop ends on an invalid line, so the last valid one is kept for the caret lookup.
        last = line;
    }
    layout.endLayout();
    double cx = 0;
    double cy = 0;
    if (last.isValid()) {
        // The caret's top-left corner at the end of the laid-out text.
        cx = last.cursorToX(atIndex + 1);
        cy = last.y();
    }
    // For a width of 600 and a caret at (100, 40), left is min(420, 116) = 116 and bottom is
    // max(86, 24) = 86. The left offset stays at least 180 short of the width, and bottom shrinks
    // line by line but not below 24.
    const double left = std::min(inputMaxWidth - 180, cx + 16);
    const double bottom = std::max(126 - cy, 24.0);
    return {left, bottom};
}

// Drops the members whose tag is no longer in the text. The list is rebuilt in order of first
// appearance, and a tag that occurs twice keeps one entry, so "@Bob hi @Bob" yields Bob once. Tags
// that were typed but never picked have no entry and are skipped.
void KIMUIKitInputTextField::updateMentionedMap() {
    static const QRegularExpression tagPattern(QStringLiteral("@([^@\\s]*)"));
    std::vector<std::pair<QString, GroupMemberInfo>> next;
    auto matches = tagPattern.globalMatch(text());
    while (matches.hasNext()) {
        const QString key = matches.next().captured(0);
        const auto old = std::find_if(m_mentionedMembers.begin(), m_mentionedMembers.end(),
                                      [&](const auto& entry) { return entry.first == key; });
        if (old == m_mentionedMembers.end()) continue;
        const bool already = std::any_of(next.begin(), next.end(),
                                         [&](const auto& entry) { return entry.first == key; });
        if (!already) next.push_back(*old);
    }
    m_mentionedMembers = std::move(next);
}

// Compares the box with m_lastText and reacts to the difference. One-to-one chats have no mentions
// and only record the text. A shorter text may cost a whole tag; after that the desktop updates
// its member list, while a phone opens the picker. Once the model check has passed, each way out
// leaves m_lastText equal to the box, which the next comparison relies on.
void KIMUIKitInputTextField::handleAtText() {
    if (!m_model) return;
    const QString oldText = m_lastText;
    const QString newText = text();
    if (m_conversation.type == ConvType::c2c) {
        m_lastText = newText;
        return;
    }
    if (newText.size() < oldText.size()) {
        const int p = firstDiffSegmentLength(oldText, newText);
        bool repaired = false;
        // Deleting part of a picked tag removes all of it. From "hi @Bob " to "hi @Bob" the common
        // prefix p is 7; searching from index 6, "@" is at 3 and the space at 7, so the tag is
        // "@Bob". If it is known, the text becomes "hi " with caret 3, the trailing space gone
        // too. A typed "@word" that was never picked is edited normally.
        if (p >= 2) {
            const int i = static_cast<int>(oldText.lastIndexOf(QLatin1Char('@'), p - 1));
            const int j = static_cast<int>(oldText.indexOf(QLatin1Char(' '), p - 1));
            if (i >= 0 && i < j) {
                const QString tag = oldText.mid(i, j - i);
                const bool known =
                    std::any_of(m_mentionedMembers.begin(), m_mentionedMembers.end(),
                                [&](const auto& entry) { return entry.first == tag; });
                if (known && tag.contains(oldText.at(p - 1))) {
                    const QString repairedText = oldText.left(i) + oldText.mid(j + 1);
                    setText(repairedText, i);
                    m_lastText = repairedText;
                    repaired = true;
                }
            }
        }
        if (!repaired) m_lastText = newText;
        // Runs after the repair has been written, so the removed tag also leaves the mentions.
        updateMentionedMap();
        // newText no longer matches the box after a repair, so the list logic below must not use
        // it.
        if (repaired) return;
    }
    if (m_desktop) {
        // Clears the selection, the offered members and the flag together; Enter and the arrow
        // keys check the last two.
        auto hide = [this] {
            m_model->setActiveAtIndex(-1);
            m_model->setShowAtMemberList({});
            m_isAtListShowing = false;
        };
        const auto change = findChangedCharacter(oldText, newText);
        if (!change) {
            hide();
        } else {
            // Several characters may arrive in one debounced change (fast typing, a commit of
            // the input method): the run inserted counts as typed.
            const int inserted = static_cast<int>(newText.size() - oldText.size());
            // From "hi " to "hi @bo" the position is 3 and 3 characters came in, so end is 6. The
            // nearest "@" before it is at 3, inside the inserted run, so it counts as just typed,
            // and the keyword is "bo".
            const int end = change->added ? change->position + inserted : change->position;
            const int i =
                end >= 1 ? static_cast<int>(newText.lastIndexOf(QLatin1Char('@'), end - 1)) : -1;
            const bool typedAt = change->added && i >= change->position;
            if (i < 0) {
                hide();
            } else {
                const QString keyword = newText.mid(i + 1, end - i - 1).toLower();
                // The place is worked out only when the "@" itself arrives, so the panel stays put
                // while the keyword grows.
                if (typedAt) {
                    const auto [left, bottom] =
                        getAtPosition(newText, i, m_inputMaxWidth, m_edit->font());
                    m_model->atPositionX = left;
                    m_model->atPositionY = bottom;
                    m_isAtListShowing = true;
                }
                // Falls back to the model's own user ID when the user's member record is absent,
                // so users are still kept out of their own list.
                const QString self = m_model->selfMemberInfo() ? m_model->selfMemberInfo()->userID
                                                               : m_model->selfUserID();
                QList<GroupMemberInfo> offered;
                for (const GroupMemberInfo& member : m_model->groupMemberList()) {
                    const QString name = getSearchName(member);
                    // The keyword may match anywhere in the name, and an empty one, right after
                    // "@", matches everybody who has a name.
                    if (name.isEmpty() || !name.contains(keyword)) continue;
                    if (member.userID == self) continue;
                    offered.append(member);
                }
                // Role 400 sorts first, then 300, then the rest; within a rank the shown name
                // decides.
                auto rank = [](const GroupMemberInfo& m) {
                    const int role = m.role.value_or(0);
                    return role == 400 ? 0 : role == 300 ? 1 : 2;
                };
                std::stable_sort(offered.begin(), offered.end(),
                                 [&](const GroupMemberInfo& a, const GroupMemberInfo& b) {
                                     if (rank(a) != rank(b)) return rank(a) < rank(b);
                                     return getShowName(a) < getShowName(b);
                                 });
                // The entry for all members is offered only until a keyword is typed, and only
                // next to real members. It is added after sorting so that it stays on top.
                if (canAtAll() && !offered.isEmpty() && keyword.isEmpty()) {
                    GroupMemberInfo all;
                    all.userID = ChatClient::kAtAllUserID;
                    all.nickName = kAllMembersName;
                    offered.prepend(all);
                }
                // The first entry starts out active, so Enter can take it at once.
                m_model->setActiveAtIndex(0);
                m_model->setShowAtMemberList(offered);
                m_isAtListShowing = !offered.isEmpty();
                placeAtPanel();
            }
        }
    } else if (!newText.isEmpty() && newText.endsWith(QLatin1Char('@')) &&
               newText.size() > oldText.size()) {
        // A phone opens the picker only when the text grew and now ends in "@". The text is
        // recorded first, so the same "@" does not open it again on the next change.
        m_lastText = newText;
        openPhoneAtPicker();
        return;
    }
    m_lastText = text();
}

// Shows the member picker over the whole window. It uses m_model without a check, so callers must
// have made sure of it, as handleAtText does. The box may disappear while the picker is open,
// hence the QPointer in the callback.
void KIMUIKitInputTextField::openPhoneAtPicker() {
    const bool canAll = canAtAll();
    QWidget* host = window();
    auto* page = new AtText(m_conversation.groupID.value_or(m_conversation.conversationID),
                            m_model->groupInfo(), m_model->groupMemberList(), canAll,
                            m_conversation.groupType.value_or(QString()), host);
    QPointer<KIMUIKitInputTextField> self(this);
    connect(page, &AtText::finished, this, [self](std::optional<QList<GroupMemberInfo>> chosen) {
        if (!self) return;
        // Back in the chat the typing goes on in the box, whatever the picker answered.
        self->requestFocusNow();
        // No value means that nothing was picked, and the typed "@" stays in the text.
        if (!chosen) return;
        QString current = self->text();
        bool first = true;
        for (const GroupMemberInfo& member : *chosen) {
            const QString name = getShowName(member);
            self->m_mentionedMembers.emplace_back(QStringLiteral("@") + name, member);
            // The text already ends in the typed "@", so the first name goes in without one: "hi
            // @" with Bob and Ann becomes "hi @Bob @Ann ".
            current += (first ? QString() : QStringLiteral("@")) + name + QLatin1Char(' ');
            first = false;
        }
        self->setText(current);
        self->m_lastText = current;
    });
    page->show();
    page->raise();
}

// Replaces everything from the nearest "@" before the caret up to the caret: "hi @bo" with caret 6
// and name "Bob" becomes "hi @Bob ", with the caret at 3 + 3 + 2 = 8, after the space. Without an
// "@" before the caret the text stays as it is.
void KIMUIKitInputTextField::replaceAtTag(const QString& name) {
    const int c = m_edit->anchorOffset();
    const QString current = text();
    const int i = c >= 1 ? static_cast<int>(current.lastIndexOf(QLatin1Char('@'), c - 1)) : -1;
    if (i < 0) return;
    const QString next =
        current.left(i) + QStringLiteral("@") + name + QLatin1Char(' ') + current.mid(c);
    setText(next, i + name.size() + 2);
    m_lastText = next;
}

// Records the member, completes the tag in the text and closes the list. Members with the same
// shown name share one key, so the one picked last replaces the earlier one.
void KIMUIKitInputTextField::handleAtMember(const std::optional<GroupMemberInfo>& member) {
    if (!member) return;
    const QString name = getShowName(*member);
    const QString key = QStringLiteral("@") + name;
    auto existing = std::find_if(m_mentionedMembers.begin(), m_mentionedMembers.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    if (existing != m_mentionedMembers.end()) {
        existing->second = *member;
    } else {
        m_mentionedMembers.emplace_back(key, *member);
    }
    replaceAtTag(name);
    if (m_model) {
        m_model->setShowAtMemberList({});
        m_model->setActiveAtIndex(-1);
    }
    m_isAtListShowing = false;
    requestFocusNow();
}

// Appends a mention at the end of the text, wherever the caret is. An empty user ID only gives the
// box the focus.
void KIMUIKitInputTextField::mentionMemberInMessage(const QString& userID, const QString& name) {
    if (userID.isEmpty()) {
        requestFocusNow();
        return;
    }
    GroupMemberInfo member;
    member.userID = userID;
    member.nickName = name;
    if (m_model) {
        // The group's own record is preferred, since its card or nickname decides the tag; the
        // passed name serves only if the user is not in the list.
        for (const GroupMemberInfo& m : m_model->groupMemberList()) {
            if (m.userID == userID) {
                member = m;
                break;
            }
        }
    }
    const QString tag = QStringLiteral("@") + getShowName(member);
    auto existing = std::find_if(m_mentionedMembers.begin(), m_mentionedMembers.end(),
                                 [&](const auto& entry) { return entry.first == tag; });
    if (existing != m_mentionedMembers.end()) {
        existing->second = member;
    } else {
        m_mentionedMembers.emplace_back(tag, member);
    }
    // The trailing space closes the tag: handleAtText looks for it to find where a damaged tag
    // ends.
    const QString next = text() + tag + QLatin1Char(' ');
    setText(next);
    requestFocusNow();
    m_lastText = next;
}

// ---- building ----------------------------------------------------------------------------------

QList<CustomStickerPackage> KIMUIKitInputTextField::generateStickerList(
    const KIMUIKitChatConfig& config) {
    // The order of this list is the order of the tabs: the two built-in groups, the emoji, then
    // the packages from the config.
    QList<CustomStickerPackage> list;
    auto fromGroup = [](const KIMUIKitFaceGroup& group) {
        CustomStickerPackage package;
        package.name = group.name;
        package.baseUrl = QStringLiteral("assets/custom_face_resource/") + group.name;
        for (int i = 0; i < group.fileNames.size(); ++i) {
            package.stickerList.append(CustomSticker{group.fileNames.at(i), i, std::nullopt});
        }
        package.menuItem = CustomSticker{group.icon, 0, std::nullopt};
        package.isEmoji = true;
        package.isCustomSticker = true;
        return package;
    };
    list.append(fromGroup(KIMUIKitStickerTable::defaultGroup()));
    list.append(fromGroup(KIMUIKitStickerTable::classicGroup()));
    CustomStickerPackage emoji;
    emoji.name = QStringLiteral("defaultEmoji");
    for (char32_t cp : StickerPanelConfig::defaultUnicodeEmojiList()) {
        // The name is the code point in decimal, such as "128512" for U+1F600. The set code point
        // is what makes the panel draw the entry from the font and report it as an emoji.
        emoji.stickerList.append(CustomSticker{QString::number(cp), 0, cp});
    }
    // value(0) gives a default entry when the list is empty, where at(0) would assert.
    emoji.menuItem = emoji.stickerList.value(0);
    list.append(emoji);
    if (config.stickerPanelConfig) list.append(config.stickerPanelConfig->customStickerPackages);
    return list;
}

void KIMUIKitInputTextField::onModelChanged() {
    if (m_wide) m_wide->refresh();
    if (m_narrow) m_narrow->refresh();
    placeAtPanel();
}

// Shows the panel above the box, or hides it when nobody is offered. refresh runs before the
// height is read, so the position is worked out from the refreshed panel.
void KIMUIKitInputTextField::placeAtPanel() {
    if (!m_atPanel || !m_model) return;
    QWidget* host = m_atPanel->parentWidget();
    if (!host) return;
    m_atPanel->refresh();
    if (m_model->showAtMemberList().isEmpty()) {
        m_atPanel->hide();
        return;
    }
    // The offsets count from the left and the bottom of the chat pane that holds the box.
    const QPoint boxBottomLeft = mapTo(host, QPoint(0, height()));
    const int left = boxBottomLeft.x() + static_cast<int>(m_model->atPositionX);
    const int bottom = static_cast<int>(m_model->atPositionY);
    // With the box's bottom left at (0, 500), offsets 116 and 86 and a panel 200 high, it lands at
    // (116, 214). Both coordinates are held at 0 or more, so the panel does not start outside the
    // pane.
    m_atPanel->move(std::max(0, left),
                    std::max(0, boxBottomLeft.y() - bottom - m_atPanel->height()));
    m_atPanel->show();
    m_atPanel->raise();
}

void KIMUIKitInputTextField::kuiBuild(const KUIKitBuildValue&) {
    if (m_wide) m_wide->refresh();
    if (m_narrow) m_narrow->refresh();
}

void KIMUIKitInputTextField::resizeEvent(QResizeEvent* event) {
    KIMUIKitState::resizeEvent(event);
    // getAtPosition wraps the text at this width, so it has to follow each resize.
    m_inputMaxWidth = width();
}
