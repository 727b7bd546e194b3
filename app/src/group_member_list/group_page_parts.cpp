/*
 * Builds the widgets that group pages share (search box, rows, list states, small labels) and
 * holds their server requests and page opening. A list page gets its stack and row column from
 * listStates, then calls showListState, which builds the rows and has replaceRows swap them in.
 * Pages with a scrolling body pair scrollBody with renewContent instead. Requests go through
 * postGroupApi, which turns exceptions into failed replies. openForResult opens a page as a popup
 * or a pushed page, and changedGroup reads the result. Many builders return widgets without a
 * parent, which the caller must place in a layout.
 */
#include "src/group_member_list/group_page_parts.h"

#include "config.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_member_list/group_member_loading.h"
#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/progress_spinner.h"
#include "src/widgets/tap_area.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/tinted_svg.h"
#include "utils/http_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace GroupPageParts {

namespace {

// The round marker of the multiple-choice rows.
class SelectionCircleGroupPages : public QWidget {
public:
    // State and colour are fixed at construction, so a changed choice needs a new circle.
    SelectionCircleGroupPages(bool selected, const QColor& fill)
        : m_selected(selected), m_fill(fill) {
        setFixedSize(22, 22);
        // Presses on the marker pass through to the row beneath it, so they count as presses on
        // the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen paints half a pixel to each side of its path. Running the path from 0.5 to
        // 21.5 keeps the whole stroke within the 22 px widget instead of cutting its edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (!m_selected) {
            painter.setPen(QPen(QColor::fromRgba(kCircleBorder), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawEllipse(box);
        // A 14 px tick in the middle.
        QPen tick(Qt::white, 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        // The points are absolute positions in the 22 px square set in the constructor, so another
        // size needs other points. drawPolyline does not fill, so the brush still set from the
        // disc has no effect.
        painter.drawPolyline(QPolygonF({QPointF(5.5, 11.5), QPointF(9.5, 15), QPointF(16.5, 7.5)}));
    }

private:
    bool m_selected;
    QColor m_fill;
};

}  // namespace

// The band owns the line edit; `field` only receives a pointer to it and may be null. Without
// `boxColour` the box takes the weak background in dark mode and a fixed light grey otherwise.
QWidget* searchBand(QWidget* parent, QLineEdit** field, const QString& fieldObjectName,
                    std::optional<QColor> boxColour) {
    auto* band = new QWidget(parent);
    band->setObjectName(QStringLiteral("groupSearchBand"));
    auto* outer = new QHBoxLayout(band);
    outer->setContentsMargins(16, 8, 16, 8);
    auto* box = new QWidget(band);
    box->setObjectName(QStringLiteral("groupSearchBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box, so its background and rounded corners do not spread to the icon
    // and the edit inside it.
    box->setStyleSheet(
        QStringLiteral("#groupSearchBox { background: %1; border-radius: 8px; }")
            .arg(AppStyle::css(boxColour.value_or(AppStyle::isDark() ? AppStyle::weakBackground()
                                                                     : QColor(0xF2, 0xF3, 0xF5)))));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(box);
    icon->setPixmap(kuiTintedSvg(QStringLiteral(":/images/search/search.svg"), QSize(20, 20),
                                 AppStyle::weakText()));
    row->addWidget(icon);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(fieldObjectName);
    edit->setPlaceholderText(kSearchHint);
    edit->setFrame(false);
    AppStyle::setFont(edit, 14);
    edit->setMinimumHeight(36);
    // The edit paints nothing of its own, which lets the rounded box show through.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(edit, 1);
    outer->addWidget(box);
    if (field) *field = edit;
    return band;
}

// Returns null for roles other than owner and administrator, so callers must test the result as
// nameAndID does. The tag has no parent yet.
QWidget* roleTag(int role) {
    QString text;
    if (role == kRoleOwner) text = QStringLiteral("群主");
    if (role == kRoleAdmin) text = QStringLiteral("管理员");
    if (text.isEmpty()) return nullptr;
    auto* tag = new QLabel(text);
    tag->setObjectName(QStringLiteral("groupRoleTag"));
    AppStyle::setFont(tag, 10);
    QColor border = QColor::fromRgba(kTagBlue);
    border.setAlphaF(0.5);
    tag->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2;"
                                      " border-radius: 2px; padding: 0 3px; }")
                           .arg(AppStyle::css(QColor::fromRgba(kTagBlue)), AppStyle::css(border)));
    // Keeps the tag at the size of its text when the row has space to spare.
    tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return tag;
}

QWidget* selectionCircle(bool selected, const QColor& fill, const QString& objectName) {
    auto* circle = new SelectionCircleGroupPages(selected, fill);
    circle->setObjectName(objectName);
    // The state is also stored as a property, because the class that holds it is private to this
    // namespace.
    circle->setProperty("selected", selected);
    return circle;
}

// The optional parts choose the layout: `selected` adds a circle, `role` switches from a plain
// name to nameAndID, a non-empty `actionText` adds a button, and a negative `dividerIndent` leaves
// the divider out. The row comes back without a parent.
QWidget* memberRow(const MemberRowParts& parts, std::function<void()> onTap) {
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, parts.padding, 16, parts.padding);
    row->setSpacing(12);
    // Tests whether there is a value, not what it is: `selected` holding false still draws an
    // empty circle.
    if (parts.selected) {
        row->addWidget(
            selectionCircle(*parts.selected, parts.fill, QStringLiteral("selectCircle")));
    }
    AvatarOptions avatarOptions;
    // Without a radius the default of AvatarOptions stays in force.
    if (parts.avatarRadius) avatarOptions.borderRadius = BorderRadius::all(*parts.avatarRadius);
    avatarOptions.type = parts.avatarType;
    auto* avatar = new Avatar(parts.faceUrl, avatarOptions, content);
    avatar->setFixedSize(40, 40);
    row->addWidget(avatar);
    if (parts.role) {
        row->addLayout(nameAndID(parts.name, *parts.role, parts.userID), 1);
    } else {
        auto* name = new QLabel(content);
        name->setObjectName(QStringLiteral("selectRowName"));
        AppStyle::setFont(name, 16);
        name->setText(parts.name);
        // With the Ignored policy the label's text no longer sets its width, so a long name is cut
        // off instead of widening the row. The lists have no horizontal scroll bar to reach the
        // rest.
        name->setMinimumWidth(1);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1);
    }
    if (!parts.actionText.isEmpty()) {
        auto* action = new QPushButton(parts.actionText, content);
        action->setObjectName(parts.actionName);
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                                  .arg(AppStyle::css(AppStyle::theme().cautionColor.value_or(
                                      QColor::fromRgba(kCaution)))));
        // The button is the connection's context, so the handler goes away with the row.
        // `onAction` must be set whenever `actionText` is.
        QObject::connect(action, &QPushButton::clicked, action, parts.onAction);
        row->addWidget(action);
    }
    outer->addLayout(row);
    if (parts.dividerIndent >= 0) outer->addWidget(divider(parts.dividerIndent));
    QWidget* shown = content;
    if (onTap) {
        shown = new TapArea(content, std::move(onTap));
        shown->setCursor(Qt::PointingHandCursor);
    }
    // Name and properties go on the outermost widget, which is the TapArea when there is an
    // `onTap` and the bare content otherwise. That is why they are set only after the wrapping.
    shown->setObjectName(parts.objectName);
    shown->setProperty("userID", parts.userID);
    if (parts.selected) shown->setProperty("selected", *parts.selected);
    return shown;
}

// An empty `removeName` means a row without a button, and `onRemove` is then dropped. The name
// comes from cardName, so it leaves out the friend remark and can be empty.
MemberRowParts adminListRow(const GroupMemberInfo& member, const QString& objectName,
                            const QString& removeName, std::function<void()> onRemove) {
    MemberRowParts parts;
    parts.objectName = objectName;
    parts.userID = member.userID;
    parts.faceUrl = member.faceUrl.value_or(QString());
    parts.avatarType = 2;
    parts.avatarRadius = std::nullopt;
    parts.name = GroupMemberLoading::cardName(member);
    parts.padding = 8;
    if (!removeName.isEmpty()) {
        parts.actionText = QStringLiteral("移除");
        parts.actionName = removeName;
        parts.onAction = std::move(onRemove);
    }
    return parts;
}

QWidget* listArea(QWidget* parent, QWidget** column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("groupListCanvas"));
    auto* layout = new QVBoxLayout(canvas);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch pushes the rows to the top and has to stay the last item: replaceRows counts on
    // finding it there.
    layout->addStretch(1);
    scroll->setWidget(canvas);
    if (column) *column = canvas;
    return scroll;
}

// `column` must come from listArea, as the code relies on its vertical layout and the stretch at
// the end.
void replaceRows(QWidget* column, const QList<QWidget*>& rows) {
    auto* layout = qobject_cast<QVBoxLayout*>(column->layout());
    // Stops with one item left, the stretch. With three rows the count is 4, and three items are
    // taken out.
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* old = item->widget()) {
            // takeAt() frees the widget from the layout but not from its parent, so it is hidden
            // at once. Deletion waits for the event loop because the call may come from a handler
            // of the very row being replaced.
            old->hide();
            old->deleteLater();
        }
        // The layout gave up ownership of the item with takeAt(), and deleting it does not delete
        // the widget.
        delete item;
    }
    for (int i = 0; i < rows.size(); ++i) {
        // Index i lies before the stretch, which moves down as the rows go in.
        layout->insertWidget(i, rows.at(i));
        // Shown now rather than when the layout next runs, so the rows count as shown at once.
        rows.at(i)->show();
    }
}

// Hands out the canvas's layout rather than the canvas; renewContent takes it as `body`.
QWidget* scrollBody(QWidget* parent, QVBoxLayout** body) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* canvas = new QWidget;
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(canvas);
    if (body) *body = column;
    return scroll;
}

// `*content` must be null on the first call and is then updated to the current widget. The old one
// is hidden at once, so it takes no space beside its successor until it is deleted. A column
// returned earlier goes with its widget and must not be used again.
QVBoxLayout* renewContent(QVBoxLayout* body, QWidget** content) {
    if (*content) {
        (*content)->hide();
        (*content)->deleteLater();
    }
    *content = new QWidget;
    body->addWidget(*content);
    auto* column = new QVBoxLayout(*content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The order of the addWidget calls is a contract with showListState: 0 is loading, 1 the empty
// text, 2 the rows. A QStackedWidget starts on its first page, so a new stack shows the spinner.
QStackedWidget* listStates(QWidget* parent, const QString& emptyText, const QString& emptyName,
                           QWidget** rows) {
    auto* states = new QStackedWidget(parent);
    auto* loading = new QWidget(states);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new ProgressSpinner(36, loading), 0, Qt::AlignCenter);
    states->addWidget(loading);
    auto* empty = new QLabel(emptyText, states);
    empty->setObjectName(emptyName);
    empty->setAlignment(Qt::AlignCenter);
    AppStyle::setFont(empty, 14);
    states->addWidget(empty);
    states->addWidget(listArea(states, rows));
    return states;
}

// `states` and `rows` must come from the same listStates call. `buildRows` is not called while
// loading, so it may rely on loaded data.
void showListState(QStackedWidget* states, QWidget* rows, bool loading,
                   const std::function<QList<QWidget*>()>& buildRows) {
    if (loading) {
        states->setCurrentIndex(0);
        return;
    }
    const QList<QWidget*> built = buildRows();
    // Rows from an earlier call stay in the column, out of sight, until a non-empty build replaces
    // them.
    if (built.isEmpty()) {
        states->setCurrentIndex(1);
        return;
    }
    replaceRows(rows, built);
    states->setCurrentIndex(2);
}

QLabel* sectionLabel(const QString& text, const QString& objectName) {
    QLabel* label = greyLabel(text, 12);
    label->setObjectName(objectName);
    label->setContentsMargins(16, 6, 16, 6);
    // The background goes through the palette because a second setStyleSheet would replace the
    // text colour greyLabel has set. The Window colour is painted only with auto fill on.
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, AppStyle::weakBackground());
    label->setPalette(pal);
    return label;
}

QWidget* gap(int height) {
    auto* band = new QWidget;
    band->setFixedHeight(height);
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, AppStyle::weakBackground());
    band->setPalette(pal);
    return band;
}

// The labels get a parent only once this layout is added to one that belongs to a widget, as
// memberRow does.
QLayout* nameAndID(const QString& name, int role, const QString& userID) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    auto* nameLabel = new QLabel(name);
    nameLabel->setObjectName(QStringLiteral("memberRowName"));
    AppStyle::setFont(nameLabel, 16);
    nameLine->addWidget(nameLabel);
    if (QWidget* tag = roleTag(role)) nameLine->addWidget(tag);
    // Takes up the spare width, so the tag stays right beside the name.
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    texts->addWidget(greyLabel(QStringLiteral("ID: ") + userID, 12));
    return texts;
}

// The indent is the line's left margin. In a memberRow without a circle the name starts at 16 + 40
// + 12 = 68 (margin, avatar, spacing), so an indent of 68 lines the divider up with it; a circle
// adds 22 + 12, giving 102.
QWidget* divider(int indent) {
    auto* holder = new QWidget;
    holder->setFixedHeight(1);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(indent, 0, 0, 0);
    auto* line = new QWidget(holder);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, AppStyle::weakDivider());
    line->setPalette(pal);
    row->addWidget(line);
    return holder;
}

QLabel* greyLabel(const QString& text, int pixelSize) {
    auto* label = new QLabel(text);
    AppStyle::setFont(label, pixelSize);
    // The colour is written into the sheet when the label is made, so a change of theme needs a
    // new label.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
    return label;
}

// Path and body are taken by value, since the coroutine may outlive the caller's copies. The
// encryption and token options are set here for both request helpers below.
QCoro::Task<ServerReply> postGroupApi(QString path, nlohmann::ordered_json body) {
    AppRequestOptions options;
    options.data = std::move(body);
    options.isEncrypt = true;
    options.isWithToken = true;
    // A configuration that cannot be read fails the call like a lost connection would, so a
    // page never ends in an exception.
    QString base;
    try {
        base = IMDemoConfig::appApiBase() + QStringLiteral("/api/v1");
    } catch (const std::exception& error) {
        co_return ServerReply::clientFailure(QStringLiteral("请求错误：") +
                                             QString::fromUtf8(error.what()));
    }
    ServerReply reply;
    try {
        reply = co_await appRequest(base, QStringLiteral("post"), path, std::move(options));
    } catch (const std::exception& error) {
        reply = ServerReply::clientFailure(QStringLiteral("请求错误：") +
                                           QString::fromUtf8(error.what()));
    }
    co_return reply;
}

// The reply goes back unjudged, so the caller has to check its code. toStdString() gives UTF-8,
// the encoding the JSON library expects.
QCoro::Task<ServerReply> requestGroupSetting(QString groupID, QString settingType) {
    nlohmann::ordered_json body{{"group_id", groupID.toStdString()},
                                {"setting_type", settingType.toStdString()}};
    const QString path = QStringLiteral("/chat/get-group-setting");
    co_return co_await postGroupApi(path, std::move(body));
}

QCoro::Task<InviteOutcome> inviteMembers(QString groupID, QList<QString> userIDs) {
    // Starting from an explicit array makes an empty list go out as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& id : userIDs) list.push_back(id.toStdString());
    nlohmann::ordered_json body{{"group_id", groupID.toStdString()}, {"member_list", list}};
    const QString path = QStringLiteral("/chat/invite-member");
    const ServerReply reply = co_await postGroupApi(path, std::move(body));
    InviteOutcome outcome;
    const std::optional<qint64> code = reply.code();
    // A reply without a code counts as a failure; both 200 and 0 count as success.
    outcome.ok = code && (*code == 200 || *code == 0);
    if (!outcome.ok) {
        outcome.message = reply.message();
        // Makes sure a failed outcome carries a text to show.
        if (outcome.message.isEmpty()) outcome.message = QStringLiteral("邀请失败");
    }
    co_return outcome;
}

// Searches depth first, in the order of the object's entries; arrays are not entered. An object's
// own "value" wins at once, even when it is null, but a null found deeper down is passed over. In
// {"data":{"a":{"value":null},"b":{"value":1}}} the null under "a" is skipped and 1 is returned.
std::optional<nlohmann::ordered_json> findValue(const nlohmann::ordered_json& node) {
    if (!node.is_object()) return std::nullopt;
    const auto own = node.find("value");
    if (own != node.end()) return *own;
    for (const auto& entry : node.items()) {
        std::optional<nlohmann::ordered_json> found = findValue(entry.value());
        if (found && !found->is_null()) return found;
    }
    return std::nullopt;
}

// On are true, 1, 1.0, "1" and "true" in upper or lower case. Off are no value, null, other
// numbers such as 2, and text with spaces around it such as " 1".
bool isOnForMemberCard(const std::optional<nlohmann::ordered_json>& value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_integer() || value->is_number_unsigned()) return value->get<qint64>() == 1;
    if (value->is_number_float()) return value->get<double>() == 1.0;
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>());
        return text == QLatin1String("1") || text.toLower() == QLatin1String("true");
    }
    return false;
}

// If the page does not lie in a pushed page, nothing is closed and the result is dropped.
void closeWithResult(QWidget* page, const QVariant& result) {
    if (QWidget* pushed = NeighbourPageRouting::pushedPageOf(page)) {
        Navigator::of(pushed)->remove(pushed, result);
    }
}

// Measured on the top-level window, not on `context` itself: 1000 x 800 gives 400 x 480. Fractions
// are cut off.
QSize popupSize(const QWidget* context) {
    const QWidget* window = context->window();
    return {int(window->width() * 0.4), int(window->height() * 0.6)};
}

// On desktop the page opens as a popup, elsewhere as a pushed page. `title` is used only by the
// popup and `routeName` only by the push.
QCoro::Task<QVariant> openForResult(QWidget* from, QString title,
                                    KUIKitWidePopup::ContentBuilder build, QString routeName) {
    if (KUIKitScreenUtils::getFormFactor(from) == DeviceType::Desktop) {
        const QSize size = popupSize(from);
        KUIKitPopupOptions popup;
        popup.width = size.width();
        popup.height = size.height();
        popup.title = title;
        const std::optional<QVariant> value =
            co_await KUIKitWidePopup::showPopupWindow(build, from, popup);
        // A popup closed without a value yields an invalid QVariant, which changedGroup reads as
        // no change.
        co_return value.value_or(QVariant());
    }
    // The lambda keeps its own copy of `build` and passes it an empty argument, as there is no
    // popup here.
    const Navigator::PageBuilder page = [build]() -> QWidget* { return build({}); };
    // GCC 12: named locals before co_await (see README, Contributing)
    co_return co_await NeighbourPageRouting::pushPageAndWait(from, page, routeName);
}

// The type is tested first because toBool() also converts other types: a result of integer 1 would
// come out as true, yet it does not count as a change here.
bool changedGroup(const QVariant& result) {
    return result.typeId() == QMetaType::Bool && result.toBool();
}

}  // namespace GroupPageParts
