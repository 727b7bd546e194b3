/*
 * Lets the user pick which kinds of results to search, with one toggle each for contacts, groups
 * and history. The selection lives in m_typeList alone; the toggles only draw the state they are
 * handed. A tap goes from the toggle through its callback to onToggle, which changes the list,
 * rebuilds the toggles and then reports the new list to the caller. setTypeList takes the same
 * path without the report.
 */
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_indicator.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kBadge = 14;
constexpr int kLabelPx = 12;

QString iconOf(SearchType type) {
    switch (type) {
        case SearchType::contact:
            return QStringLiteral(":/images/search/person.svg");
        case SearchType::group:
            return QStringLiteral(":/images/search/people.svg");
        case SearchType::history:
            return QStringLiteral(":/images/search/message.svg");
    }
    return {};
}

// Gives the stable suffix of a toggle's object name, for example searchToggle_contact, which does
// not depend on the label shown.
QString nameOf(SearchType type) {
    switch (type) {
        case SearchType::contact:
            return QStringLiteral("contact");
        case SearchType::group:
            return QStringLiteral("group");
        case SearchType::history:
            return QStringLiteral("history");
    }
    return {};
}

}  // namespace

// One category: the icon with its check badge and the label under it.
class KIMUIKitSearchIndicator::Toggle : public QWidget {
public:
    Toggle(SearchType type, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_type(type), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("searchToggle_") + nameOf(type));
        setCursor(Qt::PointingHandCursor);
        // The icon, badge and label are placed by paintEvent inside this fixed box, so a larger
        // icon or label needs a larger size here.
        setFixedSize(64, 56);
    }

    SearchType type() const { return m_type; }
    bool isChecked() const { return m_checked; }
    // Only stores what to draw and asks for a repaint. The checked flag is a copy, so setting it
    // here does not change the selection.
    void setState(bool checked, const KUITheme& theme) {
        m_checked = checked;
        m_theme = theme;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor weak = m_theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText));
        // Centred horizontally, with 2 px left free at the top.
        const QRect icon((width() - kIconSize) / 2, 2, kIconSize, kIconSize);
        painter.drawPixmap(icon,
                           kuiTintedSvg(iconOf(m_type), icon.size(), weak, devicePixelRatioF()));
        if (m_checked) {
            // The badge sits over the icon's lower right corner and reaches past it: with a size
            // of 14 it runs from right - 10 to right + 4, and the same way down.
            const QRectF badge(icon.right() - kBadge + 4, icon.bottom() - kBadge + 4, kBadge,
                               kBadge);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary)));
            painter.drawEllipse(badge);
            // Insetting the 14 px badge by 3 px on each side leaves an 8 px square for the check
            // mark.
            const QRectF mark = badge.adjusted(3, 3, -3, -3);
            painter.drawPixmap(mark.toRect(),
                               kuiTintedSvg(QStringLiteral(":/images/search/check.svg"),
                                            mark.size().toSize(), Qt::white, devicePixelRatioF()));
        }
        QFont font = painter.font();
        font.setPixelSize(KUITextScale::pixels(kLabelPx));
        painter.setFont(font);
        painter.setPen(weak);
        // The label gets the full width and whatever height remains from 4 px below the icon to
        // the bottom edge.
        painter.drawText(QRect(0, icon.bottom() + 4, width(), height() - icon.bottom() - 4),
                         Qt::AlignHCenter | Qt::AlignTop, searchTypeLabel(m_type));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The position is checked on release, so dragging off the toggle before letting go cancels
        // the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_onTap();
        }
    }

private:
    SearchType m_type;
    std::function<void()> m_onTap;
    bool m_checked = false;
    KUITheme m_theme;
};

KIMUIKitSearchIndicator::KIMUIKitSearchIndicator(
    const SearchTypeList& typeList, std::function<void(const SearchTypeList&)> onChange,
    QWidget* parent)
    : KIMUIKitStatelessWidget(parent),
      m_typeList(typeList),
      m_onChange(std::move(onChange)),
      m_header(new QLabel(kHeaderText, this)),
      m_divider(new QWidget(this)) {
    setObjectName(QStringLiteral("kimUIKitSearchIndicator"));
    m_header->setObjectName(QStringLiteral("searchIndicatorHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    m_header->setContentsMargins(16, 0, 16, 8);
    column->addWidget(m_header);
    m_divider->setFixedHeight(1);
    column->addWidget(m_divider);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 16, 0, 0);
    row->addStretch(1);
    // One stretch before the first toggle and one after each makes four equal gaps, which spreads
    // the three toggles evenly across the width.
    for (SearchType type : {SearchType::contact, SearchType::group, SearchType::history}) {
        row->addWidget(renderItemBox(type));
        row->addStretch(1);
    }
    column->addLayout(row);
    // Has to come after the toggles are created, because kuiBuild hands the checked state and
    // theme to those already in m_toggles.
    kimBuild();
}

QWidget* KIMUIKitSearchIndicator::renderItemBox(SearchType type) {
    // The toggle is a child of this widget and so does not outlive it, which keeps the captured
    // pointer valid.
    auto* toggle = new Toggle(
        type, [this, type]() { onToggle(type); }, this);
    m_toggles.append(toggle);
    return toggle;
}

// Returns null when no toggle has this type.
QWidget* KIMUIKitSearchIndicator::toggle(SearchType type) const {
    for (Toggle* t : m_toggles) {
        if (t->type() == type) return t;
    }
    return nullptr;
}

// Replaces the selection without calling m_onChange, so a caller can pass its own state in without
// being notified of it.
void KIMUIKitSearchIndicator::setTypeList(const SearchTypeList& typeList) {
    m_typeList = typeList;
    kimBuild();
}

// A newly checked type goes to the end, so the list follows the order of taps and not the order on
// screen. From [contact, group], tapping contact gives [group], and tapping it again gives [group,
// contact]. removeAll also clears duplicates that a caller may have passed in.
void KIMUIKitSearchIndicator::onToggle(SearchType type) {
    if (m_typeList.contains(type)) {
        m_typeList.removeAll(type);
    } else {
        m_typeList.append(type);
    }
    kimBuild();
    // Called after the rebuild, so the toggles already have their new state when the caller
    // reacts. The callback is optional.
    if (m_onChange) m_onChange(m_typeList);
}

void KIMUIKitSearchIndicator::kuiBuild(const KUIKitBuildValue& value) {
    const KUITheme& theme = value.theme;
    const QColor weak = theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText));
    QFont font = m_header->font();
    KUITextScale::setFont(m_header, font, 12);
    QPalette palette = m_header->palette();
    palette.setColor(QPalette::WindowText, weak);
    m_header->setPalette(palette);
    m_divider->setAutoFillBackground(true);
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window,
                     theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider)));
    m_divider->setPalette(divider);
    // Each build derives the checked flags from the list again, so the toggles cannot drift from
    // the selection.
    for (Toggle* t : m_toggles) t->setState(m_typeList.contains(t->type()), theme);
}
