/*
 * Lets the user pick target conversations for the messages marked in a chat, and sends them after
 * a confirmation. The page starts in single select, where a tap in the list leads straight to the
 * question; in multi-select, taps only update the stored selection and the action button asks.
 * Both paths meet in handleForwardMessage, a coroutine that awaits first the sheet and then the
 * view model's send. The page may be destroyed during either wait, so the coroutine watches it
 * through a QPointer, while m_confirming and m_closed stop a second question or a second close.
 */
#include "forward_message_screen.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "forward_action_sheet.h"
#include "korvane_page.h"
#include "navigator.h"
#include "src/widgets/app_style.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/widgets/recent_forward_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

constexpr int kActionPaddingForwardScreen = 16;

// Leaves the text to the caller, since the action button's label changes with the mode while the
// cancel button's stays the same.
QPushButton* barTextButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::setStyleSheet(button,
                            QStringLiteral("QPushButton { border: none; background: transparent;"
                                           " color: %1; font-size: 16px; }")
                                .arg(kuiCssRgb(KUIColors::kBlack)));
    return button;
}

}  // namespace

// The two leading arguments are fixed for the page's life: the first selects the send call in
// handleForwardMessage, the second the title of a merged record. The model is held in a QPointer
// that turns null once the model is destroyed, so it is tested before use.
ForwardMessageScreen::ForwardMessageScreen(bool isMergerForward, ConvType conversationType,
                                           KUIChatSeparateViewModel* model, QWidget* parent)
    : QWidget(parent),
      m_isMergerForward(isMergerForward),
      m_conversationType(conversationType),
      m_model(model),
      m_globalModel(serviceLocator.get<KUIChatGlobalModel>()),
      m_selfInfo(serviceLocator.get<KUISelfInfoViewModel>()) {
    setObjectName(QStringLiteral("appForwardMessageScreen"));

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("appForwardMessageContent"));
    // A plain child QWidget paints its palette's Window colour only with auto fill on.
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    content->setPalette(palette);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The app bar: "取消" in an 80 px slot, the centred title, the action with 16 px at its right.
    auto* bar = new QWidget(content);
    bar->setObjectName(QStringLiteral("appForwardAppBar"));
    bar->setFixedHeight(kAppBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, kActionPaddingForwardScreen, 0);
    row->setSpacing(0);
    m_cancel = barTextButton(QStringLiteral("appForwardCancel"), bar);
    m_cancel->setText(QStringLiteral("取消"));
    m_cancel->setFixedWidth(kLeadingWidth);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("appForwardTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    KUITextScale::setFont(m_title, titleFont, 18);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(kuiCssRgb(KUIColors::kBlack)));
    m_action = barTextButton(QStringLiteral("appForwardAction"), bar);
    row->addWidget(m_cancel);
    row->addWidget(m_title, 1);
    row->addWidget(m_action);
    column->addWidget(bar);

    // The callback delivers the full selection, not a change to it, so onListChanged can simply
    // replace the stored list.
    m_list = new RecentForwardList(
        m_isMultiSelect,
        [this](const QList<ChatConversation>& selection) { onListChanged(selection); }, content);
    m_list->setObjectName(QStringLiteral("appForwardList"));
    column->addWidget(m_list, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KorvanePage(content, kPageName, this));

    connect(m_cancel, &QPushButton::clicked, this, [this]() { onCancel(); });
    connect(m_action, &QPushButton::clicked, this, [this]() { onAction(); });
    // Writes to m_title and m_action, so it has to run after both exist.
    render();
}

ForwardMessageScreen::~ForwardMessageScreen() {
    // However the page goes (its buttons, a pop by the navigator, the window closing), the
    // chat's marks go with it.
    if (m_model) m_model->updateMultiSelectStatus(false);
}

// Derives both bar texts from the mode and the selection, so it must run after either changes. In
// multi-select, three chosen conversations give "完成(3)", and none gives plain "完成".
void ForwardMessageScreen::render() {
    m_title->setText(m_isMultiSelect ? QStringLiteral("选择多个会话")
                                     : QStringLiteral("选择一个会话"));
    QString action = QStringLiteral("多选");
    if (m_isMultiSelect) {
        action = QStringLiteral("完成");
        if (!m_selectedConversations.isEmpty())
            action += QStringLiteral("(%1)").arg(m_selectedConversations.size());
    }
    m_action->setText(action);
    // The minimum is 80 - 16 = 64 px, which with the bar's 16 px right margin equals the 80 px
    // cancel slot and keeps the title centred. A label 50 px wide asks for 58 and gets 64; one 70
    // px wide gets 78.
    m_action->setFixedWidth(qMax(kLeadingWidth - kActionPaddingForwardScreen,
                                 m_action->fontMetrics().horizontalAdvance(action) + 8));
}

// The selection is stored before anything else because render reads its size and
// handleForwardMessage returns at once when it is empty.
void ForwardMessageScreen::onListChanged(const QList<ChatConversation>& selection) {
    m_selectedConversations = selection;
    if (m_isMultiSelect) {
        render();
        return;
    }
    // A tap in single select asks at once.
    handleForwardMessage();
}

void ForwardMessageScreen::onAction() {
    if (m_isMultiSelect) {
        handleForwardMessage();
        return;
    }
    setMultiSelect(true);
}

// Steps back one level at a time: from multi-select to single select first, and only from there
// out of the page.
void ForwardMessageScreen::onCancel() {
    if (m_isMultiSelect) {
        setMultiSelect(false);
        return;
    }
    if (m_model) m_model->updateMultiSelectStatus(false);
    closePage();
}

// Drops the stored selection in both directions, so conversations chosen in one mode are not
// carried into the other. The mode is set first because onListChanged reads it to decide between
// redrawing and asking.
void ForwardMessageScreen::setMultiSelect(bool on) {
    m_isMultiSelect = on;
    m_selectedConversations.clear();
    m_list->setMultiSelect(on);
    render();
}

// Can be reached twice, for example by "取消" while a send is still awaited and again when that send
// ends; m_closed lets only the first call remove the page and emit the signal.
void ForwardMessageScreen::closePage() {
    if (m_closed) return;
    m_closed = true;
    // The page can also be shown outside a navigator; then the signal alone tells the host to
    // close it.
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->contains(this))
        navigator->remove(this);
    Q_EMIT closeRequested();
}

QStringList ForwardMessageScreen::getAbstractList() const {
    QStringList lines;
    if (!m_model) return lines;
    for (const ChatMessage& message : m_model->getSelectedMessageList()) {
        const QString sender =
            message.nickName && !message.nickName->isEmpty() ? *message.nickName : message.sender;
        lines.append(sender + QStringLiteral(": ") +
                     MessageUtils::getAbstractMessageAsync(message));
    }
    return lines;
}

QString ForwardMessageScreen::getMergerMessageTitle() const {
    static const QString kSuffix = QStringLiteral("的聊天记录");
    if (m_conversationType != ConvType::c2c) return QStringLiteral("群聊的聊天记录");
    // The user's own name: the record is what the user forwards, not the peer's.
    const std::optional<UserInfo> self = m_selfInfo ? m_selfInfo->selfInfo() : std::nullopt;
    if (self && self->nickName && !self->nickName->isEmpty()) return *self->nickName + kSuffix;
    return (self ? self->userID : QString()) + kSuffix;
}

QCoro::Task<std::optional<bool>> ForwardMessageScreen::showConfirmForwardDialog() {
    ForwardActionSheet::Options options;
    options.message = kConfirmText;
    options.messageColour = QColor::fromRgba(KUIColors::kWeakText);
    options.messagePixelSize = 14;
    options.actions.append(
        ActionSheetAction{QStringLiteral("forwardConfirmOk"), QStringLiteral("确定"), true});
    // An explicit false tells a tap on "取消" apart from a dismissal that yields no value.
    options.cancelValue = QVariant(false);
    const std::optional<QVariant> answer = co_await ForwardActionSheet::show(this, options);
    if (!answer) co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<bool> ForwardMessageScreen::handleForwardMessage() {
    if (m_selectedConversations.isEmpty()) co_return false;
    // One question at a time: a second tap while it is asked would send twice.
    if (m_confirming || m_closed) co_return false;
    m_confirming = true;
    // Tells, after each wait, whether this object still exists; members may be touched only once
    // it has been checked.
    const QPointer<ForwardMessageScreen> self(this);
    const std::optional<bool> answer = co_await showConfirmForwardDialog();
    if (!self) co_return false;
    m_confirming = false;
    // No answer counts as a refusal. The flag is already cleared and the selection kept, so the
    // user can be asked again.
    if (!answer.value_or(false)) co_return false;

    // Holds the guard through the send too. There is no wait between clearing and setting it
    // again, so no tap can slip in.
    m_confirming = true;
    // The model and the targets are copied into the coroutine, since the page's members are gone
    // if it is destroyed during the send.
    const QPointer<KUIChatSeparateViewModel> model = m_model;
    const QList<ChatConversation> targets = m_selectedConversations;
    if (model && m_isMergerForward) {
        // Lines and title are gathered before the wait, while the page and the marked messages
        // they are read from are still there.
        const QStringList abstractList = getAbstractList();
        const QString title = getMergerMessageTitle();
        co_await model->sendMergerMessage(abstractList, targets, title);
    } else if (model) {
        co_await model->sendForwardMessage(targets);
    }
    // Failures were reported by the view model; the page closes after the attempt either way.
    if (model) model->updateMultiSelectStatus(false);
    if (self) {
        self->m_confirming = false;
        self->closePage();
    }
    co_return true;
}

}  // namespace korvane
