/*
 * Builds a settings page from two independent sources: on/off switches read and written through
 * HTTP posts, and a friend-request policy read and written through the chat client. The
 * constructor creates the widgets and then starts one loading coroutine per source. A moved switch
 * goes through onSwitchChanged() and saveSetting(), and the binding switch goes on to
 * bindCurrentDevice(). The policy row opens a bottom sheet whose choice goes to
 * changeFriendVerificationMethod(). The page can be deleted while a request is pending, so
 * coroutines that touch it after a co_await hold a QPointer and test it first.
 */
#include "privacy_settings.h"

#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "src/widgets/app_style.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/settings_page_frame.h"
#include "src/widgets/tap_area.h"
#include "utils/auth_rules.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSysInfo>
#include <QVBoxLayout>

#include <stdexcept>
#include <vector>

using nlohmann::ordered_json;

namespace {

// Both 0 and 200 count as success. A reply that carries no code at all is a failure.
bool isSuccess(const ServerReply& reply) {
    const auto code = reply.code();
    return code && (*code == 0 || *code == 200);
}

// The bottom sheet's backdrop: a tap outside the panel closes it.
class SheetBackdrop : public QWidget {
public:
    SheetBackdrop(QWidget* parent, std::function<void()> onTapOutside)
        : QWidget(parent), m_onTapOutside(std::move(onTapOutside)) {}
    // Filled in by showFriendVerificationSheet() after construction. While it is null, a release
    // on the backdrop does nothing.
    QWidget* panel = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The panel is a direct child, so its geometry and the event position share the backdrop's
        // coordinates. The test is also needed for clicks that begin on the panel: a child that
        // ignores a mouse event passes it up to here.
        if (panel && !panel->geometry().contains(event->position().toPoint()) && m_onTapOutside)
            m_onTapOutside();
    }
    // QWidget's own handler ignores the press, which would let it travel on to the page, the
    // backdrop's parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> m_onTapOutside;
};

}  // namespace

// The type is the key sent to the server and also the one rowOf() searches by. loadAllSettings()
// pairs loaded values with rows by position, which works because the constructor creates the rows
// from this same list. The binding entry must stay equal to kBindDeviceType, or onSwitchChanged()
// would skip the device step.
const QList<PrivacySettingsPage::Setting>& PrivacySettingsPage::settings() {
    static const QList<Setting> list = {
        {"privacy.phone_search", "手机号搜索", "phoneSearchRow"},
        {"privacy.app_search", "App 号搜索", "appSearchRow"},
        {"privacy.bind_current_device", "绑定当前登录设备", "bindDeviceRow"},
        {"privacy.qr_code_search", "通过二维码搜索", "qrSearchRow"},
        {"privacy.business_card_search", "通过名片搜索", "cardSearchRow"},
        {"privacy.sms_code_only", "仅允许验证码登录", "onlyCodeLoginRow"},
        {"privacy.new_message_alert", "新消息提醒", "newMessageNotifyRow"},
    };
    return list;
}

// Values outside 0 to 2 read like 1: a policy of 7 from the server is shown as "verification
// needed", while m_allowType keeps the 7.
QString PrivacySettingsPage::allowText(int allowType) {
    switch (allowType) {
        case 0:
            return tr("同意任何用户加好友");
        case 2:
            return tr("拒绝任何人加好友");
        default:
            return tr("需要验证");
    }
}

// Goes down through nested "data" objects first and looks for is_open only at the deepest level
// reached. For {"data": {"data": {"is_open": 1}}} it steps down twice and returns 1. For
// {"is_open": 0, "data": {"is_open": 1}} it steps down once and also returns 1, because the outer
// value is never looked at.
std::optional<qint64> PrivacySettingsPage::isOpenOf(const ordered_json& data) {
    const ordered_json* level = &data;
    for (int depth = 0; depth < 2; ++depth) {
        if (!level->is_object()) break;
        const auto inner = level->find("data");
        if (inner == level->end() || !inner->is_object()) break;
        level = &*inner;
    }
    if (!level->is_object()) return std::nullopt;
    const auto it = level->find("is_open");
    if (it == level->end() || it->is_null()) return std::nullopt;
    // JSON true and 1.0 end up here as well, since neither is stored as an integer. getSetting()
    // catches the exception and reports the switch as off.
    if (!it->is_number_integer()) throw std::invalid_argument("is_open is not an integer");
    return it->get<qint64>();
}

QString PrivacySettingsPage::deviceCode() {
    // The same identifier the login sends, so a bound device is recognised at sign-in.
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

// The order matters: the load coroutines run at once up to their first suspension, so the user id,
// the stacked body, the rows and the policy label must exist before they start.
PrivacySettingsPage::PrivacySettingsPage(QWidget* parent) : QWidget(parent) {
    if (CoreServicesImpl* core = KIMUIKitCore::getInstance(); core && core->selfInfo())
        m_userId = core->selfInfo()->userID;

    QVBoxLayout* layout = SettingsPageFrame::build(this, QStringLiteral("privacySettingsPage"),
                                                   new PageAppBar(tr("隐私设置")));
    m_body = SettingsPageFrame::addLoadingBody(this, layout);

    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QString::fromUtf8("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    column->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 10, 0, 10);
    rows->setSpacing(10);
    for (const Setting& setting : settings()) {
        const QString type = QString::fromLatin1(setting.type);
        auto* row = new CustomOperationItem(
            {.title = tr(setting.title),
             .kind = CustomOperationItem::kSwitch,
             .switchValue = false,
             .onSwitchChange = [this, type](bool on) { onSwitchChanged(type, on); }},
            column);
        row->setObjectName(QString::fromLatin1(setting.objectName));
        row->setProperty("settingType", type);
        m_rows.append(row);
        rows->addWidget(row);
    }
    m_allowLabel = new QLabel(allowText(m_allowType));
    m_allowLabel->setObjectName(QString::fromUtf8("allowTypeText"));
    AppStyle::setFont(m_allowLabel, 14);
    QPalette weakPalette = m_allowLabel->palette();
    weakPalette.setColor(QPalette::WindowText, AppStyle::weakText());
    m_allowLabel->setPalette(weakPalette);
    m_allowRow = new CustomOperationItem({.title = tr("加我为好友时"),
                                          .trailing = m_allowLabel,
                                          .showArrow = true,
                                          .kind = CustomOperationItem::kArrow},
                                         column);
    m_allowRow->setObjectName(QString::fromUtf8("allowTypeRow"));
    auto* allowTap = new TapArea(
        m_allowRow, [this] { showFriendVerificationSheet(); }, column);
    allowTap->setObjectName(QString::fromUtf8("allowTypeTap"));
    rows->addWidget(allowTap);
    rows->addStretch(1);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(scroll);
    // Index 0 stays in front while m_isLoading is true. This has to come before loadAllSettings(),
    // which without a user id switches to index 1 before it returns.
    m_body->setCurrentIndex(0);

    // Nothing waits for these two tasks. Their ends are announced by loaded() and
    // allowTypeLoaded(), in whichever order the replies arrive.
    loadAllSettings();
    loadAllowType();
}

PrivacySettingsPage::~PrivacySettingsPage() = default;

// An unknown type reads as off, the same as a switch that is off.
bool PrivacySettingsPage::switchValue(const QString& settingType) const {
    const CustomOperationItem* row = rowOf(settingType);
    return row && row->switchValue();
}

// Finds the row by the settingType property the constructor put on it; nullptr when no row has
// that type.
CustomOperationItem* PrivacySettingsPage::rowOf(const QString& settingType) const {
    for (CustomOperationItem* row : m_rows) {
        if (row->property("settingType").toString() == settingType) return row;
    }
    return nullptr;
}

QCoro::Task<> PrivacySettingsPage::loadAllSettings() {
    QPointer<PrivacySettingsPage> self(this);
    // Without a user id there is nothing to ask for, so the switches stay off. This path has no
    // suspension: isLoading() is already false when the constructor returns.
    if (m_userId.isEmpty()) {
        m_isLoading = false;
        m_body->setCurrentIndex(1);
        Q_EMIT loaded();
        co_return;
    }
    try {
        // All seven at once; tasks run from their creation, so awaiting them in turn still
        // lets them overlap.
        std::vector<QCoro::Task<qint64>> requests;
        for (const Setting& setting : settings())
            requests.push_back(getSetting(QString::fromLatin1(setting.type)));
        QList<qint64> values;
        // The values are gathered in request order before any row is touched, so the rows change
        // together. A failed request contributes 0 and does not stop the others, because
        // getSetting() turns failures into that value.
        for (auto& request : requests) {
            const qint64 value = co_await std::move(request);
            values.append(value);
        }
        if (!self) co_return;
        // Only exactly 1 turns a switch on; 0, 2 or a negative number leaves it off.
        for (int i = 0; i < m_rows.size() && i < values.size(); ++i)
            m_rows[i]->setSwitchValue(values[i] == 1);
    } catch (const std::exception& error) {
        LogUtils::e(QString::fromUtf8("加载设置失败: ") + QString::fromUtf8(error.what()));
    }
    // Reached after an exception too, so a failed load still uncovers the page. The test is
    // repeated because the exception may have come after the page was deleted.
    if (!self) co_return;
    m_isLoading = false;
    m_body->setCurrentIndex(1);
    Q_EMIT loaded();
}

// Takes the type by value because a coroutine outlives the caller's expression, and a reference
// could dangle after the suspension. No reply, a refused request, a missing is_open and a
// malformed one all give 0, so "off" can also mean "could not be read". Nothing after the co_await
// uses the page, which is why there is no QPointer here.
QCoro::Task<qint64> PrivacySettingsPage::getSetting(QString settingType) {
    ordered_json body = ordered_json::object();
    body["user_id"] = m_userId.toStdString();
    body["setting_type"] = settingType.toStdString();
    QCoro::Task<std::optional<ServerReply>> request =
        AuthRules::post(QStringLiteral("/api/v1/chat/get-user-setting"), std::move(body), true);
    const std::optional<ServerReply> reply = co_await std::move(request);
    if (!reply || !isSuccess(*reply)) co_return 0;
    try {
        co_return isOpenOf(reply->data()).value_or(0);
    } catch (const std::exception& error) {
        LogUtils::w(QString::fromUtf8("获取设置失败: ") + QString::fromUtf8(error.what()));
    }
    co_return 0;
}

// Returns false both when no reply came and when the server refused; the caller does not learn
// which. The toast is shown only while the page still exists, but the result is returned either
// way.
QCoro::Task<bool> PrivacySettingsPage::saveSetting(QString settingType, bool on) {
    QPointer<PrivacySettingsPage> self(this);
    ordered_json body = ordered_json::object();
    body["user_id"] = m_userId.toStdString();
    body["setting_type"] = settingType.toStdString();
    body["is_open"] = on ? 1 : 0;
    QCoro::Task<std::optional<ServerReply>> request =
        AuthRules::post(QStringLiteral("/api/v1/chat/save-user-setting"), std::move(body), true);
    const std::optional<ServerReply> reply = co_await std::move(request);
    const bool ok = reply && isSuccess(*reply);
    if (!ok && self) ToastUtils::toast(tr("保存失败"));
    co_return ok;
}

// Moves the switch first and saves afterwards. Suppose a switch goes from off to on: previous is
// false and on is true. If the save fails and the switch still shows true, it returns to false. If
// the user has turned it off in the meantime, it no longer equals on and is left alone.
QCoro::Task<> PrivacySettingsPage::onSwitchChanged(QString settingType, bool on) {
    CustomOperationItem* row = rowOf(settingType);
    if (!row) co_return;
    QPointer<PrivacySettingsPage> self(this);
    // Must be read before the next line overwrites it, as it is the value to restore.
    const bool previous = row->switchValue();
    row->setSwitchValue(on);
    const bool saved = co_await saveSetting(settingType, on);
    // Also covers row, which belongs to the page and lives as long as it does.
    if (!self) co_return;
    if (!saved) {
        // A refused save must not look done: unless the user moved the switch again meanwhile,
        // it goes back to what the server still holds.
        if (row->switchValue() == on) row->setSwitchValue(previous);
        Q_EMIT saveFinished(settingType, false);
        co_return;
    }
    // The binding switch needs a second request after its setting is stored. bindCurrentDevice()
    // emits saveFinished itself, so the signal is not emitted here as well.
    if (settingType == kBindDeviceType) {
        co_await bindCurrentDevice(on);
        co_return;
    }
    Q_EMIT saveFinished(settingType, true);
}

// Binding needs the computer's identifier and gives up before any request when there is none.
// Unbinding sends an empty device_code and therefore works without one.
QCoro::Task<> PrivacySettingsPage::bindCurrentDevice(bool on) {
    QPointer<PrivacySettingsPage> self(this);
    const QString device = on ? deviceCode() : QString();
    if (on && device.isEmpty()) {
        ToastUtils::toast(tr("获取设备信息失败"));
        Q_EMIT saveFinished(kBindDeviceType, false);
        co_return;
    }
    ordered_json body = ordered_json::object();
    body["user_id"] = m_userId.toStdString();
    body["device_code"] = device.toStdString();
    body["operation"] = on ? "bind" : "unbind";
    QCoro::Task<std::optional<ServerReply>> request =
        AuthRules::post(QStringLiteral("/api/v1/chat/bind-current-device"), std::move(body), true);
    const std::optional<ServerReply> reply = co_await std::move(request);
    if (!self) co_return;
    const bool ok = reply && isSuccess(*reply);
    // A missing reply gets a general message; a reply that refuses gets one naming the binding or
    // the unbinding.
    if (!reply) {
        ToastUtils::toast(tr("操作失败"));
    } else if (!ok) {
        ToastUtils::toast(on ? tr("设备绑定失败") : tr("设备解绑失败"));
    }
    Q_EMIT saveFinished(kBindDeviceType, ok);
}

// Needs two calls in sequence, since the profile is looked up by the id the first one returns. If
// either gives nothing usable, m_allowType and the row keep what they had, which on a fresh page
// is 1, "verification needed".
QCoro::Task<> PrivacySettingsPage::loadAllowType() {
    QPointer<PrivacySettingsPage> self(this);
    try {
        ChatClient& client = kitChatClient();
        const auto login = co_await client.getLoginUser();
        if (!self) co_return;
        // Success alone is not enough: the result may still carry no data or an empty id.
        if (login.ok() && login.data && !login.data->isEmpty()) {
            QList<QString> ids;
            ids.append(*login.data);
            const auto profiles = co_await client.getUsersInfo(ids);
            if (!self) co_return;
            if (profiles.ok() && profiles.data && !profiles.data->isEmpty() &&
                profiles.data->first().allowType) {
                m_allowType = *profiles.data->first().allowType;
                refreshAllowRow();
            }
        }
    } catch (const std::exception& error) {
        LogUtils::w(QString::fromUtf8("加载好友验证方式失败: ") + QString::fromUtf8(error.what()));
    }
    // Emitted after failures too, so it means the attempt is over and not that a policy was
    // received.
    if (self) Q_EMIT allowTypeLoaded();
}

void PrivacySettingsPage::refreshAllowRow() {
    m_allowLabel->setText(allowText(m_allowType));
}

// Creates the sheet as a child laid over the whole page, with one button per policy and a cancel
// button. The early return allows one sheet at a time; closeSheet() clears m_sheet so that it can
// open again.
void PrivacySettingsPage::showFriendVerificationSheet() {
    if (m_sheet) return;
    auto* backdrop = new SheetBackdrop(this, [this] { closeSheet(); });
    backdrop->setObjectName(QString::fromUtf8("friendVerificationSheet"));
    m_sheet = backdrop;

    auto* panel = new QWidget(backdrop);
    panel->setObjectName(QString::fromUtf8("sheetPanel"));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(0xFFF2F2F7));
    panel->setPalette(palette);
    backdrop->panel = panel;

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This helper captures by reference, which is fine because it is only called before the
    // function returns. The click handlers below run later and so capture by value.
    const auto addOption = [&](const QString& text, const QString& name) {
        auto* button = new QPushButton(text, panel);
        button->setObjectName(name);
        button->setFixedHeight(56);
        button->setCursor(Qt::PointingHandCursor);
        AppStyle::setStyleSheet(
            button, QString::fromUtf8(
                        "QPushButton { background: white; border: none; color: black;"
                        " font-family: 'Microsoft YaHei', 'Noto Sans CJK SC'; font-size: 16px; }"
                        "QPushButton:pressed { background: #EEEEEE; }"));
        column->addWidget(button);
        return button;
    };
    const auto addDivider = [&] {
        auto* line = new QWidget(panel);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette linePalette = line->palette();
        linePalette.setColor(QPalette::Window, QColor::fromRgba(0xFFEEEEEE));
        line->setPalette(linePalette);
        column->addWidget(line);
    };
    // The loop value is the policy number itself: it picks the text, names the button and is what
    // gets sent. Dividers go between options only, so none precedes option 0.
    for (int type : {0, 1, 2}) {
        if (type > 0) addDivider();
        QPushButton* option =
            addOption(allowText(type), QString::fromUtf8("allowOption%1").arg(type));
        // The button belongs to the sheet it closes. closeSheet() defers the deletion, so the
        // button and this lambda with its captured type survive until the click has been handled.
        connect(option, &QPushButton::clicked, this, [this, type] {
            closeSheet();
            changeFriendVerificationMethod(type);
        });
    }
    column->addSpacing(8);
    QPushButton* cancel = addOption(tr("取消"), QString::fromUtf8("sheetCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { closeSheet(); });

    backdrop->setGeometry(rect());
    panel->adjustSize();
    // Four buttons of 56, two dividers of 1 and a gap of 8 make 234. On a page 600 high the panel
    // then starts at 366 and ends at the bottom edge.
    const int panelHeight = panel->sizeHint().height();
    panel->setGeometry(0, height() - panelHeight, width(), panelHeight);
    backdrop->show();
    backdrop->raise();
}

void PrivacySettingsPage::closeSheet() {
    if (!m_sheet) return;
    // Hidden at once, because the deletion itself waits for the event loop.
    m_sheet->hide();
    m_sheet->deleteLater();
    m_sheet = nullptr;
}

// The sheet is in no layout, so it has to follow the page's size by hand. The panel is looked up
// by object name, which must match the one given in showFriendVerificationSheet().
void PrivacySettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_sheet) return;
    m_sheet->setGeometry(rect());
    if (auto* panel = m_sheet->findChild<QWidget*>(QString::fromUtf8("sheetPanel"))) {
        const int panelHeight = panel->sizeHint().height();
        panel->setGeometry(0, height() - panelHeight, width(), panelHeight);
    }
}

// Unlike the switches, the row changes only after the chat service has accepted the new policy, so
// there is nothing to put back on failure.
QCoro::Task<> PrivacySettingsPage::changeFriendVerificationMethod(int allowType) {
    QPointer<PrivacySettingsPage> self(this);
    bool ok = false;
    try {
        UserInfo info;
        info.allowType = allowType;
        const ChatResult result = co_await kitChatClient().setSelfInfo(info);
        if (!self) co_return;
        ok = result.ok();
        if (ok) {
            m_allowType = allowType;
            refreshAllowRow();
        } else {
            LogUtils::w(QString::fromUtf8("修改好友验证方式失败: ") + result.desc);
            ToastUtils::toast(tr("设置失败"));
        }
    } catch (const std::exception& error) {
        LogUtils::w(QString::fromUtf8("修改好友验证方式失败: ") + QString::fromUtf8(error.what()));
        // The exception may arrive after the page was deleted. Logging does not need the page, but
        // emitting the signal below does.
        if (!self) co_return;
        ToastUtils::toast(tr("设置失败"));
    }
    Q_EMIT allowTypeChangeFinished(ok);
}
