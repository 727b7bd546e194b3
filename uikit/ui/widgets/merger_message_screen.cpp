#include "ui/widgets/merger_message_screen.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "records/chat_enums.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/message_encryption.h"
#include "ui/utils/message_replied_data.h"
#include "ui/utils/message_utils.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"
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
constexpr int kRowSpacing = 20;
constexpr int kPadding = 16;
constexpr int kMaxWidthMargin = 150;
constexpr QRgb kDefaultWeakText = 0xFF9E9E9E;
constexpr QRgb kDefaultDividerMergerMessageScreen = 0xFFE5E6E9;
constexpr QRgb kDefaultOthersBubble = 0xFFEDEDED;
constexpr QRgb kDefaultSelfBubble = 0xFFD1E3FF;
// How close to the end of the list the next rows are made.
constexpr int kBuildAheadPx = 400;

QColor weakText(const KUITheme& theme) {
    return theme.weakTextColor.value_or(QColor::fromRgba(kDefaultWeakText));
}

QLabel* textLabel(const QString& text, int pixelSize, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The text a text message shows: decrypted when it looks encrypted.
QString readableText(const ChatMessage& message) {
    const QString text = message.textElem ? message.textElem->text : QString();
    if (!text.isEmpty() && MessageEncryption::isEncrypted(text)) {
        return MessageEncryption::decrypt(text);
    }
    return text;
}

// A plain bubble: the stand-in of the chat's element views where they are not built into the kit
// yet (text, reply, image, sound, video, file, face), showing the message's text or abstract.
class MessageBubble : public QWidget {
public:
    MessageBubble(const QString& text, const std::optional<QString>& quote, bool isSelf,
                  int maxWidth, const KUITheme& theme)
        : m_fill(isSelf ? theme.chatMessageItemFromSelfBgColor.value_or(
                              QColor::fromRgba(kDefaultSelfBubble))
                        : theme.chatMessageItemFromOthersBgColor.value_or(
                              QColor::fromRgba(kDefaultOthersBubble))) {
        setObjectName(QStringLiteral("mergerMessageBubble"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(6);
        if (quote) {
            auto* quoted = textLabel(*quote, 12, weakText(theme), this);
            quoted->setObjectName(QStringLiteral("mergerMessageQuote"));
            quoted->setWordWrap(true);
            column->addWidget(quoted);
        }
        auto* label = textLabel(text, 14, theme.chatMessageItemTextColor.value_or(Qt::black), this);
        label->setObjectName(QStringLiteral("mergerMessageText"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
        setMaximumWidth(maxWidth);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(rect(), 8, 8);
    }

private:
    QColor m_fill;
};

// A merged record inside the record: its title, up to four abstract lines and "聊天记录"; a tap
// opens it.
class MergerCard : public QWidget {
public:
    MergerCard(const MergerContent& merger, int maxWidth, const KUITheme& theme,
               std::function<void()> onTap)
        : m_border(theme.weakDividerColor.value_or(
              QColor::fromRgba(kDefaultDividerMergerMessageScreen))),
          m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("mergerCard"));
        setCursor(Qt::PointingHandCursor);
        setMaximumWidth(maxWidth);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 8);
        column->setSpacing(4);
        auto* title = textLabel({}, 16, Qt::black, this);
        title->setObjectName(QStringLiteral("mergerCardTitle"));
        title->setText(
            title->fontMetrics().elidedText(merger.title, Qt::ElideRight, maxWidth - 24));
        column->addWidget(title);
        const QList<QString> lines = merger.abstractList.mid(0, 4);
        for (const QString& line : lines) {
            auto* abstract = textLabel(line, 12, weakText(theme), this);
            abstract->setObjectName(QStringLiteral("mergerCardAbstract"));
            abstract->setWordWrap(true);
            abstract->setMaximumHeight(abstract->fontMetrics().lineSpacing() * 2 + 2);
            column->addWidget(abstract);
        }
        auto* divider = new QWidget(this);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, m_border);
        divider->setPalette(palette);
        column->addWidget(divider);
        column->addWidget(textLabel(MergerMessageScreen::kTitle, 10, weakText(theme), this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_border, 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onTap) {
            m_onTap();
        }
    }

private:
    QColor m_border;
    std::function<void()> m_onTap;
};

}  // namespace

MergerMessageScreen::MergerMessageScreen(KUIChatSeparateViewModel* chatModel, const QString& msgID,
                                         std::optional<MessageItemBuilder> messageItemBuilder,
                                         QWidget* parent)
    : KIMUIKitState(parent),
      m_chatModel(chatModel),
      m_msgID(msgID),
      m_messageItemBuilder(std::move(messageItemBuilder)),
      m_theme(currentTheme()) {
    setObjectName(QStringLiteral("mergerMessageScreen"));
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
    m_rows->addStretch(1);
    m_scroll->setWidget(rows);
    rows->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MergerMessageScreen::buildMoreRows);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &MergerMessageScreen::buildMoreRows);

    showState(LoadState::loading);
    kimBuild();
    initMessageList();
}

MergerMessageScreen::~MergerMessageScreen() = default;

bool MergerMessageScreen::isDesktop() const {
    return KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
}

void MergerMessageScreen::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    m_wave->setColor(weakText(m_theme));
}

QCoro::Task<> MergerMessageScreen::initMessageList() {
    const QPointer<MergerMessageScreen> self(this);
    auto* service = serviceLocator.get<MessageService>();
    std::optional<QList<ChatMessage>> result;
    if (service) {
        const QString msgID = m_msgID;
        result = co_await service->downloadMergerMessage(msgID);
    }
    // Only while the screen is still shown.
    if (!self) co_return;
    m_messageList = result.value_or(QList<ChatMessage>());
    if (!result) {
        showState(LoadState::failed);
    } else if (m_messageList.isEmpty()) {
        showState(LoadState::empty);
    } else {
        showState(LoadState::loaded);
        buildMoreRows();
    }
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

void MergerMessageScreen::buildMoreRows() {
    if (m_loadState != LoadState::loaded || m_builtRows >= m_messageList.size()) return;
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    const bool nearEnd = bar->maximum() - bar->value() < kBuildAheadPx;
    if (m_builtRows > 0 && !nearEnd) return;
    const int until = qMin<int>(int(m_messageList.size()), m_builtRows + kRowBatch);
    for (; m_builtRows < until; ++m_builtRows) {
        // Before the closing stretch.
        m_rows->insertWidget(m_rows->count() - 1, itemBuilder(m_messageList.at(m_builtRows)));
    }
    // A short list may leave the end in view: the range change asks for the next batch.
}

int MergerMessageScreen::getMaxWidth() const {
    return qMax(0, window()->width() - kMaxWidthMargin);
}

bool MergerMessageScreen::isReplyMessage(const ChatMessage& message) {
    if (message.cloudCustomData.isEmpty()) return false;
    return MessageRepliedData::fromCloudCustomData(message.cloudCustomData).has_value();
}

QWidget* MergerMessageScreen::itemBuilder(const ChatMessage& message) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("mergerRow"));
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
    QWidget* content = getMsgItem(message);
    content->setParent(row);
    content->setMaximumWidth(qMin(content->maximumWidth(), getMaxWidth()));
    column->addWidget(content, 0, side);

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

QWidget* MergerMessageScreen::getMsgItem(const ChatMessage& message) {
    // Views that take no part in jumps, blinks or reactions.
    const bool fromSelf = message.isSelf.value_or(true);
    const int maxWidth = getMaxWidth();
    const MessageItemBuilder* app = m_messageItemBuilder ? &*m_messageItemBuilder : nullptr;
    auto fromApp = [&message](const MessageItemBuilder::ElemBuilder& builder) -> QWidget* {
        if (!builder) return nullptr;
        return builder(message, false, []() {});
    };
    auto bubble = [&](const QString& text, std::optional<QString> quote = std::nullopt) {
        return new MessageBubble(text, quote, fromSelf, maxWidth, m_theme);
    };
    auto plain = [&](const QString& text) {
        auto* label =
            textLabel(text, 14, m_theme.chatMessageItemTextColor.value_or(Qt::black), nullptr);
        label->setObjectName(QStringLiteral("mergerPlainText"));
        return label;
    };

    switch (static_cast<ElemType>(message.elemType)) {
        case ElemType::kText: {
            if (isReplyMessage(message)) {
                const std::optional<MessageRepliedData> reply =
                    MessageRepliedData::fromCloudCustomData(message.cloudCustomData);
                QString quote = reply->messageSender;
                if (const auto abstract = reply->abstract(); abstract && abstract->summary) {
                    quote +=
                        (quote.isEmpty() ? QString() : QStringLiteral(": ")) + *abstract->summary;
                }
                return bubble(readableText(message), quote);
            }
            if (app) {
                if (QWidget* view = fromApp(app->textItemBuilder)) return view;
            }
            return bubble(readableText(message));
        }
        case ElemType::kCustom:
            if (app) {
                if (QWidget* view = fromApp(app->customItemBuilder)) return view;
            }
            return plain(QStringLiteral("[自定义]"));
        case ElemType::kImage:
            if (app) {
                if (QWidget* view = fromApp(app->imageItemBuilder)) return view;
            }
            return bubble(MessageUtils::getAbstractMessageAsync(message));
        case ElemType::kSound:
            // Always the kit's own voice view.
            return bubble(MessageUtils::getAbstractMessageAsync(message));
        case ElemType::kVideo:
            if (app) {
                if (QWidget* view = fromApp(app->videoItemBuilder)) return view;
            }
            return bubble(MessageUtils::getAbstractMessageAsync(message));
        case ElemType::kFile:
            if (app) {
                if (QWidget* view = fromApp(app->fileItemBuilder)) return view;
            }
            return bubble(MessageUtils::getAbstractMessageAsync(message));
        case ElemType::kLocation:
            return plain(QStringLiteral("[位置]"));
        case ElemType::kFace:
            return bubble(MessageUtils::getAbstractMessageAsync(message));
        case ElemType::kMerger: {
            const QString innerID = message.msgID;
            const QPointer<MergerMessageScreen> self(this);
            const int cardWidth = int(window()->width() * (isDesktop() ? 0.3 : 0.6));
            return new MergerCard(message.mergerElem.value_or(MergerContent{}), cardWidth, m_theme,
                                  [self, innerID]() {
                                      if (self) self->openNested(innerID);
                                  });
        }
        default:
            return plain(QStringLiteral("未知消息"));
    }
}

void MergerMessageScreen::openNested(const QString& msgID) {
    if (msgID.isEmpty()) return;
    // A nested record shows only the kit's views.
    if (!isDesktop()) {
        auto* page = new MergerMessageScreen(m_chatModel, msgID, std::nullopt);
        connect(page, &MergerMessageScreen::pushRequested, this,
                &MergerMessageScreen::pushRequested);
        Q_EMIT pushRequested(page);
        return;
    }
    open(this, m_chatModel, msgID, std::nullopt);
}

MergerMessageScreen* MergerMessageScreen::open(
    QWidget* context, KUIChatSeparateViewModel* chatModel, const QString& msgID,
    std::optional<MessageItemBuilder> messageItemBuilder) {
    if (!context || msgID.isEmpty()) return nullptr;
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
    options.width = int(window->width() * 0.7);
    options.height = int(window->height() * 0.7);
    const QPointer<KUIChatSeparateViewModel> model(chatModel);
    auto builder = [model, msgID, messageItemBuilder,
                    window](const KUIKitWidePopup::ClosePopup&) -> QWidget* {
        return new MergerMessageScreen(model, msgID, messageItemBuilder, window);
    };
    KUIKitWidePopup::showPopupWindow(builder, window, options);
    return nullptr;
}
