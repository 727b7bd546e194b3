/*
 * Lets the user pick conversations, asks for confirmation and then sends the chat's selected
 * messages to them. The list reports its choice to onSelectionChanged(), which stores it and, in
 * single mode, goes straight on to handleForwardMessage(); in multi-select mode a submit control
 * starts that step. On desktop the screen has no title bar and starts in multi-select, with the
 * submit control supplied by the popup from showWidePopup(). Elsewhere its own title bar switches
 * modes and submits. Sending is a coroutine, so the screen or the model may be gone each time it
 * resumes.
 */
#include "ui/widgets/forward_message_screen.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "data_services/service_locator.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/modal_route.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/recent_forward_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// Connects the popup's submit control with the screen inside it: the constructor records the
// screen here, and onSubmit looks it up when clicked.
ForwardMessageScreenKey forwardMessageScreenKey;

namespace {

constexpr int kLeadingWidth = 80;
constexpr QRgb kAlertDestructive = 0xFFFF3B30;
constexpr QRgb kAlertDivider = 0xFFD9D9DC;
constexpr int kAlertWidth = 270;

// The forward confirmation: a small alert with the question over "确定" and "取消" (destructive).
class ConfirmAlert : public QWidget {
public:
    ConfirmAlert() {
        setObjectName(QStringLiteral("forwardConfirmDialog"));
        setFixedWidth(kAlertWidth);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* title = new QLabel(ForwardMessageScreen::kConfirmTitle, this);
        title->setObjectName(QStringLiteral("forwardConfirmTitle"));
        title->setAlignment(Qt::AlignCenter);
        title->setMinimumHeight(62);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        KUITextScale::setFont(title, font, 17);
        column->addWidget(title);
        column->addWidget(line(Qt::Horizontal));
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        ok = action(QStringLiteral("forwardConfirmOk"), QStringLiteral("确定"),
                    KUIColors::kActionBlue);
        cancel = action(QStringLiteral("forwardConfirmCancel"), QStringLiteral("取消"),
                        kAlertDestructive);
        // Equal stretch gives both buttons the same share of the width beside the 1 pixel divider.
        row->addWidget(ok, 1);
        row->addWidget(line(Qt::Vertical));
        row->addWidget(cancel, 1);
        column->addLayout(row);
    }

    // Public so that showConfirmForwardDialog() can connect them to the route; the alert itself
    // does not act on clicks.
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;

protected:
    // A plain QWidget subclass draws no background of its own, so the rounded panel is painted
    // here. The buttons have a transparent background and let it show through.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 245));
        painter.drawRoundedRect(rect(), 14, 14);
    }

private:
    QWidget* line(Qt::Orientation orientation) {
        auto* divider = new QWidget(this);
        if (orientation == Qt::Horizontal) {
            divider->setFixedHeight(1);
        } else {
            divider->setFixedWidth(1);
        }
        // Without this the divider would not fill itself with the palette's Window colour and
        // would stay invisible.
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(kAlertDivider));
        divider->setPalette(palette);
        return divider;
    }

    QPushButton* action(const QString& objectName, const QString& text, QRgb colour) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(objectName);
        button->setFixedHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        // name() gives the colour as #rrggbb without alpha, so 0xFFFF3B30 becomes #ff3b30 in the
        // style sheet.
        KUITextScale::setStyleSheet(
            button, QStringLiteral("QPushButton { border: none; background: transparent;"
                                   " color: %1; font-size: 17px; }"
                                   "QPushButton:pressed { background: #E5E5EA; }")
                        .arg(QColor::fromRgba(colour).name()));
        return button;
    }
};

}  // namespace

ForwardMessageScreen::ForwardMessageScreen(bool isMergerForward, ConvType conversationType,
                                           KUIChatSeparateViewModel* chatModel,
                                           std::function<void()> onClose,
                                           ForwardMessageScreenKey* key, QWidget* parent)
    : KIMUIKitState(parent),
      m_isMergerForward(isMergerForward),
      m_conversationType(conversationType),
      m_chatModel(chatModel),
      m_onClose(std::move(onClose)),
      m_key(key) {
    setObjectName(QStringLiteral("forwardMessageScreen"));
    if (m_key) m_key->m_state = this;
    // The form factor is taken from the parent, so the parent passed in decides which of the two
    // forms is built.
    const bool desktop = KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (desktop) {
        // The host window carries the title and the submit control.
        m_isMultiSelect = true;
    } else {
        m_titleBar = new KUIKitPageTitleBar(QString(), this);
        m_titleBar->setObjectName(QStringLiteral("forwardTitleBar"));
        m_titleBar->titleLabel()->setObjectName(QStringLiteral("forwardTitle"));
        m_leftButton = m_titleBar->setLeadingText(QStringLiteral("forwardLeftButton"),
                                                  QStringLiteral("取消"), kLeadingWidth);
        m_rightButton = m_titleBar->setTrailingText(QStringLiteral("forwardRightButton"), {},
                                                    kLeadingWidth - 8);
        column->addWidget(m_titleBar);
        // The button has two roles: in multi-select it only goes back to single mode, and in
        // single mode it also ends the chat's own message selection and closes the screen.
        connect(m_leftButton, &QPushButton::clicked, this, [this]() {
            if (m_isMultiSelect) {
                setMultiSelect(false);
                return;
            }
            if (m_chatModel) m_chatModel->updateMultiSelectStatus(false);
            close();
        });
        // The first click turns multi-select on; the next one submits what has been ticked.
        connect(m_rightButton, &QPushButton::clicked, this, [this]() {
            if (m_isMultiSelect) {
                handleForwardMessage();
            } else {
                setMultiSelect(true);
            }
        });
    }
    // Created after the form is chosen, because the list takes its starting mode from
    // m_isMultiSelect.
    m_list = new RecentForwardList(
        m_isMultiSelect,
        [this](const QList<ChatConversation>& selection) { onSelectionChanged(selection); }, this);
    column->addWidget(m_list, 1);
    kimBuild();
}

ForwardMessageScreen::~ForwardMessageScreen() = default;

void ForwardMessageScreen::kuiBuild(const KUIKitBuildValue&) {
    // Desktop has no title bar, and the texts set below exist only there.
    if (!m_titleBar) return;
    m_titleBar->setTitle(m_isMultiSelect ? QStringLiteral("选择多个会话")
                                         : QStringLiteral("选择一个会话"));
    m_rightButton->setText(m_isMultiSelect ? QStringLiteral("完成") : QStringLiteral("多选"));
}

// Switches the screen and the list together and drops the stored selection, so that a choice made
// in one mode is not forwarded in the other. The rebuild at the end refreshes the title and the
// right button.
void ForwardMessageScreen::setMultiSelect(bool on) {
    m_isMultiSelect = on;
    m_selectedConversations.clear();
    m_list->setMultiSelect(on);
    kuiBuild(KUIKitBuildValue{currentTheme()});
}

void ForwardMessageScreen::onSelectionChanged(const QList<ChatConversation>& selection) {
    m_selectedConversations = selection;
    // A tap on one conversation forwards to it, after the confirmation.
    if (!m_isMultiSelect) handleForwardMessage();
}

// An owner that passed a callback closes the screen through it; otherwise the signal leaves that
// to whoever is connected.
void ForwardMessageScreen::close() {
    if (m_onClose) {
        m_onClose();
        return;
    }
    Q_EMIT popRequested();
}

// Anything but a c2c conversation gets the fixed group title. For c2c the user's nickname goes
// before the suffix, or the user ID when the nickname is absent or empty: "Tom" gives "Tom的聊天记录".
QString ForwardMessageScreen::getMergerMessageTitle() const {
    static const QString kSuffix = QStringLiteral("的聊天记录");
    if (m_conversationType != ConvType::c2c) return QStringLiteral("群聊的聊天记录");
    const auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    const std::optional<UserInfo> self = selfInfo ? selfInfo->selfInfo() : std::nullopt;
    if (self && self->nickName && !self->nickName->isEmpty()) return *self->nickName + kSuffix;
    return (self ? self->userID : QString()) + kSuffix;
}

// One line per selected message, sender first, as in "Tom: hello". The sender's ID replaces an
// absent or empty nickname, and without a model the list is empty.
QStringList ForwardMessageScreen::getAbstractList() const {
    QStringList lines;
    if (!m_chatModel) return lines;
    for (const ChatMessage& message : m_chatModel->getSelectedMessageList()) {
        const QString sender =
            message.nickName && !message.nickName->isEmpty() ? *message.nickName : message.sender;
        lines.append(sender + QStringLiteral(": ") +
                     MessageUtils::getAbstractMessageAsync(message));
    }
    return lines;
}

// Yields true for "确定". Cancelling closes the route without a value, and a route that did not open
// gives nullopt; handleForwardMessage() takes both as a refusal.
QCoro::Task<std::optional<bool>> ForwardMessageScreen::showConfirmForwardDialog() {
    auto* alert = new ConfirmAlert;
    KUIKitModalRoute::Options options;
    // Alpha 0x33 is 51 of 255, a black veil of 20 percent.
    options.barrierColor = QColor::fromRgba(0x33000000);
    // A click beside the alert does not close it; the answer has to come from a button.
    options.barrierDismissible = false;
    KUIKitModalRoute* route = KUIKitModalRoute::open(this, alert, options);
    if (!route) co_return std::nullopt;
    // The route is the context object, so the connection ends with it and the lambda cannot run on
    // a destroyed route.
    connect(alert->ok, &QPushButton::clicked, route, [route]() { route->close(true); });
    connect(alert->cancel, &QPushButton::clicked, route, [route]() { route->close(); });
    const std::optional<QVariant> answer = co_await route->result();
    if (!answer) co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<bool> ForwardMessageScreen::handleForwardMessage() {
    // A plain this could dangle after a co_await, so this pointer is tested before members are
    // used again.
    const QPointer<ForwardMessageScreen> self(this);
    // One question at a time: a second submit while it is asked would forward twice.
    if (m_confirming) co_return false;
    m_confirming = true;
    const std::optional<bool> answer = co_await showConfirmForwardDialog();
    // Must come before the flag is reset, since m_confirming is a member of a screen that may have
    // been destroyed while the question was open.
    if (!self) co_return false;
    // Reset before the answer is looked at, so a cancelled question can be asked again.
    m_confirming = false;
    if (!answer.value_or(false)) co_return false;

    // Model and targets are copied to locals because the sends below suspend, and the members may
    // not outlive them.
    const QPointer<KUIChatSeparateViewModel> model = m_chatModel;
    const QList<ChatConversation> targets = m_selectedConversations;
    if (model && m_isMergerForward) {
        // Both read members of the screen, so they are worked out before the send suspends.
        const QStringList abstractList = getAbstractList();
        const QString title = getMergerMessageTitle();
        co_await model->sendMergerMessage(abstractList, targets, title);
    } else if (model) {
        co_await model->sendForwardMessage(targets);
    }
    // Tested once more, as the model may have been deleted during the send; the screen is checked
    // separately for the same reason.
    if (model) model->updateMultiSelectStatus(false);
    if (self) self->close();
    // True means that the user confirmed; the results of the sends are not part of it.
    co_return true;
}

// Opens the screen in a popup over the context's window and returns the popup's task. The options
// are filled first, while the screen itself is created only when the builder runs.
QCoro::Task<std::optional<QVariant>> ForwardMessageScreen::showWidePopup(
    QWidget* context, bool isMergerForward, ConvType conversationType,
    KUIChatSeparateViewModel* chatModel) {
    if (!context) return KUIKitWidePopup::showPopupWindow({}, nullptr);
    const QSize window = context->window()->size();
    KUIKitPopupOptions options;
    options.title = QStringLiteral("转发");
    options.isDarkBackground = false;
    // Half the window's width and four fifths of its height: a window of 1200 by 800 gives 600 by
    // 640.
    options.width = int(window.width() * 0.5);
    options.height = int(window.height() * 0.8);
    // The confirmation comes first: the popup stays until "确定" has forwarded.
    options.submitClosesPopup = false;
    // The key is read at the click and not now, since no screen exists yet at this point.
    options.onSubmit = []() {
        if (ForwardMessageScreen* screen = forwardMessageScreenKey.currentState()) {
            screen->handleForwardMessage();
        }
    };
    const auto* themeModel = serviceLocator.get<KUIThemeViewModel>();
    const QColor primary = themeModel && themeModel->theme().primaryColor
                               ? *themeModel->theme().primaryColor
                               : QColor::fromRgba(KUIColors::kPrimary);
    // The colour is captured by value because the label is created after this function's locals
    // may be gone.
    options.submitWidget = [primary]() {
        auto* face = new QLabel(QStringLiteral("发送"));
        face->setObjectName(QStringLiteral("forwardSubmitFace"));
        KUITextScale::setStyleSheet(
            face, QStringLiteral("QLabel { color: %1; font-size: 15px; }").arg(primary.name()));
        return face;
    };
    // Guarded because the builder runs later: a model deleted by then arrives as null, which the
    // screen checks for before each use.
    const QPointer<KUIChatSeparateViewModel> model(chatModel);
    auto builder = [isMergerForward, conversationType, model,
                    context](const KUIKitWidePopup::ClosePopup& closePopup) -> QWidget* {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("forwardPopupContent"));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(10, 0, 10, 0);
        // The window is passed as parent so that the constructor can find the form factor; adding
        // the screen to the layout then moves it under the holder. Its close callback ends the
        // popup without a result value.
        layout->addWidget(new ForwardMessageScreen(
            isMergerForward, conversationType, model, [closePopup]() { closePopup(std::nullopt); },
            &forwardMessageScreenKey, context->window()));
        return holder;
    };
    return KUIKitWidePopup::showPopupWindow(builder, context, options);
}
