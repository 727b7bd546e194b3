#pragma once

#include "theme/kui_default_colors.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/server_reply.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

struct GroupMemberInfo;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// Pieces the group pages share: the search band, the role tag, the selection circle, the
// application-server calls about a group and closing a page with its result.
namespace GroupPageParts {

inline constexpr int kRoleMember = 200;
inline constexpr int kRoleAdmin = 300;
inline constexpr int kRoleOwner = 400;
inline constexpr QRgb kTagBlue = KUIColors::kActionBlue;
inline constexpr QRgb kSelectedGreen = 0xFF00C94B;
inline constexpr QRgb kCircleBorder = 0xFFE5E5E5;
inline constexpr QRgb kCaution = 0xFFEB5757;
inline const QString kSearchHint = QStringLiteral("请输入你要搜索的关键字");

// A rounded box with a search icon and a borderless field with the shared hint; the box is
// `boxColour` when given, else the theme's light grey (dark: the weak background).
QWidget* searchBand(QWidget* parent, QLineEdit** field, const QString& fieldObjectName,
                    std::optional<QColor> boxColour = std::nullopt);
// "群主" for the owner, "管理员" for an administrator, nothing (nullptr) for anybody else.
QWidget* roleTag(int role);
// A 22 px circle: filled with `fill` and a white tick when selected, else an empty ring.
QWidget* selectionCircle(bool selected, const QColor& fill, const QString& objectName);
// A member row of the group pages: an optional selection circle, a 40 px avatar and the name
// on one line, or the name line with the role tag over "ID: " and the user ID; at its right end
// an optional flat button in the caution colour, below it an optional divider. With `onTap` the
// whole row is tappable. The row's object name is `objectName`; `userID` is kept as its "userID"
// property (and, with the circle, `selected` as "selected").
struct MemberRowParts {
    QString objectName;
    QString userID;
    QString faceUrl;
    int avatarType = 1;  // 1 a person, 2 a group
    // Corner radius; none: a round avatar.
    std::optional<qreal> avatarRadius = 4;
    QString name;
    // Given: the name line with the role's tag over "ID: " and the user ID.
    std::optional<int> role;
    // Given: the selection circle first, filled with `fill` when selected.
    std::optional<bool> selected;
    QColor fill;
    int padding = 10;  // above and below the row's content
    // At least 0: a divider below, indented that many px.
    int dividerIndent = -1;
    // Given a text: the button, named `actionName`, that runs `onAction`.
    QString actionText;
    QString actionName;
    std::function<void()> onAction;
};
QWidget* memberRow(const MemberRowParts& parts, std::function<void()> onTap = {});
// The parts of a row of the administration lists (administrators, muted members) for `member`:
// a round avatar, the name-card name, 8 px above and below; with `removeName` a "移除" button of
// that name that runs `onRemove`.
MemberRowParts adminListRow(const GroupMemberInfo& member, const QString& objectName,
                            const QString& removeName = {}, std::function<void()> onRemove = {});
// The whole-page list body: a frameless scroll area whose column `*column` takes the rows.
QWidget* listArea(QWidget* parent, QWidget** column);
// Replaces the rows of a list area's column by `rows` (taken over), above its closing stretch.
void replaceRows(QWidget* column, const QList<QWidget*>& rows);
// A page body that scrolls: a frameless scroll area whose column `*body` takes the content.
QWidget* scrollBody(QWidget* parent, QVBoxLayout** body);
// Puts a new empty content widget into a scroll body's column in place of `*content` (hidden and
// deleted later) and returns the new widget's column.
QVBoxLayout* renewContent(QVBoxLayout* body, QWidget** content);
// The list pages' three states: 0 a turning indicator, 1 the centred `emptyText` (none: no
// such state), 2 the list area whose column is `*rows`.
QStackedWidget* listStates(QWidget* parent, const QString& emptyText, const QString& emptyName,
                           QWidget** rows);
// Shows one of listStates()'s states: the indicator while `loading`, else the empty state when
// `buildRows` makes no rows, else those rows (taken over) in the list area.
void showListState(QStackedWidget* states, QWidget* rows, bool loading,
                   const std::function<QList<QWidget*>()>& buildRows);
// A grey band with a small grey text: section keys and headers.
QLabel* sectionLabel(const QString& text, const QString& objectName);
// A band of `height` px in the page background between groups of rows.
QWidget* gap(int height);
// The name line (name and role tag) over "ID: " and the user ID.
QLayout* nameAndID(const QString& name, int role, const QString& userID);
// A 1 px line indented `indent` px from the left.
QWidget* divider(int indent);
// A grey label of `pixelSize` px.
QLabel* greyLabel(const QString& text, int pixelSize);

// POST to the application server under "/api/v1" with an encrypted body and the token.
QCoro::Task<ServerReply> postGroupApi(QString path, nlohmann::ordered_json body);
// "/chat/get-group-setting" for one setting type of one group.
QCoro::Task<ServerReply> requestGroupSetting(QString groupID, QString settingType);
// "/chat/invite-member": whether the reply counts as done (body code 200 or 0) and, when not,
// the text to show (the reply's message, else "邀请失败").
struct InviteOutcome {
    bool ok = false;
    QString message;
};
QCoro::Task<InviteOutcome> inviteMembers(QString groupID, QList<QString> userIDs);

// The first entry named "value" in `node`, looked for depth first through its objects (not
// through lists); none when there is no such entry.
std::optional<nlohmann::ordered_json> findValue(const nlohmann::ordered_json& node);
// The member card's reading of a setting value: 1, "1", true or any text "true" in any case.
bool isOnForMemberCard(const std::optional<nlohmann::ordered_json>& value);

// Closes the pushed page that holds `page`, handing `result` to whoever waits for it.
void closeWithResult(QWidget* page, const QVariant& result);

// The popup of a group page on the desktop: 40 % of the window's width, 60 % of its height.
QSize popupSize(const QWidget* context);
// A page that ends with a value. Desktop: a popup of popupSize() titled `title` holding what
// `build` makes with the popup's close function. Phone: what `build` makes without one, pushed
// as `routeName`. Completes with the value the popup closed with or the page ended with
// (invalid when none).
QCoro::Task<QVariant> openForResult(QWidget* from, QString title,
                                    KUIKitWidePopup::ContentBuilder build, QString routeName);
// Whether a sub-page's result says that it changed the group (true), so the opener reloads.
bool changedGroup(const QVariant& result);

}  // namespace GroupPageParts
