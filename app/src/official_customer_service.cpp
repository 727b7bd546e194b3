/*
 * Builds the chat page for one customer-service conversation: it configures the kit's chat screen,
 * supplies the title bar, input area, message menu and message hooks, and paints the background.
 * The rules are free functions over message values; the page hands some to the kit and asks others
 * when a menu opens. A menu choice travels as an id string from menuEntries through the tooltip
 * callbacks to handleAction, which works on the chat's view model. Forward and profile screens are
 * pushed on the navigator. Coroutines that use the page after a wait hold a QPointer to it and
 * test that first.
 */
#include "official_customer_service.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "clock.h"
#include "config.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/service_locator.h"
#include "forward_action_sheet.h"
#include "forward_message_screen.h"
#include "korvane_page.h"
#include "logic/chat_logic.h"
#include "navigator.h"
#include "provider/chat_background_model.h"
#include "provider/local_setting.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"
#include "ui/widgets/image_cache.h"
#include "user_profile/user_profile.h"
#include "utils/custom_message/calling_message_data_provider.h"
#include "utils/http_utils.h"
#include "utils/log_utils.h"
#include "utils/message_encryption.h"
#include "utils/toast_utils.h"
#include "widgets/tinted_icon.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString kTapLogServiceChat = QStringLiteral("官方客服页面点击头像");
constexpr QRgb kLabelColourServiceChat = 0xFF333333;
constexpr int kLabelPxServiceChat = 10;
constexpr int kTitlePxServiceChat = 17;
constexpr int kUiStatusUnsetServiceChat = 6;
constexpr int kStatusFailedServiceChat = 3;

// Returns a copy of the current theme, so a caller that must follow theme changes has to ask
// again. Without a registered theme model the default theme stands in.
KUITheme currentThemeServiceChat() {
    if (auto* model = serviceLocator.get<KUIThemeViewModel>()) return model->theme();
    return KUITheme::defaultTheme();
}

// A theme counts as dark when its title bar text is white. rgb() leaves alpha out, so a
// half-transparent white counts too; a theme that sets no text colour is light.
bool isDarkServiceChat(const KUITheme& theme) {
    return theme.appbarTextColor && theme.appbarTextColor->rgb() == QColor(Qt::white).rgb();
}

// A reply field as text: strings as they are, numbers in decimal, anything else none.
std::optional<QString> jsonTextServiceChat(const nlohmann::ordered_json& object, const char* key) {
    // The key is tested before at(), which throws when it is missing.
    if (!object.is_object() || !object.contains(key)) return std::nullopt;
    const nlohmann::ordered_json& value = object.at(key);
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
    if (value.is_number_float()) return QString::number(value.get<double>());
    return std::nullopt;
}

// Inverts the colours and keeps the alpha: a light grey F5F5F5 becomes 0A0A0A. The conversion to
// ARGB32 comes first so that the inversion works on plain, not premultiplied, colour values.
QPixmap invertedServiceChat(const QPixmap& picture) {
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    image.invertPixels(QImage::InvertRgb);
    return QPixmap::fromImage(image);
}

// The plain title bar: the back arrow at the left and the title centred over the whole bar.
class ServiceChatAppBar : public QWidget {
public:
    // Colours are taken from the theme once, here; the bar keeps no link to the theme afterwards.
    ServiceChatAppBar(const KUITheme& theme, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("serviceChatAppBar"));
        setFixedHeight(OfficialCustomerService::kAppBarHeight);
        m_background = theme.appbarBgColor.value_or(
            QColor::fromRgba(OfficialCustomerService::kDefaultAppBarColour));
        const QColor text = theme.appbarTextColor.value_or(QColor(Qt::black));
        back = new QToolButton(this);
        back->setObjectName(QStringLiteral("serviceChatBack"));
        back->setAutoRaise(true);
        back->setCursor(Qt::PointingHandCursor);
        back->setIcon(QIcon(tintedIcon(QStringLiteral("arrow_back"), 24, text)));
        back->setIconSize(QSize(24, 24));
        back->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: transparent; }"));
        title = new QLabel(this);
        title->setObjectName(QStringLiteral("serviceChatTitle"));
        title->setAlignment(Qt::AlignCenter);
        QFont font = title->font();
        KUITextScale::setFont(title, font, kTitlePxServiceChat);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, text);
        title->setPalette(palette);
    }

    // Public so that buildAppBar can set the text and connect the click. Both widgets are children
    // of the bar and are destroyed with it.
    QToolButton* back = nullptr;
    QLabel* title = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
    }
    // The children are placed by hand, without a layout, because a layout would centre the title
    // in the space beside the arrow and not over the bar.
    void resizeEvent(QResizeEvent*) override {
        // With the bar 56 high the button sits at y = 4 and ends at x = 52, just before the
        // title's left edge at 56. A bar 360 wide leaves the title 248; qMax keeps a very narrow
        // bar from giving a negative width.
        back->setGeometry(4, (height() - 48) / 2, 48, 48);
        // Centred over the bar, clear of the arrow on both sides.
        title->setGeometry(56, 0, qMax(0, width() - 112), height());
    }

private:
    QColor m_background;
};

}  // namespace

namespace korvane {

namespace ServiceChatRules {

bool canRevoke(const ChatMessage& message, qint64 nowMs) {
    if (!message.isSelf.value_or(true)) return false;
    // Example: a client status of 3 with a UI mark of 6 yields 6, so the message does not count as
    // failed. If no status results at all, the comparison with 3 is false and the message is not
    // held back either.
    const std::optional<int> status =
        (!message.status || message.uiStatus == kUiStatusUnsetServiceChat) ? message.uiStatus
                                                                           : message.status;
    if (status == kStatusFailedServiceChat) return false;
    // Without a send time the age can't be worked out, so the message is not revocable.
    if (!message.timestamp) return false;
    // Whole seconds of the current time (from microseconds, as the service counts).
    const qint64 nowSecs = (nowMs * 1000) / 1000000;
    // The timestamp is in seconds and the limit is exclusive: sent at 1000, a message is revocable
    // at nowMs 1119999 (second 1119, age 119) and no longer at 1120000 (age 120).
    return nowSecs - *message.timestamp < kRevokeWindowSecs;
}

// The result has four to six entries: a picture that can't be revoked gets four, a text that can
// be revoked gets six. The list order is also the drawing order in both menus.
QList<ServiceChatMenuEntry> menuEntries(const ChatMessage& message, bool canRevoke) {
    QList<ServiceChatMenuEntry> entries;
    if (message.elemType == static_cast<int>(ElemType::kText)) {
        entries.append({QStringLiteral("copy"), QStringLiteral("复制"),
                        QStringLiteral(":/images/copy_message.png")});
    }
    entries.append({QStringLiteral("forward"), QStringLiteral("转发"),
                    QStringLiteral(":/images/forward_message.png")});
    entries.append({QStringLiteral("reply"), QStringLiteral("引用"),
                    QStringLiteral(":/images/chat_outline.png")});
    // This entry shares its id with the one before it, so an id does not single out an entry;
    // handleAction treats the two alike. Code that needs one certain entry has to go by index.
    entries.append({QStringLiteral("reply"), QStringLiteral("回复"),
                    QStringLiteral(":/images/forum_outline.png")});
    entries.append({QStringLiteral("delete"), QStringLiteral("删除"),
                    QStringLiteral(":/images/delete_message.png")});
    if (canRevoke) {
        entries.append({QStringLiteral("revoke"), QStringLiteral("撤回"),
                        QStringLiteral(":/images/revoke_message.png")});
    }
    return entries;
}

bool looksEncrypted(const QString& text) {
    return app::MessageEncryption::isEncrypted(text);
}

// The chat page's own hook.
QCoro::Task<std::optional<ChatMessage>> decryptIncoming(ChatMessage message) {
    // The coroutine owns its parameter, so moving from it is fine. It never suspends and always
    // returns a message, so this hook drops nothing; dropping is left to displayedMessage.
    co_return ChatLogic::decryptTextMessage(std::move(message));
}

// Tests run from cheap to costly: the element type guards the parsing of a call record, and
// decryption is tried only on a non-empty text that passes the cipher test.
MessageFilterResult displayedMessage(const ChatMessage& message) {
    // Only custom messages carry call records.
    if (message.elemType == static_cast<int>(ElemType::kCustom) &&
        CallingMessageDataProvider(message).isHidden()) {
        return MessageFilterResult::drop();
    }
    if (message.elemType != static_cast<int>(ElemType::kText) || !message.textElem ||
        message.textElem->text.isEmpty() || !looksEncrypted(message.textElem->text)) {
        return MessageFilterResult::shown();
    }
    // Decryption yields a separate message. The one passed in is const and keeps its cipher text;
    // only the display gets the plain text.
    ChatMessage decrypted = ChatLogic::decryptTextMessage(message);
    // A text that only looks like a cipher text comes back unchanged: no copy for it.
    if (decrypted.textElem->text == message.textElem->text) return MessageFilterResult::shown();
    return MessageFilterResult::replace(std::move(decrypted));
}

QList<ChatMessage> displayList(const QList<ChatMessage>& messages) {
    QList<ChatMessage> shown;
    shown.reserve(messages.size());
    for (const ChatMessage& message : messages) {
        MessageFilterResult result = displayedMessage(message);
        // A dropped message leaves no gap, so the result can be shorter than the input and an
        // index in one list need not fit the other.
        if (result.dropped) continue;
        shown.append(result.replacement ? std::move(*result.replacement) : message);
    }
    return shown;
}

KIMUIKitChatConfig chatConfig(std::optional<bool> isShowReadingStatus) {
    KIMUIKitChatConfig config;
    // A setting that was never made counts as off. applySettings later rewrites this one switch on
    // the running chat.
    config.enableReadReceipt = isShowReadingStatus.value_or(false);
    config.urlPreviewType = UrlPreviewType::onlyHyperlink;
    config.enableMessageMenu = true;
    config.enableReactions = true;
    config.enableDesktopHoverBar = true;
    config.showMorePanelButton = true;
    // As on the chat page.
    config.adminRecallByModify = true;
    config.everyoneCanMentionAll = true;
    return config;
}

}  // namespace ServiceChatRules

// The entries are built from the members, since the message parameter has been moved from by then.
// This relies on m_message and m_canRevoke being declared before m_entries in the class. The
// entries then stay fixed, so an open menu does not change when the revoke window runs out.
ChatLongPressMenu::ChatLongPressMenu(ChatMessage message, bool canRevoke,
                                     std::function<void(const QString& id)> onAction,
                                     QWidget* parent)
    : QWidget(parent),
      m_message(std::move(message)),
      m_canRevoke(canRevoke),
      m_onAction(std::move(onAction)),
      m_entries(ServiceChatRules::menuEntries(m_message, m_canRevoke)) {
    setObjectName(QStringLiteral("serviceChatLongPressMenu"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, so that the menu grows taller when its entries wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The one source of entry geometry: painting, hit testing and the height all use it, so what is
// drawn and what reacts to a tap agree. Entries advance by 66 (54 + 12) and are 42 high (22 + 6 +
// 14).
QList<QRect> ChatLongPressMenu::layoutFor(int width) const {
    QList<QRect> rects;
    const int entryHeight = kIconSize + kIconLabelGap + kLabelHeight;
    int x = kPadding;
    int y = kPadding;
    for (int i = 0; i < m_entries.size(); ++i) {
        // At width 334 the fifth entry starts at x = 272 and ends at 326, exactly the limit, so it
        // fits; the sixth wraps to x = 8, y = 66. The test x > kPadding keeps the first entry of a
        // row from wrapping, so a very narrow menu becomes one column without empty rows.
        if (x > kPadding && x + kEntryWidth > width - kPadding) {
            x = kPadding;
            y += entryHeight + kRunSpacing;
        }
        rects.append(QRect(x, y, kEntryWidth, entryHeight));
        x += kEntryWidth + kSpacing;
    }
    return rects;
}

int ChatLongPressMenu::heightForWidth(int width) const {
    const QList<QRect> rects = layoutFor(width);
    if (rects.isEmpty()) return 2 * kPadding;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. Six entries at width
    // 334 end at 107, which gives a height of 116; a single row gives 58.
    return rects.last().bottom() + 1 + kPadding;
}

QSize ChatLongPressMenu::sizeHint() const {
    // The hint asks for the reference width, but its height follows the current width, so that
    // wrapped rows find room: six entries at width 200 stand two to a row and give 174.
    const int width = this->width() > 0 ? this->width() : kReferenceWidth;
    return QSize(kReferenceWidth, heightForWidth(width));
}

QRect ChatLongPressMenu::entryRect(int index) const {
    const QList<QRect> rects = layoutFor(width() > 0 ? width() : kReferenceWidth);
    // An index out of range gives a null rectangle, which contains no point, so a hit test against
    // it fails.
    return index >= 0 && index < rects.size() ? rects.at(index) : QRect();
}

void ChatLongPressMenu::activate(int index) {
    if (index < 0 || index >= m_entries.size() || !m_onAction) return;
    // The callback may close the tooltip that holds this menu: copy what it needs first.
    const auto onAction = m_onAction;
    const QString id = m_entries.at(index).id;
    onAction(id);
}

void ChatLongPressMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font = this->font();
    font.setPixelSize(KUITextScale::pixels(kLabelPxServiceChat));
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QList<QRect> rects = layoutFor(width());
    for (int i = 0; i < m_entries.size() && i < rects.size(); ++i) {
        const QRect r = rects.at(i);
        // center() rounds down for an even width, and the + 1 makes up for it: an entry at x = 8
        // has its centre at 34, so the icon starts at 24 and keeps 16 pixels free on both sides.
        const QRect icon(r.center().x() - kIconSize / 2 + 1, r.top(), kIconSize, kIconSize);
        const QPixmap picture(m_entries.at(i).icon);
        // When a picture can't be loaded only the icon is left out; the label keeps its place
        // because it is positioned from the icon's rectangle.
        if (!picture.isNull()) painter.drawPixmap(icon, picture);
        painter.setPen(QColor::fromRgba(kLabelColourServiceChat));
        painter.drawText(
            QRect(r.left(), icon.bottom() + 1 + kIconLabelGap, r.width(), kLabelHeight),
            Qt::AlignHCenter | Qt::AlignVCenter, m_entries.at(i).label);
    }
}

void ChatLongPressMenu::mousePressEvent(QMouseEvent* event) {
    m_pressed = -1;
    const QList<QRect> rects = layoutFor(width());
    for (int i = 0; i < rects.size(); ++i) {
        // Entries do not overlap, so at most one matches. A press in a gap or in the padding
        // leaves -1 and the release then does nothing.
        if (rects.at(i).contains(event->position().toPoint())) m_pressed = i;
    }
    event->accept();
}

void ChatLongPressMenu::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const int pressed = m_pressed;
    m_pressed = -1;
    // The release has to fall on the entry that was pressed, so sliding off cancels the tap.
    // m_pressed is reset beforehand because activate runs last and its callback may lead to the
    // menu being closed.
    if (pressed < 0 || !entryRect(pressed).contains(event->position().toPoint())) return;
    activate(pressed);
}

}  // namespace korvane

// The order matters: the conversation is stored first because the title, type and raw ID are
// derived from it, the parameters are filled in before the chat screen takes them, and the
// controller is attached once that screen exists.
OfficialCustomerService::OfficialCustomerService(ChatConversation conversation, QWidget* parent)
    : QWidget(parent), m_conversation(std::move(conversation)) {
    setObjectName(QStringLiteral("officialCustomerServicePage"));
    m_chatController = new KIMUIKitChatController(this);

    const QPointer<OfficialCustomerService> guard(this);
    KIMUIKitChatParams params;
    params.conversation = m_conversation;
    params.showName = getTitle();
    params.chatConfig =
        korvane::ServiceChatRules::chatConfig(LocalSetting::instance().isShowReadingStatus());
    params.lifeCycle = lifeCycle();
    // The returned task is dropped on purpose: a QCoro task starts at the call and runs on without
    // its handle. The guard covers a tap that arrives when the page is already gone.
    params.onTapAvatar = [guard](const QString& userID, const QPoint&, const QString& anchor) {
        if (guard) guard->onTapAvatar(userID, anchor);
    };
    params.toolTipsConfig = toolTipsConfig();
    params.conversationID = rawConversationID();
    params.conversationType = getConvType();
    // The chat screen is a child of this page, so the page outlives every call of the builder.
    params.customAppBar = [this](QWidget* parent) { return buildAppBar(parent); };
    // The input factory gets copies and not the page, so it can run without touching the page. It
    // therefore sees the conversation as it was when the page was built.
    const ChatConversation conversationCopy = m_conversation;
    const QString receiver = rawConversationID();
    const ConvType type = getConvType();
    params.inputAreaFactory = [conversationCopy, receiver, type](
                                  KUIChatSeparateViewModel* model,
                                  KIMUIKitInputTextFieldController* controller,
                                  QWidget* parent) -> QWidget* {
        auto* box = new KIMUIKitInputTextField(model, model->chatConfig(), controller, parent);
        // The kit's default panels, without the file item of the phone's more panel.
        MorePanelConfig morePanel;
        morePanel.showFileItem = false;
        box->setMorePanelConfig(morePanel);
        std::optional<QString> draft = conversationCopy.draftText;
        // An empty draft is passed on as no draft.
        if (draft && draft->isEmpty()) draft.reset();
        box->setConversation({receiver, type, draft, conversationCopy.groupID,
                              conversationCopy.groupType, conversationCopy});
        return box;
    };
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("serviceChatContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_chat = new KIMUIKitChat(std::move(params), content);
    column->addWidget(m_chat);
    // Needs the view model and the input controller of the finished chat screen, so it can't move
    // above the construction of m_chat.
    m_chatController->attach(m_chat->model(), m_chat->inputController(), nullptr);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new KorvanePage(content, kPageName, this));

    // The page is the context object of these connections, so Qt cuts them when the page is
    // destroyed and the lambdas can use it directly.
    connect(&ChatBackgroundModel::instance(), &ChatBackgroundModel::changed, this,
            [this]() { loadBackground(); });
    connect(&LocalSetting::instance(), &LocalSetting::changed, this, [this]() { applySettings(); });
    if (auto* theme = serviceLocator.get<KUIThemeViewModel>()) {
        // A theme change can turn dark into light or back, and with it whether the background
        // picture is inverted.
        connect(theme, &KUIThemeViewModel::changed, this, [this]() { loadBackground(); });
    }
    loadBackground();
}

OfficialCustomerService::~OfficialCustomerService() = default;

QString OfficialCustomerService::getTitle() const {
    if (m_titleOverride) return *m_titleOverride;
    return m_conversation.showName;
}

ConvType OfficialCustomerService::getConvType() const {
    return m_conversation.type == 1 ? ConvType::c2c : ConvType::group;
}

// The user or group ID itself comes first; only when it is absent or empty is the ID cut out of
// the conversation ID. For a c2c chat "c2c_alice" and "C2C_alice" both give "alice", while an ID
// with the wrong prefix gives an empty string.
QString OfficialCustomerService::rawConversationID() const {
    const bool c2c = getConvType() == ConvType::c2c;
    const std::optional<QString> id = c2c ? m_conversation.userID : m_conversation.groupID;
    if (id && !id->isEmpty()) return *id;
    const QString prefix = c2c ? QStringLiteral("c2c_") : QStringLiteral("group_");
    const QString& conversationID = m_conversation.conversationID;
    if (conversationID.startsWith(prefix, Qt::CaseInsensitive))
        return conversationID.mid(prefix.size());
    return QString();
}

KUIChatSeparateViewModel* OfficialCustomerService::model() const {
    return m_chatController ? m_chatController->model() : nullptr;
}

QWidget* OfficialCustomerService::buildAppBar(QWidget* parent) {
    auto* bar = new ServiceChatAppBar(currentThemeServiceChat(), parent);
    bar->title->setText(getTitle());
    // The bar belongs to the chat screen's widgets, not to this page, so label and button are kept
    // as QPointers that turn null when the bar goes. A later call makes them point to the newer
    // bar.
    m_titleLabel = bar->title;
    m_backButton = bar->back;
    connect(bar->back, &QToolButton::clicked, this, [this]() {
        Navigator* navigator = Navigator::of(this);
        // Only a page that the navigator really holds is removed; embedded anywhere else, the back
        // arrow does nothing.
        if (navigator && navigator->contains(this)) navigator->remove(this);
    });
    return bar;
}

void OfficialCustomerService::setTitleOverride(const QString& title) {
    // Stored first, since getTitle reads it for both the label and the signal. The signal goes out
    // even when there is no label.
    m_titleOverride = title;
    if (m_titleLabel) m_titleLabel->setText(getTitle());
    Q_EMIT titleChanged(getTitle());
}

void OfficialCustomerService::applySettings() {
    if (!m_chat) return;
    // Same conversation: the chat screen only takes the new switches.
    KUIChatSeparateViewModel* chatModel = model();
    if (!chatModel) return;
    // Starts from the configuration in use and not from a fresh one, so the other switches keep
    // their current values.
    KIMUIKitChatConfig config = chatModel->chatConfig();
    config.enableReadReceipt = LocalSetting::instance().isShowReadingStatus().value_or(false);
    chatModel->setChatConfig(config);
}

void OfficialCustomerService::loadBackground() {
    const ChatBackgroundModel& setting = ChatBackgroundModel::instance();
    const bool dark = isDarkServiceChat(currentThemeServiceChat());
    const QString type = setting.backgroundType();
    const QString path = setting.path().value_or(QString());
    // Everything that decides how the picture looks goes into this key: type, path and darkness. A
    // further influence on the picture would have to be added here, or a change of it would be
    // ignored.
    const QString key =
        type + QLatin1Char('|') + path + (dark ? QStringLiteral("|dark") : QString());
    // The change signals also fire for things that don't concern the background; an equal key
    // spares loading the picture again.
    if (key == m_backgroundKey) return;
    // Set before the load starts, because the callback compares its own key with this one.
    m_backgroundKey = key;
    // The old picture goes at once, so the plain colour shows while a download runs. It also stays
    // that way for an image setting with an empty path and for a type not handled below.
    m_background = QPixmap();
    if (type == ChatBackgroundModel::kTypeImage && !path.isEmpty()) {
        // The prefix also covers https; any other path is read directly as a file or resource.
        if (path.startsWith(QStringLiteral("http"))) {
            const QPointer<OfficialCustomerService> guard(this);
            ImageCache::instance().load(QUrl(path), 0, this, [guard, key, dark](const QPixmap& p) {
                // Drops late answers: if the user picks A and then B, the download of A finds the
                // key of B and must not replace its picture.
                if (!guard || guard->m_backgroundKey != key) return;
                // A failed download hands over a null picture, which is stored as it is;
                // paintEvent then fills with the plain colour.
                guard->m_background = dark && !p.isNull() ? invertedServiceChat(p) : p;
                guard->update();
            });
        } else {
            const QPixmap picture(path);
            m_background = dark && !picture.isNull() ? invertedServiceChat(picture) : picture;
        }
    } else if (type == ChatBackgroundModel::kTypeSystem) {
        const QPixmap picture(QStringLiteral(":/assets/chat_bg.jpg"));
        m_background = dark && !picture.isNull() ? invertedServiceChat(picture) : picture;
    }
    update();
}

void OfficialCustomerService::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Toasts of this page go over the window that shows it.
    ToastUtils::init(this);
}

void OfficialCustomerService::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_background.isNull()) {
        // The plain choice, and a picture that could not be read.
        painter.fillRect(
            rect(), currentThemeServiceChat().chatBgColor.value_or(QColor::fromRgba(0xFFF5F5F5)));
        return;
    }
    // Scaled to cover the page, centred.
    const QSize scaled = m_background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // Whatever sticks out is cut evenly on both sides. A 1000 x 1000 picture on a 400 x 800 page
    // is scaled to 800 x 800 and starts at x = -200, losing 200 pixels left and right.
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2),
                       scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_background);
}

// The hooks capture nothing, so the kit can call them whatever the state of the page. Two of them
// decrypt, which does not clash: displayedMessage leaves a text alone that no longer looks
// encrypted.
ChatLifeCycle OfficialCustomerService::lifeCycle() const {
    ChatLifeCycle hooks;
    hooks.incomingMessageHook = &korvane::ServiceChatRules::decryptIncoming;
    // Lets every message through; hiding call records is the job of messageFilter below.
    hooks.messageVisibleFilter = [](const ChatMessage&) -> std::optional<bool> { return true; };
    // Per message, not over the whole list: arrivals, older pages and changed messages then
    // join the display list as it stands instead of rebuilding it.
    hooks.messageFilter = &korvane::ServiceChatRules::displayedMessage;
    return hooks;
}

// Switches off the kit's own items and supplies the page's entries in two forms, as a drawn widget
// and as a list of items. Both forms come from menuEntries and end in handleAction.
ToolTipsConfig OfficialCustomerService::toolTipsConfig() {
    ToolTipsConfig config;
    config.showCopyItem = false;
    config.showForwardItem = false;
    config.showReplyItem = false;
    config.showMultiSelectItem = false;
    config.showDeleteItem = false;
    config.showRevokeItem = false;
    config.showTranslateItem = false;
    const QPointer<OfficialCustomerService> guard(this);
    config.extraWidgetBuilder = [guard](const ChatMessage& message,
                                        std::function<void()> closeTooltip,
                                        QWidget* parent) -> QWidget* {
        if (!guard) return nullptr;
        return guard->buildCustomMenu(message, std::move(closeTooltip), parent);
    };
    // The desktop card shows items only: the same entries go there as items, so a right click
    // offers the menu instead of closing an empty card at once.
    config.additionalItemsBuilder =
        [guard](const ChatMessage& message,
                std::function<void()> closeTooltip) -> QList<MessageToolTipItem> {
        // On other devices the list stays empty, because there the widget from buildCustomMenu
        // shows the same entries and they would appear twice.
        if (!guard || KUIKitScreenUtils::getFormFactor(guard) != DeviceType::Desktop) return {};
        return guard->buildDesktopMenuItems(message, std::move(closeTooltip));
    };
    return config;
}

QWidget* OfficialCustomerService::buildCustomMenu(const ChatMessage& message,
                                                  std::function<void()> closeMenu,
                                                  QWidget* parent) {
    // The revoke window is judged once, at the moment the menu is built.
    const bool revocable = korvane::ServiceChatRules::canRevoke(message, Clock::instance().nowMs());
    const QPointer<OfficialCustomerService> guard(this);
    // The reference is only good for this call, while the menu's callback runs later, so it gets
    // its own copy.
    const ChatMessage target = message;
    return new korvane::ChatLongPressMenu(
        message, revocable,
        [guard, target, closeMenu](const QString& id) {
            if (guard) guard->handleAction(id, target);
            // After the tap has been handled: the menu lives inside the tooltip it closes.
            if (closeMenu) QTimer::singleShot(0, qApp, closeMenu);
        },
        parent);
}

QList<MessageToolTipItem> OfficialCustomerService::buildDesktopMenuItems(
    const ChatMessage& message, std::function<void()> closeMenu) {
    const bool revocable = korvane::ServiceChatRules::canRevoke(message, Clock::instance().nowMs());
    const QPointer<OfficialCustomerService> guard(this);
    QList<MessageToolTipItem> items;
    for (const korvane::ServiceChatMenuEntry& entry :
         korvane::ServiceChatRules::menuEntries(message, revocable)) {
        MessageToolTipItem item;
        item.label = entry.label;
        // Not the kit's own IDs ("delete", "revoke" are): the card then draws our icons.
        item.id = QStringLiteral("service.") + entry.id;
        // ":/images/copy_message.png" becomes "images/copy_message.png".
        item.iconAsset = entry.icon.mid(2);  // the card reads ":/" + the asset
        // The entry lives in a temporary list that ends with the loop, while the click comes
        // later, so the id is copied for the lambda.
        const QString id = entry.id;
        item.onClick = [guard, id, message, closeMenu]() {
            if (guard) guard->handleAction(id, message);
            // The timer is tied to qApp and not to the page, so the tooltip is closed even if the
            // action has made the page go away.
            if (closeMenu) QTimer::singleShot(0, qApp, closeMenu);
        };
        items.append(item);
    }
    return items;
}

// Both parameters are taken by value because the coroutine can outlive the menu callback that
// started it. An unknown id does nothing. No branch touches the page after its wait, so no guard
// for the page is needed here; code added after a co_await would need one.
QCoro::Task<> OfficialCustomerService::handleAction(QString id, ChatMessage message) {
    const QPointer<KUIChatSeparateViewModel> chatModel = model();
    // Copying needs no view model and therefore comes before the test for it. A message without a
    // text element leaves the clipboard alone and shows no toast.
    if (id == QStringLiteral("copy")) {
        if (message.textElem) {
            QGuiApplication::clipboard()->setText(message.textElem->text);
            ToastUtils::toast(QStringLiteral("已复制"));
        }
        co_return;
    }
    if (!chatModel) co_return;
    if (id == QStringLiteral("forward")) {
        // Forwarding works on the marked messages, so this one has to be marked before the sheet
        // opens; otherwise the sheet's method would find nothing selected and only show its toast.
        chatModel->setMessageItemChecked(message, true);
        co_await showForwardActionSheet();
    } else if (id == QStringLiteral("reply")) {
        chatModel->setRepliedMessage(message);
    } else if (id == QStringLiteral("delete")) {
        co_await chatModel->deleteMsg(message.msgID);
    } else if (id == QStringLiteral("revoke")) {
        co_await chatModel->revokeMsg(message.msgID, false);
    }
}

QCoro::Task<> OfficialCustomerService::showForwardActionSheet() {
    const QPointer<OfficialCustomerService> self(this);
    // Held as a QPointer because the model can be destroyed while the sheet is open; it is tested
    // again after the wait.
    const QPointer<KUIChatSeparateViewModel> chatModel = model();
    if (!chatModel) co_return;
    if (chatModel->getSelectedMessageList().isEmpty()) {
        ToastUtils::toast(QStringLiteral("请选择消息"));
        co_return;
    }
    korvane::ForwardActionSheet::Options options;
    options.actions.append(korvane::ActionSheetAction{QStringLiteral("forwardOneByOne"),
                                                      QStringLiteral("逐条转发"), false});
    // The last field is the value the sheet answers with. Picking this action gives true, which
    // reaches forwardMessages as merged; the one above gives false.
    options.actions.append(korvane::ActionSheetAction{QStringLiteral("forwardMerged"),
                                                      QStringLiteral("合并转发"), true});
    const std::optional<QVariant> answer =
        co_await korvane::ForwardActionSheet::show(this, options);
    // The page may have been closed while the sheet was waiting, so this test comes before any
    // further use of a member.
    if (!self) co_return;
    if (!answer) {
        // Cancelled: the marks go too, so a later forward sends only what the user picks then.
        if (chatModel) chatModel->updateMultiSelectStatus(false);
        co_return;
    }
    forwardMessages(answer->toBool());
}

void OfficialCustomerService::forwardMessages(bool merged) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        // Nowhere to show it: the selection ends as closing it would.
        if (KUIChatSeparateViewModel* chatModel = model())
            chatModel->updateMultiSelectStatus(false);
        return;
    }
    const ConvType type = getConvType();
    KUIChatSeparateViewModel* chatModel = model();
    // The screen receives the view model and no list of messages: the marks stay in the model, and
    // this method does not clear them once the screen is pushed.
    navigator->push(
        [merged, type, chatModel]() -> QWidget* {
            return new korvane::ForwardMessageScreen(merged, type, chatModel);
        },
        QStringLiteral("/forward_message"));
}

// With withRemarkCallback set, a new remark for the user also becomes this page's title. That
// suits only the chat partner, so the calls for the user's own page and for the service accounts
// pass false.
void OfficialCustomerService::openUserProfile(const QString& userID, const QString& heroTag,
                                              bool withRemarkCallback) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    UserProfile::Options options;
    options.userID = userID;
    options.showSendMessage = true;
    options.heroTag = heroTag;
    if (withRemarkCallback) {
        const QPointer<OfficialCustomerService> guard(this);
        // The profile page can report a remark after this page has gone, hence the guard.
        options.onRemarkUpdate = [guard](const QString& remark) {
            if (guard) guard->setTitleOverride(remark);
        };
    }
    navigator->push([options]() -> QWidget* { return new UserProfile(options); },
                    QStringLiteral("/user_profile"));
}

QCoro::Task<bool> OfficialCustomerService::navigateToUserProfileIfNeeded(QString userID) {
    const QPointer<OfficialCustomerService> self(this);
    const CoreServicesImpl* core = KIMUIKitCore::getInstance();
    // Stays empty when no core or no signed-in user is available.
    const QString selfID = core && core->selfInfo() ? core->selfInfo()->userID : QString();
    qDebug().noquote() << kTapLogServiceChat << userID << selfID;
    // The test for an empty ID keeps an empty userID from being taken for the user's own when
    // nobody is signed in.
    if (!selfID.isEmpty() && userID == selfID) {
        qDebug().noquote() << kTapLogServiceChat << "self";
        openUserProfile(userID, QString(), false);
        co_return true;
    }
    try {
        AppRequestOptions options;
        options.data = nlohmann::ordered_json::object();
        options.isEncrypt = true;
        options.isWithToken = true;
        const QString base = IMDemoConfig::appApiBase();
        const ServerReply reply =
            co_await appRequest(base, QStringLiteral("post"), kIdsPath, options);
        // Returning true tells the caller that nothing is left to do, so it does not open a page
        // of its own.
        if (!self) co_return true;
        std::optional<QString> systemNoticeID;
        std::optional<QString> customerServiceID;
        // Any other code leaves both IDs absent, and the tapped user is then treated as an
        // ordinary chat partner.
        if (reply.code() == 200) {
            const nlohmann::ordered_json data = reply.data();
            // The IDs sit one level down: {"data": {"system_notice_id": 7, "customer_service_id":
            // "cs1"}} gives "7" and "cs1".
            if (data.is_object() && data.contains("data")) {
                systemNoticeID = jsonTextServiceChat(data.at("data"), "system_notice_id");
                customerServiceID = jsonTextServiceChat(data.at("data"), "customer_service_id");
            }
        }
        qDebug().noquote() << kTapLogServiceChat << systemNoticeID.value_or(QString())
                           << customerServiceID.value_or(QString());
        // An absent ID equals no string, not even an empty one, so a missing field can't match.
        // Numbers were turned into text before, so an ID sent as 7 matches the user "7".
        if (systemNoticeID == userID || customerServiceID == userID) {
            qDebug().noquote() << kTapLogServiceChat << "service account";
            openUserProfile(userID, QString(), false);
            co_return true;
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << kTapLogServiceChat + QStringLiteral(" - 获取系统ID失败: ") +
                                  QString::fromUtf8(error.what());
        // A failed request or an unreadable reply is no reason to ignore the tap: false makes
        // onTapAvatar open the ordinary profile.
        co_return false;
    }
    qDebug().noquote() << kTapLogServiceChat << "peer";
    co_return false;
}

// The special accounts are checked first, and for a user other than oneself this waits for the
// server, so the partner's profile opens only after the reply or the failure.
QCoro::Task<> OfficialCustomerService::onTapAvatar(QString userID, QString heroTag) {
    const QPointer<OfficialCustomerService> self(this);
    const bool opened = co_await navigateToUserProfileIfNeeded(userID);
    if (!self || opened) co_return;
    // Only this path passes on the hero tag and asks for remark updates.
    openUserProfile(userID, heroTag, true);
}
