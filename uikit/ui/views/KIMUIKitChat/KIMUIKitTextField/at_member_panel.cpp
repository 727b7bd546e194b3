/*
 * Shows the pop-up list of members to mention and reports the one picked. Each change of the chat
 * view model runs refresh, which updates the list model first and then the row colours and the
 * panel's size, since the colours are counted by the list model's rows. Mouse events of the list's
 * viewport set the hovered and pressed row, while a click goes to the view model and then to the
 * pick callback. The delegate paints each row from these shared colours, and the running fades ask
 * the viewport to repaint.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_panel.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_list_model.h"
#include "ui/widgets/ink_response.h"
#include "ui/widgets/kui_scroll_bar.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// One row: a 24 px avatar and the name; owners and administrators in the primary colour.
class AtMemberDelegate : public QStyledItemDelegate {
public:
    using PaintInk = std::function<void(QPainter*, const QRect&, int)>;

    // The avatar painter and the colours are borrowed and must live as long as the delegate; the
    // panel is the parent of all three. The theme comes as a function, so each paint reads the
    // current one.
    AtMemberDelegate(ListAvatarPainter* avatars, AtMemberRowColours* colours,
                     std::function<KUITheme()> theme, PaintInk paintInk, QObject* parent)
        : QStyledItemDelegate(parent),
          m_avatars(avatars),
          m_colours(colours),
          m_theme(std::move(theme)),
          m_paintInk(std::move(paintInk)) {}

    // Paints from the bottom up: row fill, hover veil, press ink, avatar, name. The veil is
    // translucent, so it has to come after the fill.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const KUITheme theme = m_theme();
        painter->save();
        const int row = index.row();
        // A row the colour table does not cover takes plain colours without a fade, worked out
        // from the active role.
        if (row < m_colours->rowCount()) {
            painter->fillRect(option.rect, m_colours->fill(row));
            painter->fillRect(option.rect, m_colours->hover(row));
        } else {
            const bool active = index.data(AtMemberListModel::ActiveRole).toBool();
            painter->fillRect(option.rect, active ? AtMemberPanel::activeRowColour(theme)
                                                  : AtMemberPanel::panelColour(theme));
        }
        m_paintInk(painter, option.rect, row);
        // The avatar covers 8 to 32 px from the left edge, centred in height; the text starts at
        // 40, which leaves a gap of 8.
        const QRectF avatar(option.rect.left() + 8, option.rect.center().y() - 12, 24, 24);
        m_avatars->paint(*painter, avatar, index.data(AtMemberListModel::FaceUrlRole).toString(), 1,
                         std::nullopt, theme);
        const int role = index.data(AtMemberListModel::RoleRole).toInt();
        QFont font = option.font;
        font.setWeight(role == 300 || role == 400 ? QFont::Medium : QFont::Normal);
        font.setPixelSize(KUITextScale::pixels(14));
        painter->setFont(font);
        painter->setPen(role == 300 || role == 400
                            ? theme.primaryColor.value_or(QColor(0x14, 0x7A, 0xFF))
                            : theme.darkTextColor.value_or(QColor(0x44, 0x44, 0x44)));
        const QRect text = option.rect.adjusted(40, 0, -8, 0);
        // Measured with the font set above, so a medium weight name is cut at its real width.
        const QString name = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
        painter->restore();
    }

    // The same for each row, which the view's uniform item sizes rely on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {AtMemberPanel::kMaxSide, AtMemberPanel::kRowHeight};
    }

private:
    ListAvatarPainter* m_avatars;
    AtMemberRowColours* m_colours;
    std::function<KUITheme()> m_theme;
    PaintInk m_paintInk;
};

}  // namespace

// ---- row colours -------------------------------------------------------------------------------

void AtMemberRowColours::reset(int rows, const std::function<QColor(int)>& fill,
                               const std::function<QColor(int)>& hover) {
    // The table holds plain pointers, so replacing its rows would not free the animations.
    for (Row& row : m_rows) {
        delete row.fillFade;
        delete row.hoverFade;
    }
    // A negative count gives an empty table, and the loop below does not run.
    m_rows.assign(static_cast<size_t>(std::max(rows, 0)), Row{});
    for (int i = 0; i < rows; ++i) {
        m_rows[size_t(i)].fill = fill(i);
        m_rows[size_t(i)].hover = hover(i);
    }
    Q_EMIT changed();
}

// Starts a fade from what the row shows now. A row outside the table is ignored.
void AtMemberRowColours::setTarget(int row, const QColor& fill, const QColor& hover) {
    if (row < 0 || row >= rowCount()) return;
    Row& r = m_rows[size_t(row)];
    fadeTo(r.fillFade, r.fill, fill);
    fadeTo(r.hoverFade, r.hover, hover);
}

// While a fade runs its current value is the colour on screen; before and after, it is the target.
QColor AtMemberRowColours::shown(const QColor& target, const QVariantAnimation* fade) {
    if (fade == nullptr || fade->state() != QAbstractAnimation::Running) return target;
    return fade->currentValue().value<QColor>();
}

void AtMemberRowColours::fadeTo(QVariantAnimation*& fade, QColor& target, const QColor& to) {
    // Also leaves a fade alone that is already on its way to this colour, so repeated refreshes do
    // not start it over.
    if (target == to) return;
    // Read before the target is overwritten and the animation stopped, as either would change the
    // answer. When a highlight is taken back halfway, the new fade starts from the mixed colour
    // and nothing jumps.
    const QColor from = shown(target, fade);
    target = to;
    // Made at the first change of this colour and reused afterwards, so rows that never change
    // have no animation. The finished signal asks for one more repaint, which draws the target
    // itself.
    if (fade == nullptr) {
        fade = new QVariantAnimation(this);
        fade->setDuration(kFadeMs);
        connect(fade, &QVariantAnimation::valueChanged, this, &AtMemberRowColours::changed);
        connect(fade, &QVariantAnimation::finished, this, &AtMemberRowColours::changed);
    }
    fade->stop();
    fade->setStartValue(from);
    fade->setEndValue(to);
    fade->start();
}

// Gives an invalid colour for a row outside the table.
QColor AtMemberRowColours::fill(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const Row& r = m_rows[size_t(row)];
    return shown(r.fill, r.fillFade);
}

QColor AtMemberRowColours::hover(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const Row& r = m_rows[size_t(row)];
    return shown(r.hover, r.hoverFade);
}

// Null when the row is outside the table or its fill has not changed since the last reset.
QVariantAnimation* AtMemberRowColours::fillFade(int row) const {
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].fillFade : nullptr;
}

QVariantAnimation* AtMemberRowColours::hoverFade(int row) const {
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].hoverFade : nullptr;
}

// ---- panel -------------------------------------------------------------------------------------

QColor AtMemberPanel::panelColour(const KUITheme& theme) {
    return theme.wideBackgroundColor.value_or(Qt::white);
}

QColor AtMemberPanel::activeRowColour(const KUITheme& theme) {
    return theme.weakBackgroundColor.value_or(QColor(0xED, 0xED, 0xED));
}

// The panel's lightness decides the veil: white has 255, so it is darkened with black at alpha 10;
// a panel below 128 is lightened with white at the same alpha.
QColor AtMemberPanel::hoverColour(const KUITheme& theme) {
    const bool dark = panelColour(theme).lightness() < 128;
    return dark ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 10);
}

AtMemberPanel::AtMemberPanel(KUIChatSeparateViewModel* model,
                             std::function<void(const GroupMemberInfo&)> onPick, QWidget* parent)
    : KIMUIKitState(parent), m_model(model), m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("atMemberPanel"));
    m_listModel = new AtMemberListModel(this);
    m_avatars = new ListAvatarPainter(this);
    m_colours = new AtMemberRowColours(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("atMemberList"));
    m_view->setModel(m_listModel);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBar(new KUIScrollBar(Qt::Vertical, m_view));
    // Made before the delegate, whose ink callback uses it.
    m_pressInk = new InkResponse([this] { m_view->viewport()->update(); }, this);
    m_view->setItemDelegate(new AtMemberDelegate(
        m_avatars, m_colours, [this] { return currentTheme(); },
        [this](QPainter* painter, const QRect& rect, int row) {
            // One ink serves the whole list, so it is drawn only in the row that was pressed last.
            if (row == m_pressedRow) m_pressInk->paint(painter, rect);
        },
        this));
    // Without tracking, moves arrive only while a button is down and the hover colour would not
    // follow the pointer.
    m_view->setMouseTracking(true);
    // Mouse events of an item view arrive at its viewport, so the filter has to sit there and not
    // on the view.
    m_view->viewport()->installEventFilter(this);
    connect(m_avatars, &ListAvatarPainter::pictureArrived, m_view->viewport(),
            qOverload<>(&QWidget::update));
    connect(m_colours, &AtMemberRowColours::changed, m_view->viewport(),
            qOverload<>(&QWidget::update));
    auto* layout = new QVBoxLayout(this);
    // The 4 px above and below make up the 8 that refresh adds to the height of the rows; the 1 px
    // at the sides leaves room for the outline.
    layout->setContentsMargins(1, 4, 1, 4);
    layout->addWidget(m_view);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!m_model || !index.isValid()) return;
        // A copy, because setting the active index below may make the model change its list before
        // the picked member is read.
        const QList<GroupMemberInfo> list = m_model->showAtMemberList();
        // The model's list may be shorter by now than the one on screen.
        if (index.row() >= list.size()) return;
        m_model->setActiveAtIndex(index.row());
        if (m_onPick) m_onPick(list.at(index.row()));
    });
    if (m_model) {
        connect(m_model, &KUIChatSeparateViewModel::changed, this, &AtMemberPanel::refresh);
    }
    // Fills and sizes the panel at once, and must come last because it uses the list, the ink and
    // the colours made above.
    refresh();
}

void AtMemberPanel::refresh() {
    if (!m_model) return;
    const QList<GroupMemberInfo>& list = m_model->showAtMemberList();
    // Other members are other rows: their colours show at once; a highlight that moves fades.
    const bool newList = list != m_listModel->members();
    if (newList) {
        m_listModel->setMembers(list);
        m_hovered = -1;
        // The pressed row is another member now: its ink does not move over to it.
        m_pressedRow = -1;
        m_pressInk->setPressed(false);
    }
    m_listModel->setActiveIndex(m_model->activeAtIndex());
    // Colours fade only when the same rows are on screen. A hidden panel gets its final colours at
    // once, so it does not open in the middle of a fade.
    updateRowColours(!newList && isVisible());
    const int rows = static_cast<int>(list.size());
    // The height follows the rows up to the limit: one row needs kRowHeight + 8, and a longer list
    // scrolls.
    setFixedSize(kMaxSide, std::min(kMaxSide, rows * kRowHeight + 8));
    // Only hiding happens here; showing the panel is left to its user.
    if (list.isEmpty()) hide();
}

void AtMemberPanel::scrollToIndex(int index) {
    if (index < 0 || index >= m_listModel->rowCount()) return;
    m_view->scrollTo(m_listModel->index(index), QAbstractItemView::PositionAtCenter);
}

void AtMemberPanel::setHoveredRow(int row) {
    if (row == m_hovered) return;
    m_hovered = row;
    updateRowColours(true);
}

// Works out the fill and the veil of each row from the active and the hovered index, then either
// sets them at once or lets them fade.
void AtMemberPanel::updateRowColours(bool fade) {
    const KUITheme theme = currentTheme();
    const int active = m_model ? m_model->activeAtIndex() : -1;
    const QColor veil = hoverColour(theme);
    // The veil's own colour at alpha 0, so a fade changes only the alpha (0 to 10) and passes
    // through no other tint.
    const QColor clear(veil.red(), veil.green(), veil.blue(), 0);
    const auto fill = [&](int row) {
        return row == active ? activeRowColour(theme) : panelColour(theme);
    };
    const auto hover = [&](int row) { return row == m_hovered ? veil : clear; };
    const int rows = m_listModel->rowCount();
    // A different row count forces a reset even when a fade was asked for, because setTarget
    // reaches only rows already in the table.
    if (!fade || rows != m_colours->rowCount()) {
        m_colours->reset(rows, fill, hover);
        return;
    }
    for (int row = 0; row < rows; ++row) m_colours->setTarget(row, fill(row), hover(row));
}

void AtMemberPanel::pressRow(int row, QPoint pos) {
    // A press below the last row has no index and arrives here as -1.
    if (row < 0) return;
    // A new press starts a new splash, also on the row whose ink is still fading.
    m_pressInk->setPressed(false);
    m_pressedRow = row;
    const QRect rect = m_view->visualRect(m_listModel->index(row, 0));
    // The ink takes its start point relative to the row: a press at y 90 in a row that begins at y
    // 80 starts at 10.
    m_pressInk->setPressed(true, pos - rect.topLeft());
}

void AtMemberPanel::releaseRow() {
    // The pressed row is kept, so the ink can still be drawn there while it fades out.
    m_pressInk->setPressed(false);
}

// Only watches the viewport's mouse events and leaves the result to the base class, so the list's
// own handling of clicks and scrolling stays in place.
bool AtMemberPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                const QPoint pos = mouse->position().toPoint();
                pressRow(m_view->indexAt(pos).row(), pos);
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Ends the press wherever the button comes up, also when the pointer has left the row.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) releaseRow();
        } else if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Between or below the rows the index is invalid and its row is -1, which clears the
            // hover.
            setHoveredRow(m_view->indexAt(pos).row());
        } else if (event->type() == QEvent::Leave) {
            setHoveredRow(-1);
        }
    }
    return KIMUIKitState::eventFilter(watched, event);
}

void AtMemberPanel::kuiBuild(const KUIKitBuildValue& value) {
    // The list's own ground (under a short list, beside the scroll bar) is the panel's.
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, panelColour(value.theme));
    palette.setColor(QPalette::Window, panelColour(value.theme));
    m_view->setPalette(palette);
    // The scroll bar stands on the panel: its track takes the panel's colour.
    if (auto* bar = qobject_cast<KUIScrollBar*>(m_view->verticalScrollBar()))
        bar->setTheme(value.theme, panelColour(value.theme));
    // A new theme gives the rows other colours, and they change at once together with the rest of
    // the panel.
    updateRowColours(false);
    update();
}

void AtMemberPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Moved in by half a pixel, so the 1 px outline falls on whole pixels and is not cut off at
    // the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Its edges around the rows take the theme's colour, as the rows do (no white rim in a dark
    // theme).
    painter.fillPath(path, panelColour(currentTheme()));
    painter.setPen(QColor(0xDD, 0xDD, 0xDD));
    painter.drawPath(path);
}
