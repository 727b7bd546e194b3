/*
 * Searches the messages of a single conversation and lists them page by page. Typed text and the
 * row for more results both go through updateMsgResult, which sends the request to the shared view
 * model and moves the page index on. The model's change signal leads to render, which rebuilds all
 * rows from what the model holds at that moment. Clicking a message hands it to the caller's
 * callback together with the conversation. The constructor must finish the input and the list
 * before it starts the first search, because that search already renders.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg_detail.h"

#include "business_logic/kui_search_view_model.h"
#include "business_logic/message_kind_text.h"
#include "data_services/service_locator.h"
#include "records/chat_enums.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_encryption.h"
#include "ui/utils/time_ago.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_view.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_input.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/elided_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString kSearchIconSearchMsgDetail = QStringLiteral(":/images/search/search.svg");
constexpr int kHeaderAvatar = 30;

}  // namespace

KIMUIKitSearchMsgDetail::KIMUIKitSearchMsgDetail(Options options, QWidget* parent)
    : KIMUIKitState(parent),
      m_options(std::move(options)),
      m_model(serviceLocator.get<KUISearchViewModel>()),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop),
      m_rows(new KIMUIKitSearchResultModel(this)) {
    setObjectName(QStringLiteral("kimUIKitSearchMsgDetail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const ChatConversation& conversation = m_options.conversation;
    // Only the desktop layout gets a header, so code that touches its widgets has to test m_header
    // first, as kuiBuild does.
    if (m_desktop) {
        m_header = new QWidget(this);
        m_header->setObjectName(QStringLiteral("searchMsgDetailHeader"));
        auto* row = new QHBoxLayout(m_header);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        m_headerAvatar = new Avatar(conversation.faceUrl, m_header);
        m_headerAvatar->setFixedSize(kHeaderAvatar, kHeaderAvatar);
        row->addWidget(m_headerAvatar);
        QString name = conversation.showName;
        if (name.isEmpty()) name = conversation.userID.value_or(QString());
        auto* label = new KUIElidedLabel(m_header);
        label->setObjectName(QStringLiteral("searchMsgDetailName"));
        label->setText(name);
        m_headerName = label;
        // Ignoring the label's width hint keeps a long name from widening the whole view; the
        // stretch gives it the space left beside the avatar.
        m_headerName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(m_headerName, 1);
        column->addWidget(m_header);
    }

    // The field is the input's own: it goes with this view.
    KIMUIKitSearchInput::Options input;
    input.initValue = m_options.keyword;
    input.prefixIcon = kSearchIconSearchMsgDetail;
    input.prefixIconSize = 16;
    input.autoFocus = m_options.autoFocus;
    // Each text the input reports counts as a new search and so starts again at page 0.
    m_input = new KIMUIKitSearchInput([this](const QString& text) { updateMsgResult(text, true); },
                                      input, this);
    m_field = m_input->textEditingController();
    m_field->setObjectName(QStringLiteral("searchMsgDetailField"));
    connect(m_input, &KIMUIKitSearchInput::popRequested, this,
            &KIMUIKitSearchMsgDetail::popRequested);
    column->addWidget(m_input);

    m_list = new KIMUIKitSearchResultView(m_rows, m_desktop, this);
    column->addWidget(m_list, 1);
    connect(m_list, &KIMUIKitSearchResultView::pressed, this, &KIMUIKitSearchMsgDetail::unfocus);

    if (m_model) {
        // Connected before the first request below, so that a notification for it cannot be
        // missed.
        connect(m_model, &KUISearchViewModel::changed, this, &KIMUIKitSearchMsgDetail::render);
    }
    m_keyword = m_options.keyword;
    // Runs even for an empty keyword. It renders at once, which reads m_field and fills m_rows, so
    // it has to stay behind their setup.
    updateMsgResult(m_options.keyword, true);
}

KIMUIKitSearchMsgDetail::~KIMUIKitSearchMsgDetail() = default;

void KIMUIKitSearchMsgDetail::mousePressEvent(QMouseEvent* event) {
    // Taps outside the field and the rows take the keyboard away too.
    unfocus();
    KIMUIKitState::mousePressEvent(event);
}

// Starts a new search or asks for the next page. Searching "ab" requests page 0 and leaves the
// index at 1; the row for more results then passes no text, so the kept "ab" is used with page 1
// and the index becomes 2.
void KIMUIKitSearchMsgDetail::updateMsgResult(const std::optional<QString>& text,
                                              bool isNewSearch) {
    if (isNewSearch) {
        m_pageIndex = 0;
        m_keyword = text.value_or(QString());
    }
    if (m_model) {
        // Not waited for: the answer arrives through the model's notification.
        m_model->getMsgForConversation(text.value_or(m_keyword),
                                       m_options.conversation.conversationID, m_pageIndex);
    }
    // From here on the index names the next page to request, not the one just asked for.
    ++m_pageIndex;
    // Draws what the model holds now; the answer triggers another render when it arrives.
    render();
}

// Returns whether the message was recalled and whether an administrator did it. The status is
// checked first and yields {true, false} without reading the custom data. Otherwise the JSON
// decides: {"isRevoke":true,"revokeByAdmin":true} gives {true, true}, and empty data counts as an
// empty object, giving {false, false}.
std::pair<bool, bool> KIMUIKitSearchMsgDetail::isRevokeMessage(const ChatMessage& message) {
    if (message.status.value_or(0) == int(MessageStatus::kRecalled)) return {true, false};
    const QString data =
        message.cloudCustomData.isEmpty() ? QStringLiteral("{}") : message.cloudCustomData;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    // Custom data that is not a JSON object means "not recalled", so the message is still shown by
    // its content.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {false, false};
    const QJsonObject object = document.object();
    const QJsonValue revoke = object.value(QStringLiteral("isRevoke"));
    const QJsonValue byAdmin = object.value(QStringLiteral("revokeByAdmin"));
    // A key may be absent or boolean. Any other type, such as the number 1 or null, makes both
    // answers false, even when the other key is valid.
    const auto readable = [](const QJsonValue& value) {
        return value.isUndefined() || value.isBool();
    };
    if (!readable(revoke) || !readable(byAdmin)) return {false, false};
    return {revoke.toBool(false), byAdmin.toBool(false)};
}

// Gives the second line of a message row. Recall is tested before the content, so a recalled
// message shows the notice in place of its text or file name.
QString KIMUIKitSearchMsgDetail::getMsgElem(const ChatMessage& message) {
    const auto [revoked, byAdmin] = isRevokeMessage(message);
    if (revoked) {
        // An administrator's recall takes precedence over the user's own, and a message without
        // isSelf counts as the user's own. For others the nickname is used, then the sender.
        QString who;
        if (byAdmin) {
            who = QStringLiteral("管理员");
        } else if (message.isSelf.value_or(true)) {
            who = QStringLiteral("您");
        } else {
            who = message.nickName.value_or(QString());
            if (who.isEmpty()) who = message.sender;
        }
        return who + QStringLiteral("撤回了一条消息");
    }
    if (message.elemType == int(ElemType::kText)) {
        const QString text = message.textElem ? message.textElem->text : QString();
        // Only text recognised as encrypted is decrypted; other text passes through unchanged.
        return MessageEncryption::isEncrypted(text) ? MessageEncryption::decrypt(text) : text;
    }
    const QString kind = messageKindText(message.elemType, MessageKindPlace::kSearchDetail);
    // An element type for which no wording exists still gets a visible line.
    if (kind.isEmpty()) return QStringLiteral("未知消息");
    // The file name follows the kind text; without a file element the kind stands alone.
    if (message.elemType == int(ElemType::kFile))
        return kind + (message.fileElem ? message.fileElem->fileName : QString());
    return kind;
}

// Picks the first that is not empty: nickname, user ID, then sender.
QString KIMUIKitSearchMsgDetail::titleOf(const ChatMessage& message) const {
    const QString nick = message.nickName.value_or(QString());
    if (!nick.isEmpty()) return nick;
    const QString peer = message.userID.value_or(QString());
    if (!peer.isEmpty()) return peer;
    return message.sender;
}

// Rebuilds the complete row list on each call instead of appending, so repeated notifications do
// not duplicate rows.
void KIMUIKitSearchMsgDetail::render() {
    const QList<ChatMessage> found =
        m_model ? m_model->conversationMsgList() : QList<ChatMessage>{};
    const int count = m_model ? m_model->conversationMsgCount() : 0;
    m_shown = found;
    // The caller's initial messages appear only while the model has none and the field is empty.
    // Typed text without hits therefore gives an empty list, not the initial messages.
    if (found.isEmpty() && m_options.initMsgList && !m_options.initMsgList->isEmpty() &&
        m_field->text().isEmpty()) {
        m_shown = *m_options.initMsgList;
    }
    QList<KIMUIKitSearchRow> rows;
    // The extra place is for the row that loads more.
    rows.reserve(m_shown.size() + 1);
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        // A copy, because the click handler keeps the message after m_shown has been replaced.
        const ChatMessage message = m_shown.at(i);
        KIMUIKitSearchRow row;
        // The index keeps keys distinct even if message IDs repeat or are empty: "message:0:" and
        // "message:1:".
        row.key =
            QStringLiteral("message:") + QString::number(i) + QLatin1Char(':') + message.msgID;
        row.item.faceUrl = message.faceUrl.value_or(QString());
        row.item.lineOne = titleOf(message);
        if (m_desktop && message.timestamp) {
            row.item.lineOneRight = TimeAgo::getTimeForMessage(*message.timestamp);
        }
        row.item.lineTwo = getMsgElem(message);
        row.onClick = [this, message]() { tapMessage(message); };
        rows.append(std::move(row));
    }
    // With 10 messages shown and a count of 25 the row appears; once 25 are shown it goes away. An
    // empty keyword has no further pages to offer, which also covers the initial messages.
    if (!m_keyword.isEmpty() && m_shown.size() < count) {
        // _renderShowALl: the next page of the kept keyword.
        rows.append(KIMUIKitSearchRow::showAll(QStringLiteral("message:more"), kMoreText,
                                               [this]() { updateMsgResult(std::nullopt, false); }));
    }
    m_rows->setRows(std::move(rows));
}

// Focus is cleared before the callback runs, and still is when no callback was given.
void KIMUIKitSearchMsgDetail::tapMessage(const ChatMessage& message) {
    m_field->clearFocus();
    if (m_options.onTapConversation) m_options.onTapConversation(m_options.conversation, message);
}

// Takes the focus from whichever widget of this window holds it, not just the search field; a
// focused widget in another window is left alone.
void KIMUIKitSearchMsgDetail::unfocus() {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused->window() == window()) focused->clearFocus();
}

// Applies the theme to the list, the background and, on the desktop, the header. Colours the theme
// leaves unset fall back to fixed defaults.
void KIMUIKitSearchMsgDetail::kuiBuild(const KUIKitBuildValue& value) {
    const KUITheme& theme = value.theme;
    m_list->setTheme(theme);
    // Without this flag a plain child widget would not paint the Window colour set below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
                     theme.weakBackgroundColor.value_or(QColor::fromRgba(KUIColors::kGreyFill)));
    setPalette(palette);
    if (m_header) {
        m_header->setAutoFillBackground(true);
        QPalette header = m_header->palette();
        header.setColor(QPalette::Window, theme.white.value_or(QColor(Qt::white)));
        m_header->setPalette(header);
        // KUITextScale gets a copy of the label's current font along with the size 14.
        QFont font = m_headerName->font();
        KUITextScale::setFont(m_headerName, font, 14);
        QPalette name = m_headerName->palette();
        name.setColor(QPalette::WindowText,
                      theme.darkTextColor.value_or(QColor::fromRgba(KUIColors::kTitleInk)));
        m_headerName->setPalette(name);
    }
}
