/*
 * A kit chat widget fills the page, which supplies its title bar, message builder, input area and
 * background. kitParams() rebuilds the full parameter set from the logic object,
 * m_stableConversation and the current theme; startKitChat() uses it for a new widget,
 * refreshKitChat() for the present one. Changes of state, theme, background, settings or stickers
 * all end in a refresh. Dropped files reach ChatLogic::handleDragFiles() either through an
 * application-wide event filter or through the page's own drag handlers. Callbacks that need the
 * page hold a guarded pointer, since they may run after it is gone.
 */
#include "chat.h"

#include "clock.h"
#include "korvane_page.h"
#include "navigator.h"
#include "provider/chat_background_model.h"
#include "provider/custom_sticker_package_data.h"
#include "provider/default_theme_data.h"
#include "provider/local_setting.h"
#include "src/logic/chat_logic.h"
#include "src/pages/collection/widgets/quick_collection_card.h"
#include "src/widgets/chat/chat_app_bar.h"
#include "src/widgets/chat/chat_message_builder.h"
#include "src/widgets/tinted_icon.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group_application_list.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/debounce.h"
#include "utils/toast_utils.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor kLightBackgroundChatPage(0xFFF5F5F5);
const QString kSystemBackgroundChatPage = QStringLiteral(":/assets/chat_bg.jpg");
// The join-request popup's margin on each side of a phone window.
constexpr int kJoinRequestsMarginChatPage = 16;

// Converted anew on each call, so no copy has to be invalidated when the theme changes.
KUITheme pageThemeChatPage() {
    return DefaultThemeData::toKitTheme(DefaultThemeData::instance().theme());
}

// Darkness is inferred from the app bar's text colour by exact comparison: an off-white text
// counts as a light theme. The result also decides whether the background picture is inverted.
bool isDarkChatPage(const KUITheme& theme) {
    return theme.appbarTextColor == QColor(Qt::white);
}

// The local files a drag carries, in drop order; empty for anything else.
QStringList localFilesOfChatPage(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    // Remote links are skipped one by one: a drag with a web address and one local file yields a
    // single path.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    return paths;
}

// Laid over the page while files are dragged over it.
class DropCoverChatPage : public QWidget {
public:
    explicit DropCoverChatPage(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("chatDropCover"));
        // The cover lies on top during a drag; without this attribute it would itself become the
        // widget under the cursor and take the drag away from the one below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 77));
        QFont f = font();
        f.setPixelSize(KUITextScale::pixels(18));
        const QFontMetrics metrics(f);
        // Icon (60), gap (10) and text line are centred as one block. With a page 600 high and a
        // text line of 20 the block is 90 high, so the icon starts at 255 and the text at 325.
        const int total = 60 + 10 + metrics.height();
        const int top = (height() - total) / 2;
        const QPixmap icon = tintedSvg(QStringLiteral(":/assets/chat_page/upload.svg"), 60,
                                       Qt::white, devicePixelRatioF());
        p.drawPixmap((width() - 60) / 2, top, icon);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, top + 70, width(), metrics.height()), Qt::AlignCenter,
                   Chat::kDropCoverText);
    }
};

// A card rising from the bottom of the window over a dimmed backdrop; a click on the backdrop
// closes it.
class BottomSheetChatPage : public QWidget {
public:
    BottomSheetChatPage(QWidget* window, int height, QColor card)
        : QWidget(window), m_height(height), m_card(card) {
        setObjectName(QStringLiteral("quickSendSheet"));
        setGeometry(window->rect());
        // The sheet is in no layout, so it has to watch the window's resize events to keep
        // covering it.
        window->installEventFilter(this);
        m_body = new QWidget(this);
        m_body->setObjectName(QStringLiteral("quickSendCard"));
        place();
    }
    QWidget* body() const { return m_body; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            place();
        }
        // The event is only observed; the window still handles its own resize.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 84));
        // Rounded top corners only.
        const QRectF card = m_body->geometry();
        QPainterPath path;
        // The rounded and the plain rectangle overlap. The default odd-even rule would leave the
        // overlap unfilled, while winding fill joins them into one shape.
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(card, 16, 16);
        path.addRect(card.adjusted(0, 16, 0, 0));
        p.fillPath(path, m_card);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Deferred, because the sheet is still running its own event handler here.
        if (!m_body->geometry().contains(event->pos())) deleteLater();
    }

private:
    // Anchored to the bottom edge: a sheet of 500 in a window 800 high starts at 300.
    void place() { m_body->setGeometry(0, height() - m_height, width(), m_height); }

    int m_height;
    QColor m_card;
    QWidget* m_body;
};

}  // namespace

Navigator::PageBuilder Chat::builder(ChatConversation conversation,
                                     std::optional<ChatMessage> find) {
    // The builder keeps its own copies and copies them again into each page, so it can be called
    // more than once.
    return [conversation = std::move(conversation), find = std::move(find)]() -> QWidget* {
        return new Chat(Options{conversation, find, {}, {}});
    };
}

Chat::Chat(Options options, QWidget* parent)
    : QWidget(parent),
      m_options(std::move(options)),
      m_logic(new ChatLogic(this, this)),
      m_chatController(new KIMUIKitChatController(this)),
      m_animatedMessageIds(std::make_shared<QSet<QString>>()),
      m_avatarTapDebounce(std::make_unique<Debounce>(300)) {
    setObjectName(QStringLiteral("chatPage"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    // Taken once per page and passed to every message builder, so a refresh does not move the
    // entry time.
    m_enterTime = Clock::instance().nowSecs();
    m_lifeCycle = ChatLogic::buildLifeCycle();
    // Normalised before it is handed on, so that the logic object and m_stableConversation start
    // from the same form.
    ChatLogic::normalizeConversationForSDK(m_options.conversation);
    m_logic->setConversation(m_options.conversation);
    m_logic->onOpenProfile = m_options.onOpenProfile;
    m_logic->onSwitchConversation = m_options.onSwitchConversation;
    m_logic->setChatController(m_chatController);
    m_stableConversation = m_options.conversation;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("chatContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addWidget(new KorvanePage(m_content, QStringLiteral("chat"), this));
    // Has to exist before startKitChat(), which raises it.
    m_dropCover = new DropCoverChatPage(this);
    applyThemeOverride();

    startKitChat();

    connect(m_logic, &ChatLogic::stateChanged, this, [this]() { refreshKitChat(); });
    // A refresh would hand new parameters to the present widget; after a cleared history the
    // widget itself is replaced.
    connect(m_logic, &ChatLogic::historyCleared, this, [this]() {
        ++m_chatKey;
        startKitChat();
    });
    connect(&ChatBackgroundModel::instance(), &ChatBackgroundModel::changed, this, [this]() {
        // A new choice is read afresh, even of the same file.
        m_pictureSource.clear();
        // Clearing the source alone is not enough: when the new choice has no picture, its empty
        // source equals the cleared one, backgroundPicture() skips reloading, and the old image
        // would stay.
        m_picture = QImage();
        update();
        refreshKitChat();
    });
    // The picture needs no reset here, because backgroundPicture() compares the dark flag itself
    // and reloads when it has changed.
    connect(&DefaultThemeData::instance(), &DefaultThemeData::changed, this, [this]() {
        update();
        applyThemeOverride();
        refreshKitChat();
    });
    connect(&LocalSetting::instance(), &LocalSetting::changed, this,
            [this]() { refreshKitChat(); });
    connect(&CustomStickerPackageData::instance(), &CustomStickerPackageData::changed, this,
            [this]() { refreshKitChat(); });

    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works only while the focus is in the page or one of its children, which is one reason
    // showEvent() gives the page the focus.
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_escape, &QShortcut::activated, this, [this]() { dismiss(); });

    // Every drag over the page, whichever child is under it, meets this page's drop area only.
    qApp->installEventFilter(this);

    // After construction: complete the conversation, then load what the title bar needs.
    QTimer::singleShot(0, this, [this]() { m_logic->tryFetchConversationIfIncomplete(); });
    // The page is the timer's context object, so the call is dropped if the page is destroyed
    // before the event loop gets to it.
    QTimer::singleShot(0, this, [this]() { m_logic->loadGroupInfo(); });
}

Chat::~Chat() {
    // These calls need the members, so they stand in the destructor body, which runs before
    // members and child objects are torn down.
    qApp->removeEventFilter(this);
    m_avatarTapDebounce->dispose();
    m_logic->closeMenu(true);
}

KIMUIKitChat* Chat::kitChat() const {
    return m_kitChat.data();
}

// Three outcomes: the same conversation and name replace only the options and callbacks, a new
// name refreshes the present chat, and another ID closes the menu and resets the logic's state.
void Chat::setOptions(Options options) {
    ChatLogic::normalizeConversationForSDK(options.conversation);
    // A copy, not a reference: the next line overwrites m_options, and the old ID and name are
    // still needed for the comparison.
    const ChatConversation previous = m_options.conversation;
    m_options = std::move(options);
    m_logic->onOpenProfile = m_options.onOpenProfile;
    m_logic->onSwitchConversation = m_options.onSwitchConversation;
    const ChatConversation& next = m_options.conversation;
    if (next.conversationID == previous.conversationID) {
        // A conversation that differs only in, say, its draft text stops here.
        // m_stableConversation then keeps its earlier value, and the kit chat is not refreshed for
        // it.
        if (next.showName == previous.showName) return;
        m_logic->setConversation(next);
        m_stableConversation = next;
        refreshKitChat();
        m_logic->loadGroupInfo();
        return;
    }
    m_logic->closeMenu(true);
    m_logic->setConversation(next);
    // Set before the reset below, because any redraw it causes takes the conversation from here
    // through kitParams().
    m_stableConversation = next;
    // Titles and group flags of the previous conversation go in the same redraw.
    m_logic->resetForOtherConversation();
    m_logic->loadGroupInfo();
}

// The transparent colours let the background painted by paintEvent() show through the widgets
// above it; only cards keep a solid colour, white if the theme names none.
PageThemeOverride Chat::themeOverride(const KUITheme& theme) {
    PageThemeOverride colours;
    colours.scaffold = Qt::transparent;
    colours.canvas = Qt::transparent;
    colours.card = theme.white.value_or(QColor(Qt::white));
    colours.dark = isDarkChatPage(theme);
    colours.surface = Qt::transparent;
    return colours;
}

void Chat::applyThemeOverride() {
    themeOverride(pageThemeChatPage()).applyTo(m_content);
}

// The kit's own message menu and hover bar are off because a secondary click goes to
// ChatLogic::showCustomMenu() through the message builder set in kitParams().
KIMUIKitChatConfig Chat::chatConfig(std::function<void()> onQuickSend) {
    KIMUIKitChatConfig config;
    config.enableReadReceipt = false;
    config.enableMessageMenu = false;
    config.enableDesktopHoverBar = false;
    config.enableReactions = false;
    config.showMorePanelButton = false;
    config.urlPreviewType = UrlPreviewType::previewCardAndHyperlink;
    config.adminRecallByModify = true;
    config.everyoneCanMentionAll = true;
    StickerPanelConfig stickers;
    stickers.useDefaultStickerPackage = true;
    stickers.useFaceGroupStickerPackage = true;
    stickers.useLegacyStickerKeys = false;
    // A snapshot of the list at this moment, which is why a change of the sticker packages has to
    // trigger a refresh.
    stickers.customStickerPackages = CustomStickerPackageData::instance().stickerPackageList();
    config.stickerPanelConfig = stickers;
    config.facePathPrefix = &ChatLogic::faceFolder;
    config.facePathSuffix = &ChatLogic::faceSuffix;
    DesktopControlBarItem quickSend;
    quickSend.id = QStringLiteral("bookmark");
    quickSend.color = QColor(0xFF646A73);
    // The bar shows the icon as given: drawn in the item's colour here.
    quickSend.icon = QIcon(tintedSvg(QStringLiteral(":/assets/chat_page/bookmark_border.svg"), 22,
                                     quickSend.color, qApp ? qApp->devicePixelRatio() : 1.0));
    quickSend.tooltip = kQuickSendText;
    quickSend.size = 22;
    quickSend.onClick = [onQuickSend](std::optional<QPoint>) {
        if (onQuickSend) onQuickSend();
    };
    config.desktopControlBarItems = QList<DesktopControlBarItem>{quickSend};
    return config;
}

KIMUIKitChatParams Chat::kitParams() {
    const KUITheme theme = pageThemeChatPage();
    QPointer<Chat> self(this);
    KIMUIKitChatParams params;
    params.chatConfig = chatConfig([self]() {
        if (self) self->showQuickSendPanel();
    });
    params.conversation = m_stableConversation;
    // The peer title wins when the logic has one. This affects only the name given to the kit;
    // refreshTitleBar() uses getTitle() directly.
    params.showName = m_logic->peerTitle() ? *m_logic->peerTitle() : m_logic->getTitle();
    params.lifeCycle = m_lifeCycle;
    // With a picture behind the chat the list stands on it, not on its own colour.
    if (!backgroundPicture().isNull()) params.listGround = QColor(Qt::transparent);

    ChatMessageBuilderParams builder;
    // Shared rather than copied: each refresh creates a new builder, and all of them must see the
    // same set of message IDs.
    builder.animatedMessageIds = m_animatedMessageIds;
    builder.chatController = m_chatController;
    builder.enterTime = m_enterTime;
    builder.onSecondaryClick = [self](const QPoint& globalPos, const ChatMessage& message) {
        if (self) self->m_logic->showCustomMenu(globalPos, message);
    };
    builder.onTapUserCard = [self](const QString& userID) {
        if (self) self->m_logic->handleTapUserCard(userID);
    };
    builder.conversation = m_stableConversation;
    builder.theme = theme;
    params.messageItemBuilder = ChatMessageBuilder::build(builder);

    params.onTapAvatar = [self](const QString& userID, const QPoint& at, const QString& anchor) {
        if (!self) return;
        // The page is checked twice because the inner function may run later than the tap, when
        // the page may be gone.
        self->m_avatarTapDebounce->run([self, userID, at, anchor]() {
            if (self) self->m_logic->onTapAvatar(userID, at, anchor);
        });
    };
    // Every item listed here is switched off and the extra-item builder returns an empty list, so
    // the kit's menu gets nothing from this page.
    ToolTipsConfig menu;
    menu.showCopyItem = false;
    menu.showForwardItem = false;
    menu.showReplyItem = false;
    menu.showMultiSelectItem = false;
    menu.showDeleteItem = false;
    menu.showRevokeItem = false;
    menu.showTranslateItem = false;
    menu.additionalItemsBuilder = [](const ChatMessage&, std::function<void()>) {
        return QList<MessageToolTipItem>{};
    };
    params.toolTipsConfig = menu;

    const QString rawID = m_logic->getConvID().value_or(QString());
    params.conversationID = rawID;
    params.conversationType = convTypeOf(m_stableConversation.type);
    const QString& id = m_stableConversation.conversationID;
    // A topic's group is the conversation's own group ID if set, else the part of the ID before
    // the marker: "G1", marker, "T2" gives "G1". Other conversations leave params.groupID
    // untouched.
    if (id.contains(KIMUIKitChat::kTopicMarker)) {
        const std::optional<QString>& group = m_stableConversation.groupID;
        params.groupID = group ? *group : id.left(id.indexOf(KIMUIKitChat::kTopicMarker));
    }
    params.groupAtInfoList = m_stableConversation.groupAtInfoList;
    params.initFindingMsg = m_options.initFindingMsg;
    params.onDealWithGroupApplication = [self](const QString&) {
        if (self) self->showJoinRequests();
    };
    params.customMessageHoverBarOnDesktop = [](const ChatMessage&) {};
    params.customAppBar = [self](QWidget* parent) -> QWidget* {
        if (!self) return nullptr;
        // A holder the page refills when the title or the VIP mark changes.
        auto* holder = new QWidget(parent);
        holder->setObjectName(QStringLiteral("chatTitleHolder"));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        // Must be recorded before the next call, since refreshTitleBar() fills whatever
        // m_titleHolder points to.
        self->m_titleHolder = holder;
        self->refreshTitleBar();
        return holder;
    };

    // The factory below captures plain copies instead of the page, so it needs no guard. It keeps
    // the values of this parameter set; a later refresh supplies a new factory with new ones.
    const KIMUIKitChatConfig inputConfig = params.chatConfig;
    const ChatConversation conversation = m_stableConversation;
    // The input area gets one of two types: whatever is not a group is treated as a one-to-one
    // chat.
    const ConvType inputType =
        params.conversationType == ConvType::group ? ConvType::group : ConvType::c2c;
    params.inputAreaFactory = [inputConfig, conversation, rawID, inputType](
                                  KUIChatSeparateViewModel* model,
                                  KIMUIKitInputTextFieldController* controller,
                                  QWidget* parent) -> QWidget* {
        auto* box = new KIMUIKitInputTextField(model, inputConfig, controller, parent);
        KIMUIKitInputConversation input;
        input.conversationID = rawID;
        input.type = inputType;
        // An empty draft counts as none, leaving the initial text unset.
        if (conversation.draftText && !conversation.draftText->isEmpty())
            input.initText = conversation.draftText;
        input.groupID = conversation.groupID;
        input.groupType = conversation.groupType;
        input.conversation = conversation;
        box->setConversation(input);
        return box;
    };
    return params;
}

void Chat::startKitChat() {
    if (m_kitChat) {
        // Hidden at once because deletion waits for the event loop; otherwise the old and new
        // widgets would share the layout until then.
        m_kitChat->hide();
        m_kitChat->deleteLater();
    }
    m_kitChat = new KIMUIKitChat(kitParams(), m_content);
    m_content->layout()->addWidget(m_kitChat);
    // Each new widget brings its own model and input controller, so without this the page's
    // controller would not be connected to the widget on screen.
    m_chatController->attach(m_kitChat->model(), m_kitChat->inputController(), nullptr);
    m_dropCover->raise();
}

void Chat::refreshKitChat() {
    if (!m_kitChat) return;
    // Read before setParams(), which replaces the ID that the comparison needs.
    const QString before = m_kitChat->convID();
    KIMUIKitChatParams params = kitParams();
    const bool switched = params.conversationID != before;
    m_kitChat->setParams(std::move(params));
    // Titles and the VIP mark live in the title bar the page supplies (a switch built it anew).
    if (!switched) refreshTitleBar();
    m_chatController->attach(m_kitChat->model(), m_kitChat->inputController(), nullptr);
}

void Chat::refreshTitleBar() {
    QWidget* holder = m_titleHolder;
    // There is nothing to fill until the kit has called customAppBar and the holder exists.
    if (!holder) return;
    QLayout* layout = holder->layout();
    // Taking an item out of the layout leaves both the item and its widget to be freed here. The
    // widget is freed later, so a bar whose own click handler led here survives the call.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    QPointer<Chat> self(this);
    QWidget* bar = ChatAppBar::buildDesktop(
        m_logic->getConvID().value_or(QString()), m_logic->getTitle(), m_logic->isVip(),
        [self](const QPoint& globalPos) {
            if (self) self->onTitleTap(globalPos);
        },
        [self]() {
            if (self) self->onMore();
        },
        pageThemeChatPage(), holder);
    if (bar) {
        layout->addWidget(bar);
        holder->setMaximumHeight(60);
    }
}

bool Chat::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Installed on the application, this filter sees every event of every object, so unrelated
    // types leave first, at the lowest cost.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The page's own handlers take drags aimed at the page itself, and the kit chat screen, the
    // chat's drop area, those over it: one drop, one confirmation.
    if (!widget || widget == this || !isAncestorOf(widget)) return false;
    if (m_kitChat && (widget == m_kitChat || m_kitChat->isAncestorOf(widget))) return false;
    // Handled before the cast below: a leave event is not a QDropEvent and carries no data to
    // inspect.
    if (type == QEvent::DragLeave) {
        setDragging(false);
        return true;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList files = localFilesOfChatPage(drop->mimeData());
    if (files.isEmpty()) return false;  // texts and pictures stay the input box's
    drop->acceptProposedAction();
    if (type == QEvent::DragEnter) setDragging(true);
    if (type == QEvent::Drop) {
        setDragging(false);
        m_logic->handleDragFiles(files);
    }
    // Consuming the event keeps the child under the cursor from handling the same files as well.
    return true;
}

// True only if the navigator can go back and its top page is this chat, either directly or as the
// child of a KorvanePage wrapper.
bool Chat::isOwnRoute() const {
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !navigator->canPop()) return false;
    QWidget* top = navigator->currentPage();
    if (top == this) return true;
    auto* wrapper = qobject_cast<KorvanePage*>(top);
    return wrapper && wrapper->child() == this;
}

// One layer per call: with a menu open, the first Escape closes only the menu and a second one may
// leave the page.
void Chat::dismiss() {
    if (m_logic->menuEntry()) {
        m_logic->closeMenu(true);
        return;
    }
    // In the desktop home the page is a pane of the home route, which stays.
    if (!isOwnRoute()) return;
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}

// The logic expects window coordinates, as onMore() also passes, so the global click position is
// converted.
void Chat::onTitleTap(const QPoint& globalPos) {
    QWidget* w = window();
    m_logic->onClickUserName(w->mapFromGlobal(globalPos));
}

void Chat::onMore() {
    // A fixed spot near the top right stands in for a click position: in a window 1200 wide it is
    // (820, 30).
    m_logic->onClickUserName(QPoint(window()->width() - 380, 30));
}

void Chat::showQuickSendPanel() {
    QWidget* host = window();
    const KUITheme theme = pageThemeChatPage();
    auto* sheet = new BottomSheetChatPage(host, 500, theme.white.value_or(QColor(Qt::white)));
    // The sheet may be closed by its backdrop, its button or the collection card; the guard turns
    // a late second request into a no-op.
    QPointer<BottomSheetChatPage> guard(sheet);
    auto* column = new QVBoxLayout(sheet->body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QWidget(sheet->body());
    head->setObjectName(QStringLiteral("quickSendHead"));
    head->setFixedHeight(56);
    head->setAttribute(Qt::WA_StyledBackground);
    head->setStyleSheet(QStringLiteral("#quickSendHead{border-bottom:1px solid %1;}")
                            .arg(theme.weakDividerColor.value_or(QColor(0xFFE0E0E0)).name()));
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(20, 0, 12, 0);
    auto* title = new QLabel(kQuickSendText, head);
    QFont bold = title->font();
    bold.setBold(true);
    KUITextScale::setFont(title, bold, 18);
    row->addWidget(title);
    row->addStretch(1);
    auto* close = new QPushButton(head);
    close->setObjectName(QStringLiteral("quickSendClose"));
    close->setFlat(true);
    close->setIcon(QIcon(QPixmap(tintedSvg(QStringLiteral(":/assets/chat_page/close.svg"), 22,
                                           QColor(0xFF646A73), devicePixelRatioF()))));
    close->setIconSize(QSize(22, 22));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, sheet, [guard]() {
        if (guard) guard->deleteLater();
    });
    row->addWidget(close);
    column->addWidget(head);
    auto* card = new QuickCollectionCard(
        [guard]() {
            if (guard) guard->deleteLater();
        },
        m_chatController, sheet->body());
    column->addWidget(card, 1);
    sheet->show();
    sheet->raise();
}

void Chat::showJoinRequests() {
    QWidget* host = window();
    const QString groupID = m_options.conversation.groupID.value_or(QString());
    KUIKitPopupOptions options;
    options.title = QStringLiteral("进群申请列表");
    // Both desktop sizes derive from the window's width: 1200 gives a popup of 660 by 540.
    if (KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop) {
        options.width = int(host->width() * 0.55);
        options.height = int(host->width() * 0.45);
    } else {
        // 55 % of a phone's width leaves the applicant's name and message no room beside the
        // two buttons; the popup takes the width less a margin instead.
        options.width = host->width() - 2 * kJoinRequestsMarginChatPage;
        // Taking the larger value keeps the popup usable in a tall, narrow window: at 400 by 800
        // the width is 368 and the height max(180, 400) = 400.
        options.height = std::max(int(host->width() * 0.45), host->height() / 2);
    }
    options.theme = pageThemeChatPage();
    KUIKitWidePopup::showPopupWindow(
        [groupID](KUIKitWidePopup::ClosePopup) -> QWidget* {
            return new KIMUIKitGroupApplicationList(groupID);
        },
        this, std::move(options));
}

// Returns the cached picture, null when no picture is chosen or loading failed. A failed load is
// not retried until the source, the theme's darkness or the background choice changes. The call
// also updates m_pictureDark, even without a picture.
const QImage& Chat::backgroundPicture() {
    const ChatBackgroundModel& background = ChatBackgroundModel::instance();
    QString source;
    if (background.backgroundType() == ChatBackgroundModel::kTypeImage && background.path() &&
        !background.path()->isEmpty()) {
        source = *background.path();
    } else if (background.backgroundType() == ChatBackgroundModel::kTypeSystem) {
        source = kSystemBackgroundChatPage;
    }
    const bool dark = isDarkChatPage(pageThemeChatPage());
    // Decoded once per choice: the page repaints under the list at every scroll step.
    if (source != m_pictureSource || dark != m_pictureDark) {
        m_pictureSource = source;
        m_pictureDark = dark;
        m_picture = QImage();
        if (!source.isEmpty()) m_picture.load(source);
        // Only the colour channels are inverted and transparency stays. The cache holds the
        // inverted image, so darkness is part of its key.
        if (dark && !m_picture.isNull()) m_picture.invertPixels(QImage::InvertRgb);
        // paintEvent() tells a stale scaled copy only by its size, so a new picture of equal
        // dimensions would otherwise still show the old pixels.
        m_scaledPicture = QPixmap();
    }
    return m_picture;
}

void Chat::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage& image = backgroundPicture();
    if (image.isNull()) {
        // m_pictureDark is current here only because backgroundPicture() was called just before.
        p.fillRect(rect(), m_pictureDark ? QColor(Qt::black) : kLightBackgroundChatPage);
        return;
    }
    // Scaled to cover the page, centred.
    const QSize scaled = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // Smooth scaling is costly, so the result is reused for repaints until the target size
    // changes.
    if (m_scaledPicture.size() != scaled) {
        m_scaledPicture = QPixmap::fromImage(
            image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, m_scaledPicture);
}

void Chat::setDragging(bool dragging) {
    m_isDragging = dragging;
    // The cover is in no layout, so its geometry is set on each change here and by resizeEvent()
    // during a drag.
    m_dropCover->setGeometry(rect());
    m_dropCover->setVisible(dragging);
    if (dragging) m_dropCover->raise();
}

void Chat::dragEnterEvent(QDragEnterEvent* event) {
    if (localFilesOfChatPage(event->mimeData()).isEmpty()) return;
    event->acceptProposedAction();
    setDragging(true);
}

void Chat::dragMoveEvent(QDragMoveEvent* event) {
    if (!localFilesOfChatPage(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Chat::dragLeaveEvent(QDragLeaveEvent*) {
    setDragging(false);
}

void Chat::dropEvent(QDropEvent* event) {
    // Done before the file check, because no leave event follows a drop and the cover would
    // otherwise stay up after a drop without files.
    setDragging(false);
    const QStringList files = localFilesOfChatPage(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    m_logic->handleDragFiles(files);
}

void Chat::resizeEvent(QResizeEvent*) {
    // A hidden cover can keep an old size, since setDragging() sets it anew before showing it.
    if (m_isDragging) m_dropCover->setGeometry(rect());
}

void Chat::dropFocus() {
    QWidget* focused = QApplication::focusWidget();
    // Focus held outside the page is left alone, so hiding this page does not disturb typing in
    // another pane.
    if (focused && (focused == this || isAncestorOf(focused))) focused->clearFocus();
}

void Chat::hideEvent(QHideEvent* event) {
    // Off the screen (a tab switch, a page pushed over it, its removal) the focus leaves with the
    // page: Qt would hand it to the next widget of the window, some other pane's field. A
    // minimised window (a spontaneous hide) keeps it for its return.
    if (!event->spontaneous()) dropFocus();
    QWidget::hideEvent(event);
}

bool Chat::event(QEvent* event) {
    // Before a move to another parent.
    if (event->type() == QEvent::ParentAboutToChange) dropFocus();
    return QWidget::event(event);
}

void Chat::showEvent(QShowEvent*) {
    ToastUtils::init(this);
    // Only the first showing takes the focus; later ones leave it where it is.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}
