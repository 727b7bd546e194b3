/*
 * Shows the user's avatar, nickname, account and signature as tappable rows and saves edits to
 * them. A text row opens a bottom sheet whose confirm button runs the matching submit coroutine,
 * while the avatar row goes straight to the upload. Once an edit is accepted, the coroutine
 * updates m_profile or m_account and calls rebuild, which draws the rows from them. Nickname,
 * signature and avatar go through the profile controller, the account through
 * CustomAccountMapping. A coroutine may resume after the page has been destroyed, so each holds a
 * QPointer to it and tests that before using members again.
 */
#include "src/user_detail_info/user_detail_info.h"

#include "config.h"
#include "src/contact/avatar_upload.h"
#include "src/contact/custom_account_mapping.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/provider/login_account_store.h"
#include "src/provider/login_user_info.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/tinted_icon.h"
#include "ui/controller/kim_uikit_profile_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/modal_route.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using JsonUserDetail = nlohmann::ordered_json;

// Tests plain ASCII ranges, since QChar::isLetter would also accept Chinese characters: "a123456"
// passes, while "1234567" and "张123456" don't.
bool hasAsciiLetterUserDetail(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    });
}

}  // namespace

// The body reads m_profile because the parameter has been moved from. rebuild() needs m_rows and
// m_faceUrl to be set, and it runs before loadCustomAccount() so that the rows show the user ID
// until the custom account arrives.
UserDetailInfo::UserDetailInfo(UserInfo profile, KIMUIKitProfileController* controller,
                               QWidget* parent)
    : QWidget(parent), m_profile(std::move(profile)), m_controller(controller) {
    m_faceUrl = m_profile.faceUrl.value_or(QString());
    setObjectName(QStringLiteral("userDetailInfoPage"));
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    const KUITheme theme = AppStyle::theme();
    const std::optional<QColor> background =
        desktop ? theme.wideBackgroundColor : theme.weakBackgroundColor;
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The theme colour is optional and may also be invalid; both cases fall back to the app's weak
    // background.
    pal.setColor(QPalette::Window,
                 background && background->isValid() ? *background : AppStyle::weakBackground());
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(NeighbourPageRouting::pageBar(this, kTitle));
    auto* rows = new QWidget(this);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 10, 0, 0);
    // The one-pixel gap lets the page background show between the rows as a dividing line.
    m_rows->setSpacing(1);
    layout->addWidget(rows);
    layout->addStretch(1);
    rebuild();
    loadCustomAccount();
}

// A custom account wins only when it is loaded and not empty; otherwise the user ID stands in.
QString UserDetailInfo::shownAccount() const {
    if (m_account && !m_account->isEmpty()) return *m_account;
    return m_profile.userID;
}

// Falls back in two steps. With no nickname, a user ID of "u1" and the custom account "ann_2024",
// this gives "ann_2024"; without the custom account it gives "u1".
QString UserDetailInfo::shownNickname() const {
    const QString nick = m_profile.nickName.value_or(QString());
    return nick.isEmpty() ? shownAccount() : nick;
}

// Started from the constructor without being awaited. When no account comes back the rows stay as
// they are, but accountLoaded is still emitted, so a listener learns that the lookup has ended
// either way.
QCoro::Task<> UserDetailInfo::loadCustomAccount() {
    const QPointer<UserDetailInfo> self(this);
    // The copy lives in the coroutine frame, so it outlasts the page if that is destroyed during
    // the wait.
    const QString userID = m_profile.userID;
    const std::optional<QString> account = co_await CustomAccountMapping::account(userID);
    if (!self) co_return;
    if (account) {
        m_account = *account;
        rebuild();
    }
    Q_EMIT accountLoaded();
}

// Makes the rows anew instead of updating them in place, so a change to m_profile, m_account or
// m_faceUrl shows only after a call here. Code that needs a row widget should look it up again
// after rebuilt().
void UserDetailInfo::rebuild() {
    AppStyle::clearLayout(m_rows);
    const QPointer<UserDetailInfo> self(this);
    auto* avatar = new Avatar(m_faceUrl, {});
    avatar->setObjectName(QStringLiteral("userDetailAvatar"));
    avatar->setFixedSize(48, 48);
    m_rows->addWidget(buildInfoItem(QStringLiteral("头像"), QStringLiteral("userDetailAvatarRow"),
                                    avatar, [self]() {
                                        if (self) self->showSelectAvatarPage();
                                    }));
    const auto value = [](const QString& text, const QString& name) {
        auto* label = new KUIElidedLabel(text);
        label->setObjectName(name);
        AppStyle::setFont(label, 15);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // With the Ignored policy the layout doesn't reserve the full text width, so a long
        // signature can't push the row wider.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return label;
    };
    m_rows->addWidget(buildInfoItem(QStringLiteral("昵称"), QStringLiteral("userDetailNickRow"),
                                    value(shownNickname(), QStringLiteral("userDetailNick")),
                                    [self]() {
                                        if (self) self->editNickname();
                                    }));
    m_rows->addWidget(buildInfoItem(QStringLiteral("账号"), QStringLiteral("userDetailAccountRow"),
                                    value(shownAccount(), QStringLiteral("userDetailAccount")),
                                    [self]() {
                                        if (self) self->editAccount();
                                    }));
    m_rows->addWidget(buildInfoItem(
        QStringLiteral("个性签名"), QStringLiteral("userDetailSignatureRow"),
        value(m_profile.selfSignature.value_or(QString()), QStringLiteral("userDetailSignature")),
        [self]() {
            if (self) self->editSignature();
        }));
    Q_EMIT rebuilt();
}

// Lays out one row as title, value and arrow. The row becomes the parent of the value widget,
// which callers pass in without one.
QWidget* UserDetailInfo::buildInfoItem(const QString& label, const QString& objectName,
                                       QWidget* value, std::function<void()> onTap) {
    auto* row = new NeighbourPageRouting::TapRow(std::move(onTap));
    row->setObjectName(objectName);
    // The selector uses the object name so that the background applies to the row alone and isn't
    // inherited by the labels inside. The names must therefore differ between rows and be valid in
    // a style sheet.
    row->setStyleSheet(
        QStringLiteral("#%1 { background: %2; }").arg(objectName, AppStyle::css(AppStyle::card())));
    row->setMinimumHeight(56);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 12, 8);
    line->setSpacing(8);
    auto* title = new QLabel(label, row);
    AppStyle::setFont(title, 16);
    line->addWidget(title);
    value->setParent(row);
    // The stretch of 1 gives the value all the spare width, which keeps the arrow at the right
    // edge.
    line->addWidget(value, 1, Qt::AlignRight | Qt::AlignVCenter);
    auto* arrow = new QLabel(row);
    arrow->setPixmap(tintedSvg(QStringLiteral(":/assets/contacts/chevron_right.svg"), 18,
                               QColor::fromRgba(0xFFBBBBBB), devicePixelRatioF()));
    line->addWidget(arrow);
    return row;
}

// Opens an edit sheet at the bottom, closing an earlier one first so that m_sheet tracks a single
// sheet. Confirming only passes the field's text to onConfirm and leaves the sheet open; the
// submit method closes it after success, so refused input stays there to be corrected.
void UserDetailInfo::showSheet(const QString& title, const QString& objectName,
                               const QString& value, bool multiLine, const QString& hint,
                               std::function<void(QString)> onConfirm) {
    closeSheet();
    auto* sheet = new QWidget;
    sheet->setObjectName(objectName);
    sheet->setAttribute(Qt::WA_StyledBackground, true);
    sheet->setStyleSheet(QStringLiteral("#%1 { background: %2; border-top-left-radius: 12px;"
                                        " border-top-right-radius: 12px; }")
                             .arg(objectName, AppStyle::css(AppStyle::card())));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* heading = new QLabel(title, sheet);
    AppStyle::setFont(heading, 17, QFont::Bold);
    head->addWidget(heading, 1);
    auto* close = new QToolButton(sheet);
    close->setObjectName(QStringLiteral("userDetailSheetClose"));
    close->setAutoRaise(true);
    close->setIcon(QIcon(tintedSvg(QStringLiteral(":/assets/contacts/close.svg"), 20,
                                   AppStyle::text(), devicePixelRatioF())));
    head->addWidget(close);
    column->addLayout(head);
    auto* divider = new QWidget(sheet);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(AppStyle::css(AppStyle::weakDivider())));
    column->addWidget(divider);
    // Hides which kind of field was built, so the confirm handler below can read either one the
    // same way.
    std::function<QString()> text;
    QWidget* fieldWidget = nullptr;
    if (multiLine) {
        auto* field = new QPlainTextEdit(value, sheet);
        field->setObjectName(QStringLiteral("userDetailSheetField"));
        AppStyle::setFont(field, 15);
        // Room for three lines plus 16 pixels: a line spacing of 20 gives a height of 76.
        field->setFixedHeight(QFontMetrics(field->font()).lineSpacing() * 3 + 16);
        fieldWidget = field;
        column->addWidget(field);
        text = [field]() { return field->toPlainText(); };
    } else {
        auto* field = new QLineEdit(value, sheet);
        field->setObjectName(QStringLiteral("userDetailSheetField"));
        AppStyle::setFont(field, 15);
        field->setMinimumHeight(40);
        fieldWidget = field;
        column->addWidget(field);
        text = [field]() { return field->text(); };
    }
    auto* hintLine = new QLabel(hint, sheet);
    AppStyle::setFont(hintLine, 12);
    hintLine->setStyleSheet(QStringLiteral("color: grey;"));
    column->addWidget(hintLine);
    auto* confirm = new QPushButton(QStringLiteral("确定"), sheet);
    confirm->setObjectName(QStringLiteral("userDetailSheetConfirm"));
    confirm->setFixedHeight(48);
    AppStyle::setStyleSheet(confirm, AppStyle::primaryButtonStyle(8));
    column->addWidget(confirm);
    // The sheet is the connection's context and the parent of the field that text() reads, so the
    // handler goes away together with the field.
    connect(confirm, &QPushButton::clicked, sheet,
            [text, onConfirm = std::move(onConfirm)]() { onConfirm(text()); });
    KUIKitModalRoute::Options options;
    options.placement = KUIKitModalRoute::Placement::bottom;
    KUIKitModalRoute* route = KUIKitModalRoute::open(this, sheet, options);
    // closeSheet() starts from this pointer, so it has to be set for each sheet that is opened.
    m_sheet = sheet;
    // The field takes the focus at once (the route took it when it opened).
    fieldWidget->setFocus(Qt::OtherFocusReason);
    // The route is the context here, so the captured pointer isn't used after the route is
    // destroyed.
    if (route) connect(close, &QToolButton::clicked, route, [route]() { route->close(); });
}

// The route isn't stored, so it is found by walking up the parents from the sheet. m_sheet is a
// QPointer and turns null by itself when the sheet is destroyed some other way, which makes a
// further call do nothing.
void UserDetailInfo::closeSheet() {
    if (!m_sheet) return;
    for (QWidget* w = m_sheet; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<KUIKitModalRoute*>(w)) {
            route->close();
            break;
        }
    }
    // Cleared at once, so openSheet() returns nullptr without depending on when the sheet widget
    // is deleted.
    m_sheet.clear();
}

// Call this after m_profile has its new value. The shared login record is set before the signal,
// so a slot that reads LoginUserInfo finds the new data.
void UserDetailInfo::changed() {
    LoginUserInfo::instance().setLoginUserInfo(m_profile);
    Q_EMIT profileChanged(m_profile);
}

// ---- nickname

void UserDetailInfo::editNickname() {
    const QPointer<UserDetailInfo> self(this);
    // Prefills the stored nickname, not shownNickname(), so that an account standing in for a
    // missing nickname isn't offered as one.
    showSheet(QStringLiteral("修改昵称"), QStringLiteral("userDetailNickSheet"),
              m_profile.nickName.value_or(QString()), false, kNameHint, [self](QString text) {
                  if (self) self->submitNickname(std::move(text));
              });
}

// Saves in two steps: first through the controller, then to the app server. If the first fails,
// nothing changes and the sheet stays open. Once it succeeds, the new nickname is kept here
// whatever the second step brings, and the outcome decides only the message and whether the shared
// login record is set as well.
QCoro::Task<> UserDetailInfo::submitNickname(QString text) {
    const QString nick = text.trimmed();
    if (nick.isEmpty()) {
        ToastUtils::toast(QStringLiteral("昵称不能为空"));
        co_return;
    }
    // Checked after trimming, so " a " has length 1 and is refused. QString counts UTF-16 units: a
    // common Chinese character counts as 1, an emoji outside the basic plane as 2.
    if (nick.size() < 2 || nick.size() > 30) {
        ToastUtils::toast(QStringLiteral("昵称长度必须在2-30位之间"));
        co_return;
    }
    const QPointer<UserDetailInfo> self(this);
    // The controller is held by a QPointer and isn't owned by this page, so it may already be
    // gone.
    if (!m_controller) {
        ToastUtils::toastError(-1, QStringLiteral("未知错误"));
        co_return;
    }
    const ChatResult result = co_await m_controller->updateNickName(nick);
    if (!self) co_return;
    if (result.code != 0) {
        ToastUtils::toastError(result.code,
                               result.desc.isEmpty() ? QStringLiteral("未知错误") : result.desc);
        co_return;
    }
    // An exception from building the body or from the request ends in the handler below, where the
    // controller's update already stands.
    try {
        JsonUserDetail body = JsonUserDetail::object();
        body["username"] = nick.toStdString();
        AppRequestOptions options;
        options.data = std::move(body);
        options.isEncrypt = true;
        options.isWithToken = true;
        const QString base = IMDemoConfig::appApiBase();
        const ServerReply reply = co_await appRequest(base, QStringLiteral("POST"),
                                                      kUpdateUsernamePath, std::move(options));
        if (!self) co_return;
        m_profile.nickName = nick;
        if (reply.code() == 200) {
            changed();
            ToastUtils::toastSuccess(QStringLiteral("修改成功"));
        } else {
            // The text comes from the "message" field in the data, then from the reply's own
            // message, then from a fixed line. The type checks matter because get<std::string>()
            // throws on other JSON types, which would turn a server refusal into the network error
            // below.
            const JsonUserDetail data = reply.data();
            QString message;
            if (data.is_object() && data.contains("message") && data["message"].is_string()) {
                message = QString::fromStdString(data["message"].get<std::string>());
            }
            if (message.isEmpty()) message = reply.message();
            ToastUtils::toast(message.isEmpty() ? QStringLiteral("同步到服务器失败") : message);
            // Only the signal goes out here: the shared login record is set just for a reply code
            // of 200.
            Q_EMIT profileChanged(m_profile);
        }
    } catch (const std::exception&) {
        // The exception may have come out of the wait, so the page has to be tested again here.
        if (!self) co_return;
        m_profile.nickName = nick;
        ToastUtils::toast(QStringLiteral("网络异常错误"));
        Q_EMIT profileChanged(m_profile);
    }
    // Reached after success, refusal and exception alike, since the nickname has changed in each
    // of these cases.
    closeSheet();
    rebuild();
}

// ---- signature

void UserDetailInfo::editSignature() {
    const QPointer<UserDetailInfo> self(this);
    showSheet(QStringLiteral("修改个性签名"), QStringLiteral("userDetailSignatureSheet"),
              m_profile.selfSignature.value_or(QString()), true, kNameHint, [self](QString text) {
                  if (self) self->submitSignature(std::move(text));
              });
}

// An empty text is allowed and clears the signature. If the update is refused, m_profile keeps the
// old signature and the sheet stays open with the typed text.
QCoro::Task<> UserDetailInfo::submitSignature(QString text) {
    const QString signature = text.trimmed();
    if (!m_controller) co_return;
    const QPointer<UserDetailInfo> self(this);
    const ChatResult result = co_await m_controller->updateSelfSignature(signature);
    if (!self || result.code != 0) co_return;
    m_profile.selfSignature = signature;
    changed();
    closeSheet();
    rebuild();
    ToastUtils::toastSuccess(QStringLiteral("修改成功"));
}

// ---- custom account

void UserDetailInfo::editAccount() {
    const QPointer<UserDetailInfo> self(this);
    // Fixed when the sheet opens, because loadCustomAccount() may still change the shown account
    // while the user types. submitAccount uses it as the old name of the saved login.
    const QString opened = shownAccount();
    showSheet(QStringLiteral("修改用户账号"), QStringLiteral("userDetailAccountSheet"), opened,
              false, kAccountHint, [self, opened](QString text) {
                  if (self) self->submitAccount(opened, std::move(text));
              });
}

// The checks run in order: empty, length, letter. "abc123" has 6 characters and is refused for its
// length, "1234567" is long enough but has no letter, and "abc1234" goes on to the server. Only
// after the server accepts are the saved login, m_account and the rows changed, in that order.
QCoro::Task<> UserDetailInfo::submitAccount(QString openedWith, QString text) {
    const QString account = text.trimmed();
    if (account.isEmpty()) {
        ToastUtils::toast(QStringLiteral("请输入账号"));
        co_return;
    }
    if (account.size() <= 6) {
        ToastUtils::toast(QStringLiteral("账号长度必须大于6位"));
        co_return;
    }
    if (!hasAsciiLetterUserDetail(account)) {
        ToastUtils::toast(QStringLiteral("账号必须包含至少一个英文字符"));
        co_return;
    }
    const QPointer<UserDetailInfo> self(this);
    const QString userID = m_profile.userID;
    try {
        const ServerReply reply = co_await CustomAccountMapping::save(userID, account);
        if (!self) co_return;
        // A refusal changes nothing locally and leaves the sheet open, so the user can try another
        // account.
        if (!CustomAccountMapping::saveAccepted(reply)) {
            ToastUtils::toast(CustomAccountMapping::saveRefusalText(reply));
            co_return;
        }
        // The saved login follows the new account, password included; a failure there leaves
        // the server's change standing.
        co_await LoginAccountStore::renameAccountChatId(openedWith, account);
        // The rename was a second wait, so the earlier test of the page no longer holds.
        if (!self) co_return;
        m_account = account;
        closeSheet();
        rebuild();
        // m_profile doesn't contain the custom account, so the signal is emitted directly, without
        // setting the shared login record again through changed().
        Q_EMIT profileChanged(m_profile);
        ToastUtils::toastSuccess(QStringLiteral("修改成功"));
    } catch (const std::exception& error) {
        if (!self) co_return;
        ToastUtils::toast(QStringLiteral("修改失败"));
        qDebug().noquote() << QStringLiteral("保存用户账号失败: ") +
                                  QString::fromUtf8(error.what());
    }
}

// ---- avatar

QCoro::Task<> UserDetailInfo::showSelectAvatarPage() {
    const QPointer<UserDetailInfo> self(this);
    try {
        AvatarUpload::Settings settings;
        settings.fileNamePrefix = QStringLiteral("avatar_");
        settings.fallBackToOriginal = true;
        settings.addScheme = true;
        settings.workerLogLine = QStringLiteral("Isolate 图片处理异常: ");
        settings.uploadNothingText = QStringLiteral("图片上传失败，请重试");
        const QPointer<QWidget> page(this);
        const AvatarUpload::Result result = co_await AvatarUpload::run(page, settings);
        // An outcome other than Uploaded ends the flow here, with the old avatar kept.
        if (!self || result.outcome != AvatarUpload::Outcome::Uploaded) co_return;
        // Read only now because it is a member of the page, and the controller may have been
        // destroyed during the upload.
        if (!m_controller) co_return;
        const QString address = result.address;
        qDebug().noquote() << QStringLiteral("Avatar upload success, URL: ") + address;
        const ChatResult updated = co_await m_controller->updateAvatar(address);
        // Uses only local values, so the failure is reported even when the page was closed in the
        // meantime.
        if (updated.code != 0) {
            qDebug().noquote() << QStringLiteral("Update avatar failed: %1 - %2")
                                      .arg(updated.code)
                                      .arg(updated.desc);
            ToastUtils::toast(QStringLiteral("头像更新失败: ") + updated.desc,
                              ToastIcon::errorOutline);
            co_return;
        }
        // By now the controller has accepted the avatar whether or not the page still exists. The
        // test therefore guards just the page's own state, and the success message is shown in
        // both cases.
        if (self) {
            m_profile.faceUrl = address;
            // Both copies are needed: rebuild() draws the avatar from m_faceUrl, while changed()
            // hands out m_profile.
            m_faceUrl = address;
            changed();
            rebuild();
        }
        ToastUtils::toastSuccess(QStringLiteral("头像更新成功"));
    } catch (const std::exception& error) {
        // Only static calls and the caught error are used here, so the page needs no test first.
        AvatarUpload::endBroken(AvatarUpload::failureLine(QStringLiteral("上传头像异常: "), error),
                                QStringLiteral("上传失败: ") + QString::fromUtf8(error.what()));
    }
}
