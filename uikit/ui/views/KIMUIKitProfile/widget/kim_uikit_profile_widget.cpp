/*
 * Builds the rows, buttons and dividers of a profile page as separate widgets that start without a
 * parent, so the caller must place each one in a layout or delete it. The titled bars go through
 * two shared helpers, valueBar() for text and switchBar() for on/off settings, which fill in the
 * options of a KIMUIKitOperationItem. User actions leave through the callbacks handed in, and
 * nothing here stores profile data. The one piece of shared state is the cached form factor, which
 * decides how the value bars align their text.
 */
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"

#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"
#include "ui/widgets/avatar.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Opaque red, used for the delete button when the theme sets no caution colour.
constexpr QRgb kDefaultCautionProfileWidget = 0xFFFF0000;
// Fallback for the wide add button only; the phone row falls back to KUIColors::kPrimary instead.
constexpr QRgb kDefaultWidePrimary = 0xFF3E4B67;

// Unset until isDesktopScreen() is first called, then kept for the whole process.
std::optional<bool> g_isDesktopScreen;

// HexArgb writes #AARRGGBB, so a translucent theme colour keeps its alpha in the style sheet.
// Opaque red, for example, becomes "#ffff0000".
QString colorText(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// A phone row across the width with a divider line under it.
QWidget* phoneButtonRow(const QString& objectName, const QString& text, const QColor& color,
                        const KUITheme& theme, std::function<void()> onTap) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("profileFriendButtonRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* button = new QPushButton(text, row);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setMinimumHeight(50);
    KUITextScale::setStyleSheet(button,
                                QStringLiteral("QPushButton { border: none; background: white;"
                                               " color: %1; font-size: 17px; }")
                                    .arg(colorText(color)));
    // The button is also the context object, so the connection ends with it. The check matters
    // because calling an empty std::function throws.
    QObject::connect(button, &QPushButton::clicked, button, [onTap]() {
        if (onTap) onTap();
    });
    column->addWidget(button);
    auto* line = new QWidget(row);
    line->setFixedHeight(1);
    // A plain QWidget does not paint its Window colour by itself; without this the divider line
    // would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window,
                     theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider)));
    line->setPalette(palette);
    column->addWidget(line);
    return row;
}

// Lets a caller place the result without a null check, while the zero height takes no room for
// content in the page.
QWidget* emptyBox() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("profileEmptySection"));
    box->setFixedHeight(0);
    return box;
}

}  // namespace

bool KIMUIKitProfileWidget::isDesktopScreen() {
    // The optional tells "not decided yet" apart from a decision of false, so a phone result is
    // cached just like a desktop one.
    if (!g_isDesktopScreen) {
        g_isDesktopScreen = KUIKitScreenUtils::getFormFactor() == DeviceType::Desktop;
    }
    return *g_isDesktopScreen;
}

// Bars that are already built keep the alignment they were given; only those built afterwards
// follow the new decision.
void KIMUIKitProfileWidget::resetForTests() {
    g_isDesktopScreen.reset();
}

// The button is named "profileWideButton" here, and addAndDeleteAreaWide() replaces that name to
// tell its two actions apart. An empty onPressed is accepted and makes the click do nothing.
QWidget* KIMUIKitProfileWidget::wideButton(const QColor& textColor, std::function<void()> onPressed,
                                           const QString& label, std::optional<QMargins> margin) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("profileWideButtonBox"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(margin.value_or(QMargins(0, 10, 0, 10)));
    auto* button = new QPushButton(label, box);
    button->setObjectName(QStringLiteral("profileWideButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(160, 40);
    // The placeholders are numbered by colour, not by position: %1 is the text, %2 the border and
    // %3 the hover fill. The arguments of arg() must stay in that order.
    KUITextScale::setStyleSheet(button,
                                QStringLiteral("QPushButton { border: 1px solid %2;"
                                               " border-radius: 4px; background: white; color: %1;"
                                               " font-size: 14px; padding: 0 24px; }"
                                               "QPushButton:hover { background: %3; }")
                                    .arg(colorText(textColor), kuiCssRgb(KUIColors::kOutlineGrey),
                                         kuiCssRgb(KUIColors::kGreyFill)));
    QObject::connect(button, &QPushButton::clicked, button, [onPressed]() {
        if (onPressed) onPressed();
    });
    // The left alignment and the stretch after it keep the button at its own width instead of
    // filling the row.
    row->addWidget(button, 0, Qt::AlignLeft);
    row->addStretch(1);
    return box;
}

// The margin belongs to the outer box and stays uncoloured. Only the inner band of the given
// height is filled, so the whole divider is as tall as the band plus the top and bottom margins.
QWidget* KIMUIKitProfileWidget::operationDivider(const QColor& color, const QMargins& margin,
                                                 int height) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("profileOperationDivider"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(margin);
    auto* band = new QWidget(box);
    band->setFixedHeight(height);
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, color);
    band->setPalette(palette);
    column->addWidget(band);
    return box;
}

QWidget* KIMUIKitProfileWidget::addAndDeleteArea(const ChatConversation&, int relationType,
                                                 bool isBlocked, const KUITheme& theme,
                                                 std::function<void()> onAdd,
                                                 std::function<void()> onDelete) {
    // The relation is tested before the block flag, so an existing friend who is blocked still
    // gets the delete button. For example, relationType 1 with isBlocked true gives the delete
    // row, and relationType 0 with isBlocked true gives the empty box.
    if (relationType != 0) {
        return phoneButtonRow(
            QStringLiteral("profileDeleteFriend"), QStringLiteral("删除好友"),
            theme.cautionColor.value_or(QColor::fromRgba(kDefaultCautionProfileWidget)), theme,
            std::move(onDelete));
    }
    if (isBlocked) return emptyBox();
    return phoneButtonRow(QStringLiteral("profileAddFriend"), QStringLiteral("加为好友"),
                          theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary)), theme,
                          std::move(onAdd));
}

// Follows the same order of decisions as addAndDeleteArea(), but builds outlined buttons instead
// of full-width rows. Keep the two in step when the rule for showing a button changes.
QWidget* KIMUIKitProfileWidget::addAndDeleteAreaWide(const ChatConversation&, int relationType,
                                                     bool isBlocked, const KUITheme& theme,
                                                     std::function<void()> onAdd,
                                                     std::function<void()> onDelete) {
    QWidget* area = nullptr;
    if (relationType != 0) {
        area =
            wideButton(theme.cautionColor.value_or(QColor::fromRgba(kDefaultCautionProfileWidget)),
                       std::move(onDelete), QStringLiteral("删除好友"));
        // wideButton() returns a box holding exactly one button, so findChild() cannot return null
        // or pick another one. A second button added to that box would make this lookup ambiguous.
        area->findChild<QPushButton*>()->setObjectName(QStringLiteral("profileDeleteFriend"));
    } else if (!isBlocked) {
        area = wideButton(theme.primaryColor.value_or(QColor::fromRgba(kDefaultWidePrimary)),
                          std::move(onAdd), QStringLiteral("加为好友"));
        area->findChild<QPushButton*>()->setObjectName(QStringLiteral("profileAddFriend"));
    } else {
        area = emptyBox();
    }
    return area;
}

// Works on the decimal digits of the number: 19900215 has eight, parses as a date and gives
// "1990-02-15". 19900230 also has eight digits but names no real day, so it gives the unset text.
QString KIMUIKitProfileWidget::birthdayText(std::optional<int> birthday) {
    if (!birthday || *birthday == 0) return kUnsetText;
    const QString digits = QString::number(*birthday);
    // Rejects numbers of another length before parsing; 990215, with six digits, ends here.
    if (digits.size() != 8) return kUnsetText;
    const QDate date = QDate::fromString(digits, QStringLiteral("yyyyMMdd"));
    // Months and days out of range read as no date.
    if (!date.isValid()) return kUnsetText;
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString KIMUIKitProfileWidget::genderText(int gender) {
    switch (gender) {
        case 1:
            return QStringLiteral("男");
        case 2:
            return QStringLiteral("女");
        default:
            return kUnsetText;
    }
}

// Builds the label without a parent and hands it to the item through the options. Since it asks
// isDesktopScreen(), the first value bar built may be what fixes the form factor for the later
// ones.
QWidget* KIMUIKitProfileWidget::valueBar(const QString& name, const QString& value, bool isEmpty,
                                         bool showAllowEditStatus, bool selectable) {
    auto* label = new QLabel(value);
    label->setObjectName(QStringLiteral("operationItemValue"));
    QFont font = label->font();
    KUITextScale::setFont(label, font, 14);
    label->setAlignment((isDesktopScreen() ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    // Off by default; userAccountBar() is the one caller that turns it on, so the account can be
    // selected for copying.
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KIMUIKitOperationItem::Options options;
    options.operationRightWidget = label;
    options.showAllowEditStatus = showAllowEditStatus;
    options.smallCardMode = true;
    auto* item = new KIMUIKitOperationItem(isEmpty, name, std::move(options));
    // Alignment by the first decision, not by the row's own look at the window.
    label->setAlignment((isDesktopScreen() ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    return item;
}

// The value is the state at the time the bar is built. onChange is moved into the item as it
// stands, without a wrapper or a null check here.
QWidget* KIMUIKitProfileWidget::switchBar(const QString& name, bool value,
                                          std::function<void(bool)> onChange) {
    KIMUIKitOperationItem::Options options;
    options.operationValue = value;
    options.type = KIMUIKitOperationItem::kSwitchType;
    options.onSwitchChange = std::move(onChange);
    options.smallCardMode = true;
    return new KIMUIKitOperationItem(false, name, std::move(options));
}

// The one value bar that asks for the edit status to be shown. An unusable birthday arrives as the
// unset text, so it is not flagged as empty.
QWidget* KIMUIKitProfileWidget::birthdayBar(std::optional<int> birthday) {
    return valueBar(QStringLiteral("生日"), birthdayText(birthday), false, true);
}

QWidget* KIMUIKitProfileWidget::genderBar(int gender) {
    return valueBar(QStringLiteral("性别"), genderText(gender), false, false);
}

QWidget* KIMUIKitProfileWidget::signatureBar(const QString& signature) {
    return valueBar(QStringLiteral("个性签名"), signature, false, false);
}

QWidget* KIMUIKitProfileWidget::userAccountBar(const QString& account) {
    return valueBar(QStringLiteral("账号"), account, false, false, true);
}

// The one bar that passes on whether its value is empty; an empty signature or account is still
// built with isEmpty false.
QWidget* KIMUIKitProfileWidget::nicknameBar(const QString& nickName) {
    return valueBar(QStringLiteral("昵称"), nickName, nickName.isEmpty(), false);
}

// Takes a finished widget instead of user data, so the caller may pass the result of
// defaultPortraitWidget() or a portrait of its own.
QWidget* KIMUIKitProfileWidget::portraitBar(QWidget* portrait) {
    KIMUIKitOperationItem::Options options;
    options.operationRightWidget = portrait;
    options.showAllowEditStatus = false;
    options.smallCardMode = true;
    return new KIMUIKitOperationItem(false, QStringLiteral("头像"), std::move(options));
}

QWidget* KIMUIKitProfileWidget::defaultPortraitWidget(const std::optional<UserInfo>& userInfo) {
    QWidget* portrait = nullptr;
    if (userInfo) {
        // A user without a face URL still gets an Avatar, built from an empty string; only a
        // missing user leads to the plain box.
        portrait = new Avatar(userInfo->faceUrl.value_or(QString()), Avatar::Options{});
    } else {
        portrait = new QWidget;
    }
    // Name and size are set after the branch, so both kinds of portrait take the same space and
    // can be found under the same name.
    portrait->setObjectName(QStringLiteral("profilePortrait"));
    portrait->setFixedSize(48, 48);
    return portrait;
}

QWidget* KIMUIKitProfileWidget::messageDisturb(bool value, std::function<void(bool)> onChange) {
    return switchBar(QStringLiteral("消息免打扰"), value, std::move(onChange));
}

QWidget* KIMUIKitProfileWidget::pinConversationBar(bool value, std::function<void(bool)> onChange) {
    return switchBar(QStringLiteral("置顶聊天"), value, std::move(onChange));
}

QWidget* KIMUIKitProfileWidget::addToBlackListBar(bool value, std::function<void(bool)> onChange) {
    return switchBar(QStringLiteral("加入黑名单"), value, std::move(onChange));
}
