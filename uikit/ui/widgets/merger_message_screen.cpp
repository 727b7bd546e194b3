/*
 * Downloads the messages packed in one forwarded record and lists them, building the rows in
 * batches as the reader scrolls. The constructor lays out three stacked pages (loading, a state
 * text, the list) and starts the download; its result picks the page, and scroll bar signals then
 * drive the batches. Each row holds an avatar, a name and content that comes from the
 * application's builders, a fixed text or a painted element. That element passes layout, painting
 * and pointer input to a shared renderer, telling it about the row through a freshly made context.
 * A tap on a nested record leads back into the same opening code.
 */
#include "ui/widgets/merger_message_screen.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "records/chat_enums.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_navigator.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_replied_data.h"
#include "ui/utils/message_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/merger_message_screen_element.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/staggered_dots_wave.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kAvatarSide = 40;
constexpr int kRowGap = 12;
// Set as the top margin of each row, because the list's own layout has spacing 0. The first row
// has it too: on a phone it starts 16 + 20 = 36 px down, in the popup 20 px.
constexpr int kRowSpacing = 20;
constexpr int kPadding = 16;
constexpr int kMaxWidthMargin = 150;
// How close to the end of the list the next rows are made.
constexpr int kBuildAheadPx = 400;

QColor weakText(const KUITheme& theme) {
    return theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kMidGrey));
}

// The label's own palette is copied and only its WindowText role changed, so the other colours
// stay as they were.
QLabel* textLabel(const QString& text, int pixelSize, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    KUITextScale::setFont(label, font, pixelSize);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

// The steps depend on each other: the stack needs its three pages before showState() can pick one,
// and kuiBuild() uses m_wave, so the build comes after the widgets. The download starts last.
MergerMessageScreen::MergerMessageScreen(KUIChatSeparateViewModel* chatModel, const QString& msgID,
                                         std::optional<MessageItemBuilder> messageItemBuilder,
                                         QWidget* parent)
    : KIMUIKitState(parent),
      m_chatModel(chatModel),
      m_msgID(msgID),
      m_messageItemBuilder(std::move(messageItemBuilder)),
      m_theme(currentTheme()) {
    setObjectName(QStringLiteral("mergerMessageScreen"));
    // The chat's renderers of every kind, also where no chat has been opened yet.
    registerKitMessageElements();
    // Asked of the parent, not of this screen, so whoever creates the screen decides the layout by
    // the parent passed in: open() passes the window for a popup and no parent for a page.
    const bool desktop = KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!desktop) {
        // Phones: a page of its own with a title bar; on the desktop the popup shows the title.
        m_titleBar = new KUIKitPageTitleBar(kTitle, this);
        m_titleBar->setObjectName(QStringLiteral("mergerTitleBar"));
        m_titleBar->titleLabel()->setObjectName(QStringLiteral("mergerTitle"));
        QPushButton* back = m_titleBar->setLeadingBack(QStringLiteral("mergerBack"));
        connect(back, &QPushButton::clicked, this, &MergerMessageScreen::popRequested);
        column->addWidget(m_titleBar);
    }

    // showState() picks pages by index, so they must be added in this order: 0 loading, 1 state
    // text, 2 list.
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    auto* loading = new QWidget(m_stack);
    loading->setObjectName(QStringLiteral("mergerLoading"));
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    m_wave = new StaggeredDotsWave(48, weakText(m_theme), loading);
    loadingColumn->addWidget(m_wave, 0, Qt::AlignHCenter);
    m_loadingText = textLabel(kLoadingText, 14, weakText(m_theme), loading);
    m_loadingText->setObjectName(QStringLiteral("mergerLoadingText"));
    loadingColumn->addWidget(m_loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_stack->addWidget(loading);

    // One label serves both the failed and the empty state; showState() fills in the text.
    m_stateText = textLabel({}, 14, weakText(m_theme), m_stack);
    m_stateText->setObjectName(QStringLiteral("mergerStateText"));
    m_stateText->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_stateText);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("mergerList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent, so that the popup's rounded box shows at the corners.
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because the scroll area takes ownership in setWidget().
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("mergerRows"));
    m_rows = new QVBoxLayout(rows);
    // The popup indents the list 16 at the sides; a page pads it 16 all round.
    if (desktop) {
        m_rows->setContentsMargins(kPadding, 0, kPadding, kPadding);
    } else {
        m_rows->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    }
    m_rows->setSpacing(0);
    // The closing stretch takes up the spare height and keeps a short list at the top. It must
    // stay the last item, as buildMoreRows() inserts in front of it.
    m_rows->addStretch(1);
    m_scroll->setWidget(rows);
    // Has to follow setWidget(), which switches the widget's background filling on; cleared
    // earlier, it would come back and cover the popup's box.
    rows->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    // Scrolling is one trigger for more rows. The range change below is the other: it also fires
    // when new rows lengthen the list, so batches follow one another until the end is far enough
    // away.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MergerMessageScreen::buildMoreRows);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &MergerMessageScreen::buildMoreRows);

    // A QCoro task starts at once and goes on although the returned object is dropped. Without a
    // message service there is nothing to wait for, so loadState() is already failed when the
    // constructor returns.
    showState(LoadState::loading);
    kimBuild();
    initMessageList();
}

MergerMessageScreen::~MergerMessageScreen() = default;

bool MergerMessageScreen::isDesktop() const {
    return KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
}

// Rows made after a theme change take the new theme, since elementView() copies m_theme into each
// element's options.
void MergerMessageScreen::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    m_wave->setColor(weakText(m_theme));
}

QCoro::Task<> MergerMessageScreen::initMessageList() {
    // The screen can be closed while the download runs, and the coroutine outlives it. After the
    // co_await no member may be touched until this pointer has been checked.
    const QPointer<MergerMessageScreen> self(this);
    auto* service = serviceLocator.get<MessageService>();
    std::optional<QList<ChatMessage>> result;
    if (service) {
        // The copy lives in the coroutine's own frame, so the ID stays valid for the request even
        // if the screen and its m_msgID go away.
        const QString msgID = m_msgID;
        result = co_await service->downloadMergerMessage(msgID);
    }
    // Only while the screen is still shown.
    if (!self) co_return;
    // No result and an empty result both leave an empty list here; only the test on result below
    // tells a failure from a record without messages.
    m_messageList = result.value_or(QList<ChatMessage>());
    if (!result) {
        showState(LoadState::failed);
    } else if (m_messageList.isEmpty()) {
        showState(LoadState::empty);
    } else {
        // The state must be set first, because buildMoreRows() returns at once in any state but
        // loaded.
        showState(LoadState::loaded);
        buildMoreRows();
    }
    // Emitted for all three outcomes, so a listener has to read loadState() to learn which one it
    // was.
    Q_EMIT loadFinished();
}

void MergerMessageScreen::showState(LoadState state) {
    m_loadState = state;
    switch (state) {
        case LoadState::loading:
            m_stack->setCurrentIndex(0);
            break;
        case LoadState::failed:
            m_stateText->setText(kFailedText);
            m_stack->setCurrentIndex(1);
            break;
        case LoadState::empty:
            m_stateText->setText(kEmptyText);
            m_stack->setCurrentIndex(1);
            break;
        case LoadState::loaded:
            m_stack->setCurrentIndex(2);
            break;
    }
}

// Both scroll bar signals and the end of the download come here, so it must do nothing when called
// too early or too often. The first batch skips the distance test. After that, a bar at 650 of
// 1000 has 350 px left and gets more rows, while at 600 the 400 px left are not yet under the
// limit.
void MergerMessageScreen::buildMoreRows() {
    if (m_loadState != LoadState::loaded || m_builtRows >= m_messageList.size()) return;
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    const bool nearEnd = bar->maximum() - bar->value() < kBuildAheadPx;
    if (m_builtRows > 0 && !nearEnd) return;
    // With 45 messages the batches end at 20, 40 and 45.
    const int until = qMin<int>(int(m_messageList.size()), m_builtRows + kRowBatch);
    // m_builtRows is both the number of rows made and the index of the next message, so
    // messageList() must not be reordered or shortened once rows exist.
    for (; m_builtRows < until; ++m_builtRows) {
        // Before the closing stretch.
        m_rows->insertWidget(m_rows->count() - 1, itemBuilder(m_messageList.at(m_builtRows)));
    }
    // A short list may leave the end in view: the range change asks for the next batch.
}

// A window 1000 wide gives 850; one 120 wide gives 0 rather than -30. The width is read anew at
// each call, so a row uses the value from the time it is made.
int MergerMessageScreen::getMaxWidth() const {
    return qMax(0, window()->width() - kMaxWidthMargin);
}

// Goes by the custom data alone and does not look at the message's kind. getMsgItem() and
// elementView() pass the answer on when they look up a renderer for other kinds as well.
bool MergerMessageScreen::isReplyMessage(const ChatMessage& message) {
    if (message.cloudCustomData.isEmpty()) return false;
    return MessageRepliedData::fromCloudCustomData(message.cloudCustomData).has_value();
}

// Returns a row without a parent; inserting it into m_rows gives it one.
QWidget* MergerMessageScreen::itemBuilder(const ChatMessage& message) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("mergerRow"));
    // A message that does not say whose it is goes on the left, like another person's.
    const bool isSelf = message.isSelf.value_or(false);
    row->setProperty("isSelf", isSelf);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, kRowSpacing, 0, 0);
    line->setSpacing(kRowGap);

    auto* avatarBox = new QWidget(row);
    avatarBox->setFixedSize(kAvatarSide, kAvatarSide);
    auto* avatar = new Avatar(message.faceUrl.value_or(QString()), avatarBox);
    avatar->setGeometry(0, 0, kAvatarSide, kAvatarSide);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    const Qt::Alignment side = isSelf ? Qt::AlignRight : Qt::AlignLeft;
    // Without a nick name the row is labelled by the author's ID (a one-to-one message's userID
    // names the conversation's peer, who need not be its author).
    const QString name =
        message.nickName && !message.nickName->isEmpty()
            ? *message.nickName
            : (!message.sender.isEmpty() ? message.sender : message.userID.value_or(QString()));
    auto* nameLabel = textLabel(name, 12, weakText(m_theme), row);
    nameLabel->setObjectName(QStringLiteral("mergerRowName"));
    column->addWidget(nameLabel, 0, side);
    // Never null: each branch of getMsgItem() ends in a kit element or a plain label when the
    // application supplies no view.
    QWidget* content = getMsgItem(message);
    content->setParent(row);
    // An element has already fixed its size, so its maximum may be, say, 300. Taking the smaller
    // value keeps 300 where a bare 850 would let it stretch; an application's widget without a
    // limit of its own gets the 850.
    content->setMaximumWidth(qMin(content->maximumWidth(), getMaxWidth()));
    column->addWidget(content, 0, side);

    // Own messages mirror the row: the stretch comes first and pushes the content and then the
    // avatar to the right edge.
    if (isSelf) {
        line->addStretch(1);
        line->addLayout(column);
        line->addWidget(avatarBox, 0, Qt::AlignTop);
    } else {
        line->addWidget(avatarBox, 0, Qt::AlignTop);
        line->addLayout(column);
        line->addStretch(1);
    }
    return row;
}

// For texts, custom messages, pictures, videos and files the application's widget comes first,
// then its painted renderer, then the kit's default. Sound, location, face and nested record
// messages, and replies, ask the application for neither.
QWidget* MergerMessageScreen::getMsgItem(const ChatMessage& message) {
    const MessageItemBuilder* app = m_messageItemBuilder ? &*m_messageItemBuilder : nullptr;
    // The application's view of a kind, called as the chat never does here: no jump.
    auto fromApp = [&message,
                    app](MessageItemBuilder::ElemBuilder MessageItemBuilder::*kind) -> QWidget* {
        // An unset builder gives null, and a set one may return null as well; either way the
        // caller goes on to the kit's view.
        if (!app || !(app->*kind)) return nullptr;
        return (app->*kind)(message, false, []() {});
    };
    auto plain = [&](const QString& text) {
        auto* label =
            textLabel(text, 14, m_theme.chatMessageItemTextColor.value_or(Qt::black), nullptr);
        label->setObjectName(QStringLiteral("mergerPlainText"));
        return label;
    };

    // The application's painted renderer of the kind, as the chat's list draws it.
    KIMUIKitMessageElementRenderer* override =
        app ? app->rendererOverrideFor(message, isReplyMessage(message)) : nullptr;

    switch (static_cast<ElemType>(message.elemType)) {
        case ElemType::kText:
            // A reply keeps the kit's quote, whatever the application builds for texts.
            if (isReplyMessage(message)) return elementView(message);
            if (QWidget* view = fromApp(&MessageItemBuilder::textItemBuilder)) return view;
            return elementView(message, {}, override);
        case ElemType::kCustom:
            if (QWidget* view = fromApp(&MessageItemBuilder::customItemBuilder)) return view;
            // Without a renderer from the application a custom message gets the short text, and
            // the kit's registry is not asked.
            if (override) return elementView(message, {}, override);
            return plain(QStringLiteral("[自定义]"));
        case ElemType::kImage:
            if (QWidget* view = fromApp(&MessageItemBuilder::imageItemBuilder)) return view;
            return elementView(message, {}, override);
        case ElemType::kSound:
            // Always the kit's own voice view.
            return elementView(message);
        case ElemType::kVideo:
            if (QWidget* view = fromApp(&MessageItemBuilder::videoItemBuilder)) return view;
            return elementView(message, {}, override);
        case ElemType::kFile:
            if (QWidget* view = fromApp(&MessageItemBuilder::fileItemBuilder)) return view;
            return elementView(message, {}, override);
        case ElemType::kLocation:
            return plain(QStringLiteral("[位置]"));
        case ElemType::kFace:
            return elementView(message);
        case ElemType::kMerger: {
            // The card is the chat's; its tap opens the record here, without the application's
            // builders, as a popup in this one's place or as a page of its own.
            const QString innerID = message.msgID;
            // The tap can come long after this call, so the closure keeps a copy of the ID and a
            // guarded pointer instead of the message reference and a bare this.
            const QPointer<MergerMessageScreen> self(this);
            return elementView(message, [self, innerID]() {
                if (self) self->openNested(innerID);
            });
        }
        default:
            return plain(QStringLiteral("未知消息"));
    }
}

// The element has no parent yet; itemBuilder() puts it into its row. An explicit renderer wins
// over the registry's, which is looked up only when none is passed.
MergerMessageScreenElement* MergerMessageScreen::elementView(
    const ChatMessage& message, std::function<void()> onTap,
    KIMUIKitMessageElementRenderer* renderer) {
    MergerMessageScreenElement::Options options;
    options.theme = m_theme;
    options.isDesktop = isDesktop();
    options.maxWidth = getMaxWidth();
    options.model = m_chatModel.data();
    options.viewport = m_scroll->viewport();
    options.onTap = std::move(onTap);
    if (!renderer)
        renderer = KIMUIKitMessageElementRegistry::instance().rendererFor(message,
                                                                          isReplyMessage(message));
    return new MergerMessageScreenElement(message, renderer, std::move(options));
}

void MergerMessageScreen::openNested(const QString& msgID) {
    if (msgID.isEmpty()) return;
    // A nested record shows only the kit's views.
    if (!isDesktop()) {
        // Guarded, so a page built after the model has gone gets null instead of a dangling
        // pointer.
        const QPointer<KUIChatSeparateViewModel> model(m_chatModel);
        const PageBuilder build = [model, msgID]() {
            return new MergerMessageScreen(model, msgID, std::nullopt);
        };
        // If there is no page stack, nothing has been built yet, and the page is made below for
        // the host to show.
        if (pushPage(this, build)) return;
        auto* page = build();
        // Passes requests from deeper records up the chain, so a host connected only to the
        // outermost page receives them all.
        connect(page, &MergerMessageScreen::pushRequested, this,
                &MergerMessageScreen::pushRequested);
        Q_EMIT pushRequested(page);
        return;
    }
    // Passing this as the context lets open() see that the request comes from inside the current
    // popup. Closing that popup may take this screen with it, so no member is used after the call.
    open(this, m_chatModel, msgID, std::nullopt);
}

bool MergerMessageScreen::pushPage(QWidget* context, const PageBuilder& build) {
    if (!build) return false;
    QWidget* shownPage = KUIKitNavigator::push(context, build);
    if (!shownPage) return false;
    // Only a record's page closes with its back control here; what the host shows in place of
    // one that failed to build is the host's.
    if (auto* page = qobject_cast<MergerMessageScreen*>(shownPage)) {
        // The page is also the connection's context, so the connection ends with the page and the
        // closure never runs on a deleted one.
        connect(page, &MergerMessageScreen::popRequested, page,
                [page]() { KUIKitNavigator::pop(page); });
    }
    return true;
}

MergerMessageScreen* MergerMessageScreen::open(
    QWidget* context, KUIChatSeparateViewModel* chatModel, const QString& msgID,
    std::optional<MessageItemBuilder> messageItemBuilder) {
    // Null is also the normal result on the desktop, so a caller cannot tell a refused call from
    // an opened popup by it.
    if (!context || msgID.isEmpty()) return nullptr;
    // Read before the popup is closed below, since the context may go away with it; from there on
    // only the window is used.
    QWidget* window = context->window();
    if (KUIKitScreenUtils::getFormFactor(context) != DeviceType::Desktop) {
        return new MergerMessageScreen(chatModel, msgID, std::move(messageItemBuilder));
    }
    // Opened from inside an open record's popup: the new record takes its place, as only one
    // dialog may be open.
    QWidget* current = KUIKitWidePopup::currentPopup();
    if (current && current != context && current->isAncestorOf(context)) {
        KUIKitWidePopup::closeWidePopup();
    }
    KUIKitPopupOptions options;
    options.title = kTitle;
    // The product is cut to whole pixels: a window 1365 wide gives 955.5 and so 955.
    options.width = int(window->width() * 0.7);
    options.height = int(window->height() * 0.7);
    const QPointer<KUIChatSeparateViewModel> model(chatModel);
    // Captures copies and a guarded model, so it does not depend on open()'s arguments still being
    // there when it runs. The window becomes the screen's parent, from which the constructor reads
    // the form factor.
    auto builder = [model, msgID, messageItemBuilder,
                    window](const KUIKitWidePopup::ClosePopup&) -> QWidget* {
        return new MergerMessageScreen(model, msgID, messageItemBuilder, window);
    };
    KUIKitWidePopup::showPopupWindow(builder, window, options);
    return nullptr;
}

// ---- one message drawn by the chat's renderer -------------------------------------------------

MergerMessageScreenElement::MergerMessageScreenElement(ChatMessage message,
                                                       KIMUIKitMessageElementRenderer* renderer,
                                                       Options options, QWidget* parent)
    : QWidget(parent),
      m_message(std::move(message)),
      m_renderer(renderer),
      m_options(std::move(options)),
      m_viewport(m_options.viewport),
      m_model(m_options.model),
      m_chatConfig(m_model ? m_model->chatConfig() : KIMUIKitChatConfig::defaultConfig()) {
    // The initialisers above rely on the member order in the class: m_options is filled first,
    // then m_viewport and m_model are read from it, then m_chatConfig from the model, or the
    // default one without a model.
    setObjectName(QStringLiteral("mergerMessageElement"));
    // Without tracking, Qt sends move events only while a button is down, and the cursor and tool
    // tip would not follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The content is painted: readers of the screen get the message's summary.
    setAccessibleName(MessageUtils::getAbstractMessageAsync(m_message));
    // Comes last because context() reads the members set above. It gives sizeHint() a value before
    // the row is shown.
    relayout();
}

MergerMessageScreenElement::~MergerMessageScreenElement() = default;

// Made anew for each call, so it carries the current font, text scale and model. The message,
// theme and configuration are pointers into this element and are valid only as long as it lives;
// the two request callbacks check for that themselves.
KIMUIKitMessageElementContext MergerMessageScreenElement::context() {
    KIMUIKitMessageElementContext context;
    context.message = &m_message;
    // The element's own side: the message's, and own when it does not say.
    context.isSelf = m_message.isSelf.value_or(true);
    context.isGroupChat = m_model && m_model->conversationType() == ConvType::group;
    context.isDesktop = m_options.isDesktop;
    context.isShowJump = false;
    context.clearJump = []() {};
    context.isHighlighted = false;
    context.showReactions = false;
    context.isMultiSelect = false;
    context.theme = &m_options.theme;
    context.textFont = font();
    context.textScale = KUITextScale::scale();
    context.chatConfig = &m_chatConfig;
    context.model = m_model.data();
    // No jumps out of a merged record: a quote's tap finds nothing to scroll to.
    context.jumpToMessage = {};
    context.jumpToMessageStart = {};
    const QPointer<MergerMessageScreenElement> self(this);
    context.requestRepaint = [self]() {
        if (self) self->update();
    };
    context.requestRelayout = [self]() {
        if (self) self->relayout();
    };
    // The guarded pointer turns null once the list's viewport is gone, and the element then stands
    // in for it.
    context.viewport = m_viewport ? m_viewport.data() : this;
    return context;
}

// The width is raised to at least 1, as getMaxWidth() can give 0 in a narrow window. The new
// layout is kept even when the size is unchanged, because painting and pointer handling read it.
// It must be stored before updateGeometry(), since sizeHint() returns its size.
void MergerMessageScreenElement::relayout() {
    if (!m_renderer) return;
    const KIMUIKitElementLayout next = m_renderer->layout(context(), qMax(1, m_options.maxWidth));
    const bool resized = next.size != m_layout.size;
    m_layout = next;
    if (resized) {
        setFixedSize(m_layout.size);
        updateGeometry();
    }
    update();
}

void MergerMessageScreenElement::showEvent(QShowEvent* event) {
    // Sizes that follow the window (cards, faces) were unknown before the row had one.
    relayout();
    QWidget::showEvent(event);
}

void MergerMessageScreenElement::paintEvent(QPaintEvent*) {
    if (!m_renderer || m_layout.size.isEmpty()) return;
    QPainter painter(this);
    m_renderer->paint(&painter, QRect(QPoint(0, 0), m_layout.size), m_layout, context());
}

// The content is painted from the widget's top left corner, so widget positions need no conversion
// for the renderer. The handlers below ignore the result and accept press, release and double
// click whatever it is.
bool MergerMessageScreenElement::deliver(KIMUIKitElementPointerEvent::Type type,
                                         QMouseEvent* event) {
    if (!m_renderer) return false;
    KIMUIKitElementPointerEvent pointer;
    pointer.type = type;
    pointer.pos = event->position();
    pointer.globalPos = event->globalPosition().toPoint();
    pointer.button = event->button();
    pointer.modifiers = event->modifiers();
    return m_renderer->pointerEvent(pointer, m_layout, context());
}

void MergerMessageScreenElement::mousePressEvent(QMouseEvent* event) {
    // Another button pressed in between clears the flag, so the left button's release is then no
    // longer a click.
    m_pressed = event->button() == Qt::LeftButton;
    deliver(KIMUIKitElementPointerEvent::Type::press, event);
    // Accepting keeps the event from travelling on to the row and the popup behind it.
    event->accept();
}

void MergerMessageScreenElement::mouseReleaseEvent(QMouseEvent* event) {
    deliver(KIMUIKitElementPointerEvent::Type::release, event);
    // A click needs a left press here and a left release inside: on an element 200 wide, letting
    // go at x = 210 does not count.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Reset and accepted before the tap is handled, because the handler may take this widget away;
    // nothing here uses a member after it.
    m_pressed = false;
    event->accept();
    if (!click) return;
    // With a tap handler set, the renderer still receives press and release but no click.
    if (m_options.onTap) {
        m_options.onTap();
        return;
    }
    // The renderer may open a popup or a page that takes this widget's row away.
    deliver(KIMUIKitElementPointerEvent::Type::click, event);
}

// Qt sends this in place of the second press, so m_pressed stays false and the release that
// follows makes no second click.
void MergerMessageScreenElement::mouseDoubleClickEvent(QMouseEvent* event) {
    deliver(KIMUIKitElementPointerEvent::Type::doubleClick, event);
    event->accept();
}

void MergerMessageScreenElement::mouseMoveEvent(QMouseEvent* event) {
    deliver(KIMUIKitElementPointerEvent::Type::move, event);
    if (!m_renderer) return;
    const std::optional<Qt::CursorShape> shape =
        m_renderer->cursorAt(event->position(), m_layout, context());
    // With no shape from the renderer the widget goes back to its parent's cursor, so a hand shown
    // over a link does not stay.
    if (shape) {
        setCursor(*shape);
    } else {
        unsetCursor();
    }
    // Set on every move, so the tip of one spot does not linger over the next.
    const QString tip = m_renderer->toolTipAt(event->position(), m_layout, context());
    setToolTip(tip);
}

void MergerMessageScreenElement::leaveEvent(QEvent* event) {
    if (m_renderer) {
        // A leave event has no position or button, so only the type is filled in and deliver(),
        // which needs a mouse event, cannot be used.
        KIMUIKitElementPointerEvent pointer;
        pointer.type = KIMUIKitElementPointerEvent::Type::leave;
        m_renderer->pointerEvent(pointer, m_layout, context());
    }
    unsetCursor();
    QWidget::leaveEvent(event);
}
