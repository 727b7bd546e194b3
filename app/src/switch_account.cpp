/*
 * Shows the accounts stored in the preferences and lets the user sign in with another, add one or
 * delete one. loadLoginAccounts() parses the stored JSON into variant maps, and render() rebuilds
 * the whole list from those maps and the loading and manage flags, so a change of state means
 * setting a flag and rendering again. Switching, adding and deleting are static coroutines that
 * get the page through a QPointer and test it again after a suspension, since the page may be gone
 * by then. A switch keeps an overlay over the page until its coroutine ends.
 */
#include "switch_account.h"

#include "preferences.h"
#include "src/navigator.h"
#include "src/provider/login_account_store.h"
#include "src/provider/login_view_model.h"
#include "src/widgets/app_style.h"
#include "src/widgets/progress_spinner.h"
#include "theme/kui_default_colors.h"
#include "utils/auth_session.h"
#include "utils/http_utils.h"
#include "utils/log_utils.h"
#include "view/login.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>

using nlohmann::ordered_json;

namespace {

constexpr QRgb kGreyText = AppStyle::kMuted;
constexpr QRgb kDarkText = AppStyle::kInk;
constexpr QRgb kDeleteRed = 0xFFF53F3F;
constexpr int kAvatarSize = 50;
constexpr int kLogoSize = 60;

using AppStyle::css;

// A spinner of the page: a ring of 3-pixel pen, 3 pixels in, in `colour`.
ProgressSpinner* pageSpinner(QWidget* parent, const QColor& colour, int side) {
    auto* spinner = new ProgressSpinner(side, parent);
    spinner->setColor(colour);
    spinner->setStroke(3, 3);
    spinner->setTurnDuration(900);
    return spinner;
}

QLabel* textLabel(QWidget* parent, const QString& text, int size, QRgb colour, bool bold = false) {
    auto* label = new QLabel(text, parent);
    AppStyle::setFont(label, size, bold ? QFont::Bold : QFont::Normal);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(css(QColor::fromRgba(colour))));
    return label;
}

// A stored member as text, as the page shows it: texts as they are, numbers by their digits.
QString valueText(const QVariant& value) {
    // A key missing from the record gives an invalid QVariant, so absent and null members both
    // read as empty text, which callers then replace with a default.
    if (!value.isValid() || value.isNull()) return QString();
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // Whole doubles are written through qint64, so large ones keep their digits instead of
        // getting an exponent: 12.0 gives "12", while 12.5 is left to toString().
        if (number == qint64(number)) return QString::number(qint64(number));
    }
    return value.toString();
}

// Scalars keep their type, which matters later: buildAccountItem() accepts is_current only as a
// real boolean. Arrays and objects are kept as their JSON text.
QVariant toVariant(const ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return QVariant::fromValue<qint64>(value.get<qint64>());
    if (value.is_number_unsigned()) return QVariant::fromValue<quint64>(value.get<quint64>());
    if (value.is_number_float()) return value.get<double>();
    if (value.is_null()) return QVariant();
    return QString::fromStdString(value.dump());
}

// A row that reacts to a click anywhere on it (its buttons keep their own clicks).
class TapFrame : public QFrame {
public:
    explicit TapFrame(QWidget* parent) : QFrame(parent) {}
    std::function<void()> onTap;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Only a left press arms the row. Accepting the event makes this frame receive the
        // matching release and keeps the press from going on to the parent.
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Letting go outside the row cancels the tap, as with a button.
        const bool tapped = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        event->accept();
        // Comes last, with the press already cleared, so that nothing here touches the row after a
        // callback that may lead away from the page.
        if (tapped && onTap) onTap();
    }

private:
    // True from a left press on the row until the next release.
    bool m_pressed = false;
};

// A picture clipped to rounded corners.
QPixmap rounded(const QPixmap& source, int size, int radius) {
    QPixmap out(size, size);
    // A new pixmap holds undefined pixels; without the fill they would show in the corners outside
    // the clip path.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    p.setClipPath(path);
    p.drawPixmap(QRect(0, 0, size, size), source.scaled(size, size, Qt::KeepAspectRatioByExpanding,
                                                        Qt::SmoothTransformation));
    return out;
}

// The grey square with a white person: what an avatar shows when no picture loads.
QPixmap placeholderAvatar() {
    QPixmap out(kAvatarSize, kAvatarSize);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(KUIColors::kOutlineGrey));
    p.drawRoundedRect(QRectF(0, 0, kAvatarSize, kAvatarSize), 4, 4);
    // A 30-pixel icon centred in the 50-pixel square: (50 - 30) / 2 = 10. It has to change along
    // with kAvatarSize.
    p.drawPixmap(QPoint(10, 10), AppStyle::iconPixmap(QStringLiteral("person"), 30, Qt::white));
    return out;
}

// The logo stand-in: a blue-violet rounded square with a white flash.
QPixmap fallbackLogo() {
    QPixmap out(kLogoSize, kLogoSize);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, kLogoSize, kLogoSize);
    gradient.setColorAt(0, QColor::fromRgba(0xFF4F7BFF));
    gradient.setColorAt(1, QColor::fromRgba(0xFF8A5CF6));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(0, 0, kLogoSize, kLogoSize), 14, 14);
    // Centred in the same way: (60 - 30) / 2 = 15.
    p.drawPixmap(QPoint(15, 15), AppStyle::iconPixmap(QStringLiteral("flash"), 30, Qt::white));
    return out;
}

// Shows `url` in `label` once it has loaded; keeps the placeholder when it fails.
void loadNetworkAvatar(QLabel* label, const QString& url) {
    const QUrl address(url);
    // Other schemes leave the label alone. So does a bare "face.png", which is a valid relative
    // URL but has an empty scheme.
    if (!address.isValid() || !(address.scheme() == QLatin1String("http") ||
                                address.scheme() == QLatin1String("https"))) {
        return;
    }
    QNetworkReply* reply = HttpUtils::client().get(QNetworkRequest(address));
    QPointer<QLabel> target(label);
    // The label is the context object, so the picture is handled in its thread and the connection
    // ends with it.
    QObject::connect(reply, &QNetworkReply::finished, label, [reply, target] {
        reply->deleteLater();
        // After a network error the label keeps the placeholder that buildAccountItem() set before
        // the request.
        if (!target || reply->error() != QNetworkReply::NoError) return;
        QPixmap picture;
        // At most 8 * 1024 * 1024 = 8388608 bytes reach the decoder. Data it cannot read leaves
        // the placeholder in place.
        if (picture.loadFromData(reply->read(8 * 1024 * 1024)) && !picture.isNull()) {
            target->setPixmap(rounded(picture, kAvatarSize, 4));
        }
    });
    // The reply goes with the row when the row goes first.
    QObject::connect(label, &QObject::destroyed, reply, &QNetworkReply::abort);
}

}  // namespace

SwitchAccountPage::SwitchAccountPage(QWidget* parent) : QWidget(parent) {
    // Must come first: loadLoginAccounts() ends in render(), which uses the widgets created here.
    buildUi();
    loadLoginAccounts();
}

SwitchAccountPage::~SwitchAccountPage() = default;

void SwitchAccountPage::buildUi() {
    // A QWidget subclass does not draw a style sheet background by itself, so the page is filled
    // from its palette.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppStyle::weakBackground());
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* appBar = new QFrame(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setFixedHeight(56);
    appBar->setStyleSheet(
        QStringLiteral("QFrame#appBar { background: %1; }").arg(css(AppStyle::appBarBackground())));
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(8, 0, 12, 0);
    auto* back = new QPushButton(appBar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(AppStyle::icon(QStringLiteral("back"), 24, QColor::fromRgba(kDarkText),
                                 devicePixelRatioF()));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // The navigator is looked up at each click rather than kept; when there is none, the button
    // does nothing.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    // Starts empty because render() sets this text and the manage button's according to the mode.
    m_title = textLabel(appBar, QString(), 17, kDarkText, true);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setAlignment(Qt::AlignCenter);
    m_manageButton = new QPushButton(appBar);
    m_manageButton->setObjectName(QStringLiteral("manageButton"));
    m_manageButton->setFlat(true);
    m_manageButton->setCursor(Qt::PointingHandCursor);
    AppStyle::setFont(m_manageButton, 15);
    // Equals the back button's 40 plus the 16 of spacing added below. Changing one of the three
    // shifts the title unless the others follow.
    m_manageButton->setFixedWidth(56);
    m_manageButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
            .arg(css(AppStyle::primary())));
    connect(m_manageButton, &QPushButton::clicked, this, [this] { setManageMode(!m_manageMode); });
    bar->addWidget(back);
    bar->addSpacing(16);  // balances the wider button on the right
    bar->addWidget(m_title, 1);
    bar->addWidget(m_manageButton);
    outer->addWidget(appBar);

    m_loadingIndicator = pageSpinner(this, AppStyle::primary(), 36);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    // The spinner and the scroll area both ask for all the remaining height. That works because
    // render() shows just one of them, and a hidden widget takes no room in a layout.
    outer->addWidget(m_loadingIndicator, 1, Qt::AlignCenter);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_content = new QWidget(m_scroll);
    m_content->setObjectName(QStringLiteral("switchContent"));
    // The selector names this one widget, so the transparent background is not inherited by the
    // cards inside it.
    m_content->setStyleSheet(QStringLiteral("QWidget#switchContent { background: transparent; }"));
    m_listLayout = new QVBoxLayout(m_content);
    m_listLayout->setContentsMargins(16, 16, 16, 16);
    m_listLayout->setSpacing(10);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll, 1);

    // Covers the whole page while a switch runs and swallows every tap.
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("switchingOverlay"));
    m_overlay->setAttribute(Qt::WA_StyledBackground);
    m_overlay->setStyleSheet(
        QStringLiteral("QWidget#switchingOverlay { background: rgba(0, 0, 0, 64); }"));
    auto* overlayLayout = new QVBoxLayout(m_overlay);
    overlayLayout->addWidget(pageSpinner(m_overlay, Qt::white, 40), 0, Qt::AlignCenter);
    m_overlay->hide();
}

void SwitchAccountPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so it follows the page's size only through this line and
    // setSwitching().
    m_overlay->setGeometry(rect());
}

bool SwitchAccountPage::rememberPasswordSetting() {
    // Only a value equal to true counts as remembering. switchToAccount() hands the negated answer
    // to the logout.
    return Preferences::instance().getBool(Preferences::Key::kRememberPassword) == true;
}

// Also used to refresh the page after a deletion. The list is replaced as a whole: either all
// records are read or the page shows none.
void SwitchAccountPage::loadLoginAccounts() {
    QList<QVariantMap> accounts;
    try {
        const QString text =
            Preferences::instance().getString(Preferences::Key::kLoginAccounts).value_or(QString());
        if (!text.isEmpty()) {
            const ordered_json list = ordered_json::parse(text.toStdString());
            // Valid JSON that is not an array is no error here; it gives an empty list without a
            // log entry.
            if (list.is_array()) {
                for (const ordered_json& element : list) {
                    if (!element.is_object()) {
                        // Leaves the loop for the handler below, so one bad element rejects the
                        // whole stored list.
                        throw std::runtime_error("account record is not an object");
                    }
                    QVariantMap record;
                    for (auto it = element.begin(); it != element.end(); ++it) {
                        record.insert(QString::fromStdString(it.key()), toVariant(it.value()));
                    }
                    accounts.append(record);
                }
            }
        }
    } catch (const std::exception& e) {
        LogUtils::w(QStringLiteral("加载登录账号失败: ") + QString::fromUtf8(e.what()));
        // Drops the records read before the failure as well: an object followed by the number 5
        // ends as an empty list, not as a list of one.
        accounts.clear();
    }
    m_accounts = accounts;
    // Cleared after a failure too; otherwise the spinner would stay and the add row could not be
    // reached.
    m_loading = false;
    render();
}

void SwitchAccountPage::setManageMode(bool on) {
    // The rows themselves differ between the modes, with a delete button in one and a tap handler
    // in the other, so they are rebuilt rather than adjusted.
    m_manageMode = on;
    render();
}

void SwitchAccountPage::setSwitching(bool on) {
    // The flag makes switchToAccount() refuse a second start, while the overlay keeps taps from
    // reaching the rows.
    m_switching = on;
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(on);
    // Siblings created after buildUi() lie above the overlay until it is raised.
    if (on) m_overlay->raise();
}

void SwitchAccountPage::render() {
    m_title->setText(m_manageMode ? QStringLiteral("管理账号") : QStringLiteral("切换账号"));
    m_manageButton->setText(m_manageMode ? QStringLiteral("取消") : QStringLiteral("管理"));
    m_loadingIndicator->setVisible(m_loading);
    m_scroll->setVisible(!m_loading);
    // While loading, the rows stay as they are; loadLoginAccounts() renders again when it is done.
    if (m_loading) return;

    // takeAt() closes the gap, so index 0 is the next item each time, and a null result ends the
    // loop.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // The stretch at the end of the list is an item without a widget.
        if (QWidget* w = item->widget()) {
            // deleteLater() waits for the event loop, so without hiding them the old rows would be
            // visible together with the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete its widget,
        // hence the two separate deletions.
        delete item;
    }

    // Header card.
    auto* header = new QFrame(m_content);
    header->setObjectName(QStringLiteral("headerCard"));
    header->setStyleSheet(
        QStringLiteral("QFrame#headerCard { background: white; border-radius: 12px; }"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 24, 16, 20);
    headerLayout->setSpacing(8);
    auto* logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("headerLogo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    const QPixmap logoPicture(QStringLiteral(":/assets/logo_transparent.png"));
    // A null pixmap means the resource is not there, and the drawn logo is used instead.
    logo->setPixmap(logoPicture.isNull()
                        ? fallbackLogo()
                        : logoPicture.scaled(kLogoSize, kLogoSize, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation));
    // Matters for a logo that is not square: 120 x 60 is scaled to 60 x 30 and sits in the middle
    // of the label.
    logo->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(logo, 0, Qt::AlignHCenter);
    headerLayout->addSpacing(4);
    if (m_manageMode) {
        auto* line = textLabel(header, QStringLiteral("清除登录痕迹"), 17, kDarkText, true);
        line->setAlignment(Qt::AlignCenter);
        headerLayout->addWidget(line);
        auto* hint =
            textLabel(header, QStringLiteral("仅清除本地登录记录，不清除聊天记录"), 13, kGreyText);
        hint->setAlignment(Qt::AlignCenter);
        headerLayout->addWidget(hint);
    } else {
        auto* line = textLabel(header, QStringLiteral("轻触头像以切换账号"), 17, kDarkText, true);
        line->setAlignment(Qt::AlignCenter);
        headerLayout->addWidget(line);
    }
    m_listLayout->addWidget(header);

    // Rows appear in the order of the stored array; nothing is sorted or moved to the top.
    for (const QVariantMap& record : m_accounts) m_listLayout->addWidget(buildAccountItem(record));
    if (!m_manageMode) m_listLayout->addWidget(buildAddAccountItem());
    // Takes up the spare height so that the cards keep to the top. The next render() removes it
    // along with the rows.
    m_listLayout->addStretch();
}

QWidget* SwitchAccountPage::buildAccountItem(const QVariantMap& record) {
    auto* row = new TapFrame(m_content);
    row->setObjectName(QStringLiteral("accountRow"));
    const QString chatId = valueText(record.value(QStringLiteral("chat_id")));
    // All account rows share one object name, so this property is what tells them apart.
    row->setProperty("chatId", chatId);
    // In manage mode the row gets no tap handler, and the plain arrow shows that only its button
    // reacts.
    row->setCursor(m_manageMode ? Qt::ArrowCursor : Qt::PointingHandCursor);
    row->setStyleSheet(
        QStringLiteral("QFrame#accountRow { background: white; border-radius: 12px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    auto* avatar = new QLabel(row);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(kAvatarSize, kAvatarSize);
    const QPixmap placeholder(QStringLiteral(":/assets/avatar_placeholder.png"));
    // The label gets a picture at once, and loadNetworkAvatar() replaces it later if the address
    // yields one.
    avatar->setPixmap(placeholder.isNull() ? placeholderAvatar()
                                           : rounded(placeholder, kAvatarSize, 4));
    const QString faceUrl = valueText(record.value(QStringLiteral("faceUrl")));
    if (!faceUrl.isEmpty()) loadNetworkAvatar(avatar, faceUrl);
    layout->addWidget(avatar);

    auto* lines = new QVBoxLayout();
    lines->setSpacing(3);
    const QString username = valueText(record.value(QStringLiteral("username")));
    auto* title = textLabel(row, username.isEmpty() ? QStringLiteral("未知用户") : username, 16,
                            kDarkText, true);
    title->setObjectName(QStringLiteral("accountTitle"));
    lines->addWidget(title);
    auto* idLine = textLabel(row, QStringLiteral("ID: ") + chatId, 13, kGreyText);
    idLine->setObjectName(QStringLiteral("accountId"));
    lines->addWidget(idLine);
    const QVariant serviceValue = record.value(QStringLiteral("service_id"));
    // A JSON null is stored as an invalid QVariant, so a null service_id shows the default just as
    // a missing one does.
    const QString service = record.contains(QStringLiteral("service_id")) && serviceValue.isValid()
                                ? valueText(serviceValue)
                                : LoginViewModel::kDefaultServiceId;
    auto* serviceLine =
        textLabel(row, QStringLiteral("服务器") + QStringLiteral(": ") + service, 13, kGreyText);
    serviceLine->setObjectName(QStringLiteral("accountService"));
    lines->addWidget(serviceLine);
    layout->addLayout(lines, 1);

    const QVariant current = record.value(QStringLiteral("is_current"));
    // Tests the type as well, because toBool() alone would also accept the number 1 or the text
    // "true".
    const bool isCurrent = current.typeId() == QMetaType::Bool && current.toBool();
    if (m_manageMode) {
        auto* remove = new QPushButton(QStringLiteral("删除"), row);
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->setCursor(Qt::PointingHandCursor);
        AppStyle::setFont(remove, 14);
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; "
                                             "background: %1; color: white; padding: 6px 14px; }")
                                  .arg(css(QColor::fromRgba(kDeleteRed))));
        // The record is captured by value, since m_accounts is replaced whenever the list is
        // loaded again.
        connect(remove, &QPushButton::clicked, this, [this, record] { deleteAccount(record); });
        layout->addWidget(remove, 0, Qt::AlignVCenter);
    } else {
        if (isCurrent) {
            auto* badge = new QLabel(QStringLiteral("当前使用"), row);
            badge->setObjectName(QStringLiteral("currentBadge"));
            AppStyle::setFont(badge, 11);
            badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; "
                                                "border-radius: 8px; padding: 3px 8px; }")
                                     .arg(css(AppStyle::primary())));
            badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            layout->addWidget(badge, 0, Qt::AlignVCenter);
        }
        QPointer<SwitchAccountPage> page(this);
        // The mode is tested again at the tap because a row from an earlier render() lives on
        // until the event loop deletes it.
        row->onTap = [page, record] {
            if (page && !page->m_manageMode) switchToAccount(page, record);
        };
    }
    return row;
}

QWidget* SwitchAccountPage::buildAddAccountItem() {
    auto* row = new TapFrame(m_content);
    row->setObjectName(QStringLiteral("addAccountRow"));
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(
        QStringLiteral("QFrame#addAccountRow { background: white; border-radius: 12px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    auto* plus = new QLabel(row);
    plus->setObjectName(QStringLiteral("addIcon"));
    plus->setFixedSize(kAvatarSize, kAvatarSize);
    plus->setAlignment(Qt::AlignCenter);
    plus->setPixmap(AppStyle::iconPixmap(QStringLiteral("plus"), 24, QColor::fromRgba(kGreyText),
                                         devicePixelRatioF()));
    plus->setStyleSheet(
        QStringLiteral("QLabel#addIcon { border: 1px solid %1; border-radius: 4px; }")
            .arg(css(QColor::fromRgba(KUIColors::kOutlineGrey))));
    layout->addWidget(plus);
    layout->addWidget(textLabel(row, QStringLiteral("添加账号"), 16, kGreyText), 1);
    // The pointer goes on into the coroutine, which can outlast both the row and the page.
    QPointer<SwitchAccountPage> page(this);
    row->onTap = [page] {
        if (page) addAccount(page);
    };
    return row;
}

// Signs out, then signs in with the stored password or falls back to the login page. Both
// parameters are by value because the coroutine frame has to own them: the caller drops the
// returned task, and the row holding the record may be deleted while this is suspended.
QCoro::Task<> SwitchAccountPage::switchToAccount(QPointer<SwitchAccountPage> page,
                                                 QVariantMap record) {
    if (!page || page->m_switching) co_return;
    // Set before the first co_await; otherwise a second tap during the logout would pass the test
    // above.
    page->setSwitching(true);
    // Cleared on every way out, also when something below throws.
    struct ClearSwitching {
        QPointer<SwitchAccountPage> page;
        ~ClearSwitching() {
            // Declared before the view model, this guard is destroyed after it, so the overlay
            // stays until the model has been disposed of. The page may be gone by then.
            if (page) page->setSwitching(false);
        }
    } clearSwitching{page};

    // Read once, so the logout and the view model below act on the same answer.
    const bool remember = rememberPasswordSetting();
    // The signed-in session ends before anything else, whatever follows.
    co_await AuthSession::logout(!remember);

    const QString account = valueText(record.value(QStringLiteral("account")));
    const QString chatId = valueText(record.value(QStringLiteral("chat_id")));
    const QString typeText = valueText(record.value(QStringLiteral("account_type")));
    // Records without an account type count as phone accounts.
    const QString accountType = typeText.isEmpty() ? QStringLiteral("phone") : typeText;
    const QString serviceText = valueText(record.value(QStringLiteral("service_id")));
    const QString serviceId =
        serviceText.isEmpty() ? LoginViewModel::kDefaultServiceId : serviceText;
    // The password is not taken from the record but looked up by chat ID.
    const QString password = co_await LoginAccountStore::accountPassword(chatId);

    // Without both values no sign-in can be made from here, so the user gets a login page that
    // already knows the account, its type and the service.
    if (account.isEmpty() || password.isEmpty()) {
        if (!page) co_return;
        // Taken before the pop, since the lookup goes through the page and the page leaves with
        // the pop.
        Navigator* nav = Navigator::of(page);
        if (!nav) co_return;
        // The login page takes this page's place.
        if (nav->currentPage() == page && nav->canPop()) nav->pop();
        // The strings are copied into the factory, so it does not depend on this coroutine's
        // frame, which ends right afterwards.
        nav->push([account, accountType, serviceId]() -> QWidget* {
            return new LoginPage(account, accountType, serviceId);
        });
        co_return;
    }

    auto viewModel = std::make_unique<LoginViewModel>();
    // Every type other than "email" is treated as phone, here with tab 0 and below with
    // setPhone(), so the two tests have to stay in step.
    viewModel->setActiveTabIndex(accountType == QStringLiteral("email") ? 1 : 0);
    viewModel->setServiceID(serviceId);
    viewModel->setVerificationCodeLogin(false);
    viewModel->setRememberPassword(remember);
    if (accountType == QStringLiteral("email")) {
        viewModel->setEmail(account);
    } else {
        viewModel->setPhone(account);
    }
    viewModel->setPassword(password);
    struct DisposeModel {
        LoginViewModel* model;
        // Declared after the unique_ptr and so destroyed before it: dispose() runs while the model
        // still exists, also when login() throws.
        ~DisposeModel() { model->dispose(); }
    } disposeModel{viewModel.get()};
    // The page is not used directly after this point, so it may disappear during the sign-in. If
    // it is still there, the guard takes the overlay off whatever the outcome.
    co_await viewModel->login();
}

QCoro::Task<> SwitchAccountPage::addAccount(QPointer<SwitchAccountPage> page) {
    // Passes true whatever the remember-password setting says, unlike switchToAccount().
    co_await AuthSession::logout(true);
    if (!page) co_return;
    // Nothing is popped here, so this page stays beneath the login page, whereas the fallback in
    // switchToAccount() takes it away first.
    if (Navigator* nav = Navigator::of(page))
        nav->push([]() -> QWidget* { return new LoginPage(); });
}

// Only asks the question; nothing is removed until the confirm button starts
// performDeleteAccount(). An account without a username is named by its chat ID.
void SwitchAccountPage::deleteAccount(const QVariantMap& record) {
    const QString username = valueText(record.value(QStringLiteral("username")));
    const QString name =
        username.isEmpty() ? valueText(record.value(QStringLiteral("chat_id"))) : username;

    // A bottom sheet over the page: a dimmed backdrop, the question and the two choices.
    auto* sheet = new QWidget(this);
    sheet->setObjectName(QStringLiteral("deleteSheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("QWidget#deleteSheet { background: rgba(0, 0, 0, 90); }"));
    sheet->setGeometry(rect());
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    // Pushes the panel down to the bottom edge.
    sheetLayout->addStretch();
    auto* panel = new QFrame(sheet);
    panel->setObjectName(QStringLiteral("deleteSheetPanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#deleteSheetPanel { background: white; "
                       "border-top-left-radius: 14px; border-top-right-radius: 14px; }"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 18, 16, 16);
    panelLayout->setSpacing(10);
    auto* title = textLabel(panel, QStringLiteral("删除账号"), 16, kDarkText, true);
    title->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(title);
    auto* message =
        textLabel(panel, QStringLiteral("确定要删除账号 \"") + name + QStringLiteral("\" 吗？"), 14,
                  kGreyText);
    message->setObjectName(QStringLiteral("deleteMessage"));
    message->setAlignment(Qt::AlignCenter);
    // Lets a long account name run over several lines instead of widening the panel.
    message->setWordWrap(true);
    panelLayout->addWidget(message);
    auto* confirm = new QPushButton(QStringLiteral("删除"), panel);
    confirm->setObjectName(QStringLiteral("confirmDeleteButton"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), panel);
    cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
    for (QPushButton* button : {confirm, cancel}) {
        button->setFixedHeight(46);
        AppStyle::setFont(button, 16, button == cancel ? QFont::Bold : QFont::Normal);
        button->setCursor(Qt::PointingHandCursor);
    }
    // arg() fills by number, not by position: the first argument is the text colour %1, although
    // %2 comes earlier in the string.
    confirm->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 10px; "
                       "background: %2; color: %1; }")
            .arg(css(QColor::fromRgba(kDeleteRed)), css(QColor::fromRgba(KUIColors::kGreyFill))));
    cancel->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 10px; "
                       "background: %2; color: %1; }")
            .arg(css(QColor::fromRgba(kDarkText)), css(QColor::fromRgba(KUIColors::kGreyFill))));
    panelLayout->addWidget(confirm);
    panelLayout->addWidget(cancel);
    sheetLayout->addWidget(panel);

    QPointer<SwitchAccountPage> page(this);
    // Deleting the sheet takes its buttons along, so it has to wait until the clicked button has
    // finished its own signal.
    connect(cancel, &QPushButton::clicked, sheet, &QObject::deleteLater);
    connect(confirm, &QPushButton::clicked, sheet, [sheet, page, record] {
        // Hidden first because the deletion waits for the event loop and the sheet should not
        // linger over the page.
        sheet->hide();
        sheet->deleteLater();
        // The coroutine gets its own copies of the page pointer and the record, so it can go on
        // after the sheet and this lambda are deleted.
        performDeleteAccount(page, record);
    });
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    sheet->show();
    sheet->raise();
}

QCoro::Task<> SwitchAccountPage::performDeleteAccount(QPointer<SwitchAccountPage> page,
                                                      QVariantMap record) {
    const QString chatId = valueText(record.value(QStringLiteral("chat_id")));
    // The page is not tested before this, so the removal goes ahead even if the page has closed
    // since the confirmation.
    const bool removed = co_await LoginAccountStore::removeAccount(chatId);
    // When nothing was removed, the list stays as it is and no success is logged.
    if (!removed) co_return;
    // Reads the stored list anew instead of taking the record out of m_accounts, so the page shows
    // what is really stored.
    if (page) page->loadLoginAccounts();
    LogUtils::i(QStringLiteral("删除账号成功: ") + chatId);
}
