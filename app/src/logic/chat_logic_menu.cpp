// The chat page's own message menu, the mute sheet and collecting a message.

#include "business_logic/kui_chat_separate_view_model.h"
#include "chat_client.h"
#include "chat_logic.h"
#include "clock.h"
#include "data_services/kit_chat_client.h"
#include "group_manager.h"
#include "records/chat_enums.h"
#include "src/forward_action_sheet.h"
#include "src/provider/default_theme_data.h"
#include "src/widgets/app_style.h"
#include "src/widgets/tinted_icon.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/utils/kui_text_scale.h"
#include "utils/custom_message/link_message.h"
#include "utils/toast_utils.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Serves two tests: it marks a theme as dark in isDarkMenuTheme and picks the card background in
// buildCustomMenu.
const QColor kDarkPrimaryChatMenu(0xFF141519);

// Either sign is enough: the dark primary colour or white app bar text. An unset primaryColor
// compares unequal, so the app bar text then decides alone.
bool isDarkMenuTheme(const KUITheme& theme) {
    return theme.primaryColor == kDarkPrimaryChatMenu || theme.appbarTextColor == QColor(Qt::white);
}

// Gives only the base name of the icon; ChatMenuRow::paintEvent adds the resource folder and
// ".svg". The switch has no default label, so a compiler can warn when a new MenuAction is not
// handled here.
QString iconOfChatMenu(ChatLogic::MenuAction action) {
    switch (action) {
        case ChatLogic::MenuAction::copy:
            return QStringLiteral("copy");
        case ChatLogic::MenuAction::saveAs:
            return QStringLiteral("download");
        case ChatLogic::MenuAction::reply:
            return QStringLiteral("reply");
        case ChatLogic::MenuAction::collect:
            return QStringLiteral("bookmark");
        case ChatLogic::MenuAction::mute:
            return QStringLiteral("notes_off");
        case ChatLogic::MenuAction::remove:
            return QStringLiteral("delete_outline");
        case ChatLogic::MenuAction::recall:
            return QStringLiteral("undo");
    }
    return {};
}

// One row of the menu: a 20 px icon, 12 px space and the text at size 14, highlighted on hover.
class ChatMenuRow : public QAbstractButton {
public:
    ChatMenuRow(const QString& text, const QString& icon, QColor color, QColor hover,
                QWidget* parent)
        : QAbstractButton(parent), m_icon(icon), m_color(color), m_hover(hover) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // Lets Qt track hovering for this widget; paintEvent reads the result through
        // underMouse().
        setAttribute(Qt::WA_Hover);
        QFont f = font();
        KUITextScale::setFont(this, f, 14);
        // 10 px of padding above and below the 20 px icon, 40 px in total.
        setFixedHeight(10 + 20 + 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) p.fillRect(rect(), m_hover);
        // Tinted on each paint with the current device pixel ratio, so the icon stays sharp after
        // the window moves to a screen with another scale.
        const QPixmap glyph =
            tintedSvg(QStringLiteral(":/assets/chat_page/") + m_icon + QStringLiteral(".svg"), 20,
                      m_color, devicePixelRatioF());
        p.drawPixmap(16, (height() - 20) / 2, glyph);
        p.setPen(m_color);
        p.setFont(font());
        // The text starts at 16 + 20 + 12 = 48 px and stops 16 px before the right edge. A row 170
        // px wide would leave 106 px for it.
        p.drawText(QRect(16 + 20 + 12, 0, width() - 48 - 16, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // The highlight is worked out while painting, so entering and leaving need only ask for a
    // repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QString m_icon;
    QColor m_color;
    QColor m_hover;
};

// The card: 8 px corners, a soft shadow, rows in order.
class ChatMenuCard : public QWidget {
public:
    ChatMenuCard(QColor background, QWidget* parent) : QWidget(parent), m_background(background) {
        // Nothing is filled behind the card, so the corners outside the rounded path show what
        // lies below them.
        setAttribute(Qt::WA_TranslucentBackground);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        // Alpha 51 of 255 is 20 percent black.
        shadow->setColor(QColor(0, 0, 0, 51));
        shadow->setOffset(0, 4);
        shadow->setBlurRadius(10);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, m_background);
    }

private:
    QColor m_background;
};

}  // namespace

// Own messages depend on their age alone: once the window has passed, being a group admin does not
// bring the recall back. For other messages, and for those with no isSelf, only an admin in a
// group may recall.
bool ChatLogic::isRecallable(const ChatMessage& message) const {
    if (message.isSelf.value_or(false)) {
        // The clock counts milliseconds and the timestamp seconds. A clock of 1000500 ms and a
        // timestamp of 1000 give an age of 0.5 s. The comparison is strict, so an age equal to the
        // window is already too old, and a missing timestamp counts as 0.
        const double now = Clock::instance().nowMs() / 1000.0;
        return now - double(message.timestamp.value_or(0)) < kOwnRecallWindowSecs;
    }
    return m_conversation.type == 2 && m_isGroupAdmin;
}

// The order of appending is the order of the rows on screen. Reply, collect and remove are there
// for each message; the rest depend on type, role and age. An admin who opens the menu on another
// member's image gets all seven actions, while a fresh own text in a one-to-one chat gets copy,
// reply, collect, remove and recall.
QList<ChatLogic::MenuAction> ChatLogic::menuActionsFor(const ChatMessage& message) const {
    const auto type = static_cast<ElemType>(message.elemType);
    QList<MenuAction> actions;
    if (type == ElemType::kText || type == ElemType::kImage) actions.append(MenuAction::copy);
    if (type == ElemType::kImage || type == ElemType::kVideo || type == ElemType::kFile)
        actions.append(MenuAction::saveAs);
    actions.append(MenuAction::reply);
    actions.append(MenuAction::collect);
    // Muting needs a sender known to be someone else, so an absent isSelf leaves the row out.
    if (m_conversation.type == 2 && m_isGroupAdmin && message.isSelf.has_value() &&
        !*message.isSelf)
        actions.append(MenuAction::mute);
    actions.append(MenuAction::remove);
    if (isRecallable(message)) actions.append(MenuAction::recall);
    return actions;
}

QString ChatLogic::menuActionText(MenuAction action) {
    switch (action) {
        case MenuAction::copy:
            return QStringLiteral("复制");
        case MenuAction::saveAs:
            return QStringLiteral("另存为");
        case MenuAction::reply:
            return QStringLiteral("回复");
        case MenuAction::collect:
            return QStringLiteral("收藏");
        case MenuAction::mute:
            return QStringLiteral("禁言");
        case MenuAction::remove:
            return QStringLiteral("删除");
        case MenuAction::recall:
            return QStringLiteral("撤回");
    }
    return {};
}

// Works with an assumed height, because showCustomMenu asks for the place before the card is
// built. Both values are in window coordinates.
QPoint ChatLogic::menuPlacement(QPoint pos, QSize window) {
    int x = pos.x();
    int y = pos.y();
    // On overflow the card goes to a fixed distance from the edge, whatever the exact click was.
    // In a window of 1000 by 700, a click that overflows both ways gives (830, 370).
    if (x + kMenuWidth > window.width()) x = window.width() - 170;
    if (y + kMenuProbeHeight > window.height()) y = window.height() - 330;
    return {x, y};
}

// Only records the card that closeMenu will hide. It does not close an earlier one, so callers do
// that first.
void ChatLogic::setMenuEntry(QWidget* entry) {
    m_menuEntry = entry;
}

// Closes an open menu, then builds a new card as a child of the top-level window. That parent
// keeps the card from being clipped to the page and matches the coordinates menuPlacement works
// in.
void ChatLogic::showCustomMenu(QPoint globalPos, const ChatMessage& message) {
    closeMenu(true);
    if (!m_page) return;
    QWidget* overlay = m_page->window();
    if (!overlay) return;
    const QPoint at = menuPlacement(overlay->mapFromGlobal(globalPos), overlay->size());
    // Picking a row closes with force, since a quick pick inside the guard time would otherwise
    // leave the menu open.
    QWidget* card = buildCustomMenu(
        message, [this]() { closeMenu(true); }, overlay);
    card->setObjectName(QStringLiteral("chatMessageMenu"));
    card->setFixedWidth(kMenuWidth);
    // The width is fixed first, so this step settles the height from the rows.
    card->adjustSize();
    card->move(at);
    card->show();
    card->raise();
    setMenuEntry(card);
    // Starts the guard time that closeMenu checks.
    m_menuOpenedAt = Clock::instance().nowMs();
}

// An unforced close is ignored for kMenuCloseGuardMs after opening, so an event arriving together
// with the opening click does not shut the menu at once. Calling it with no menu open is harmless.
void ChatLogic::closeMenu(bool force) {
    if (!force && Clock::instance().nowMs() - m_menuOpenedAt < kMenuCloseGuardMs) return;
    if (QWidget* entry = m_menuEntry.data()) {
        entry->hide();
        // Deletion has to wait for the event loop: this may run inside the clicked handler of a
        // row that belongs to the card, and that row must outlive its own signal.
        entry->deleteLater();
    }
    m_menuEntry = nullptr;
}

QWidget* ChatLogic::buildCustomMenu(const ChatMessage& message, std::function<void()> onClose,
                                    QWidget* parent) {
    const KUITheme theme = DefaultThemeData::toKitTheme(DefaultThemeData::instance().theme());
    const bool dark = isDarkMenuTheme(theme);
    // The alpha values stand for shares of 255: about 70 percent white or 87 percent black for
    // text, and 10 or 5 percent for the hover fill.
    const QColor text = dark ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 222);
    const QColor hover = dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 13);
    const QColor background =
        theme.primaryColor == kDarkPrimaryChatMenu ? QColor(0xFF2F3136) : QColor(Qt::white);
    auto* card = new ChatMenuCard(background, parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (MenuAction action : menuActionsFor(message)) {
        const QColor colour = action == MenuAction::remove ? QColor(Qt::red) : text;
        auto* row =
            new ChatMenuRow(menuActionText(action), iconOfChatMenu(action), colour, hover, card);
        row->setObjectName(QStringLiteral("chatMenuRow"));
        QPointer<ChatLogic> self(this);
        // The message is captured by value, so the action still has its data once the menu is
        // closed. The card as context ends the connection with it, and the weak pointer covers a
        // ChatLogic destroyed before or during onClose.
        QObject::connect(row, &QAbstractButton::clicked, card, [self, action, message, onClose]() {
            // The menu closes at once; the actions are started, not waited for.
            if (onClose) onClose();
            if (self) self->runMenuAction(action, message);
        });
        column->addWidget(row);
    }
    return card;
}

// Reply, remove and recall go through the chat controller's model and do nothing without one; the
// other actions do not use it. Coroutines started here are not awaited, so they carry on after
// this method returns.
void ChatLogic::runMenuAction(MenuAction action, const ChatMessage& message) {
    KUIChatSeparateViewModel* model = m_chatController ? m_chatController->model() : nullptr;
    const auto type = static_cast<ElemType>(message.elemType);
    switch (action) {
        case MenuAction::copy:
            copyMessage(message);
            break;
        case MenuAction::saveAs:
            // A message has one type, so at most one of the three downloads starts.
            if (type == ElemType::kImage) downloadMessageImage(message);
            if (type == ElemType::kVideo) downloadVideo(message);
            if (type == ElemType::kFile) downloadFile(message);
            break;
        case MenuAction::reply:
            if (model) model->setRepliedMessage(message);
            break;
        case MenuAction::collect:
            addToCollection(message);
            break;
        case MenuAction::mute:
            // The message's sender is the member to be muted.
            showMuteModals(message.sender);
            break;
        case MenuAction::remove:
            if (model) model->deleteMsg(message.msgID);
            break;
        case MenuAction::recall:
            // An absent isSelf counts as own here: such a recall is a plain one.
            if (model) model->revokeMsg(message.msgID, !message.isSelf.value_or(true));
            break;
    }
}

// Returns the text and the link to collect. Two empty strings mean that the message cannot be
// collected, which is how addToCollection recognises videos, files and other types that reach the
// default case.
std::pair<QString, QString> ChatLogic::collectionContentOf(const ChatMessage& message) {
    switch (static_cast<ElemType>(message.elemType)) {
        case ElemType::kText:
            return {message.textElem ? message.textElem->text : QString(), QString()};
        case ElemType::kImage: {
            // The empty list must be ruled out before first() is called below.
            if (!message.imageElem || message.imageElem->imageList.isEmpty()) return {};
            const QList<ImageVariant>& variants = message.imageElem->imageList;
            QString link = variants.first().url;
            // The variant of type 0 wins, and the first one is the fallback. With types 1, 0, 2
            // the second URL is taken; with 1, 2 the first.
            for (const ImageVariant& variant : variants) {
                if (variant.type == 0) {
                    link = variant.url;
                    break;
                }
            }
            return {QStringLiteral("[图片]"), link};
        }
        case ElemType::kCustom: {
            const std::optional<LinkMessage> link = getLinkMessage(message.customElem);
            if (!link) return {};
            const QString text = link->text.value_or(QString());
            // A link without text gets a fixed label, so its content is not empty.
            return {text.isEmpty() ? QStringLiteral("链接") : text, link->link.value_or(QString())};
        }
        default:
            return {};
    }
}

// Takes the message by value, because the coroutine can run on after the caller's reference has
// gone.
QCoro::Task<> ChatLogic::addToCollection(ChatMessage message) {
    const auto [content, link] = collectionContentOf(message);
    // The pair only decides whether collecting is possible; the store receives the whole message.
    // An empty text message is refused here too.
    if (content.isEmpty() && link.isEmpty()) {
        ToastUtils::toast(QStringLiteral("不支持的消息类型"));
        co_return;
    }
    const bool stored = co_await backend().addCollection(std::move(message));
    // A refusal was shown by the collections store with the server's reason.
    if (stored) ToastUtils::toastSuccess(kCollectedText);
}

// Pairs each label with its length in seconds, in the order the sheet offers them. 0 lifts a mute,
// and 30 days is 30 * 86400 = 2592000.
const QList<std::pair<QString, qint64>>& ChatLogic::muteDurations() {
    static const QList<std::pair<QString, qint64>> durations = {
        {QStringLiteral("解除禁言"), 0}, {QStringLiteral("10分钟"), 600},
        {QStringLiteral("1小时"), 3600}, {QStringLiteral("12小时"), 43200},
        {QStringLiteral("1天"), 86400},  {QStringLiteral("30天"), 2592000}};
    return durations;
}

// An empty result means that nothing was chosen. It has to stay distinct from 0, which is a real
// choice that lifts the mute, so callers must test the optional and not the number.
QCoro::Task<std::optional<qint64>> ChatLogic::chooseMuteSecondsSheet(QWidget* context) {
    korvane::ForwardActionSheet::Options options;
    options.message = QStringLiteral("选择禁言时间");
    options.dark = AppStyle::isDark();
    for (const auto& [text, seconds] : muteDurations())
        options.actions.append(
            {QStringLiteral("muteDuration"), text, QVariant::fromValue(seconds), std::nullopt});
    const std::optional<QVariant> value =
        co_await korvane::ForwardActionSheet::show(context, std::move(options));
    if (!value || !value->isValid()) co_return std::nullopt;
    co_return value->toLongLong();
}

QCoro::Task<> ChatLogic::showMuteModals(QString userID) {
    if (userID.isEmpty()) co_return;
    // The chat page can be closed while the sheet is open, so members may be used after the wait
    // only if this pointer is still set.
    QPointer<ChatLogic> self(this);
    const std::optional<qint64> seconds = co_await backend().chooseMuteSeconds(m_page);
    if (!self || !seconds) co_return;
    co_await setMute(userID, *seconds);
}

QCoro::Task<> ChatLogic::setMute(QString userID, qint64 seconds) {
    // The group as the record stores it, not an ID derived from the conversation ID.
    const QString groupID = m_conversation.groupID.value_or(QString());
    if (groupID.isEmpty()) co_return;
    // No member of this object is used after this wait, which is why no weak pointer is needed
    // here.
    const ChatResult result =
        co_await kitChatClient().groupManager().muteMember(groupID, userID, seconds);
    if (result.code != 0) {
        ToastUtils::toast(QStringLiteral("操作失败") + QStringLiteral(": ") + result.desc);
    } else {
        // 0 seconds was a request to lift the mute and gets its own text.
        ToastUtils::toast(seconds > 0 ? QStringLiteral("禁言成功") : QStringLiteral("已解除禁言"));
    }
}
