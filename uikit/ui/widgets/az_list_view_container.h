#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "ui/widgets/az_list_entry.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AZIndexBar;
class AZListModel;
class KUIScrollBar;
class InkResponse;
class QLabel;
class QListView;
class QPainter;
class QStyleOptionViewItem;

// How the host of a sectioned list draws its rows. Rows are painted (only the visible ones);
// a host may give a widget instead for the few fixed rows it builds itself.
class AZListItemPainter {
public:
    virtual ~AZListItemPainter() = default;
    virtual int itemHeight(const ISuspensionBeanImpl& entry, int index) const = 0;
    // `rect` is the item's part of the row (below its section header); `option` carries the
    // hover and press state.
    virtual void paintItem(QPainter* painter, const QRect& rect, const ISuspensionBeanImpl& entry,
                           int index, const QStyleOptionViewItem& option) const = 0;
    // A widget for this row instead of painting, or nullptr.
    virtual QWidget* itemWidget(const ISuspensionBeanImpl& entry, int index,
                                QWidget* parent) const {
        Q_UNUSED(entry);
        Q_UNUSED(index);
        Q_UNUSED(parent);
        return nullptr;
    }
};

// A section header: its height (0: none) and how it is drawn.
struct AZSectionHeader {
    int height = 0;
    std::function<void(QPainter* painter, const QRect& rect)> paint;
};

// A sectioned list: each entry that opens a section carries a header, the header of the section
// at the top stays pinned while its entries scroll under it, and an index bar at the right edge
// (not on the desktop) jumps to the first entry of a tag. Rows carry the toolkit's ink; a touch
// drag scrolls with a bounce past either end.
class AZListViewContainer : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kSectionHeaderHeight = 40;
    static constexpr int kIndexBarWidth = 30;
    static constexpr int kIndexLetterHeight = 16;
    static constexpr int kHintSide = 72;

    using SectionHeaderBuilder =
        std::function<AZSectionHeader(const ISuspensionBeanImpl& entry, int index)>;

    // `painter` must outlive the container.
    AZListViewContainer(const AZListItemPainter* painter, bool showIndexBar,
                        SectionHeaderBuilder sectionHeaderBuilder = {}, QWidget* parent = nullptr);
    ~AZListViewContainer() override;

    // Takes the entries and marks the section openers: the first entry and every one whose tag
    // differs from the previous one's.
    void setEntries(QList<ISuspensionBeanImpl> entries);
    static void addShowSuspension(QList<ISuspensionBeanImpl>& entries);

    AZListModel* model() const { return m_model; }
    QListView* view() const { return m_view; }
    // The index bar's letters: distinct tags in entry order without the top tag; none for at most
    // one entry.
    QStringList indexLetters() const { return m_letters; }
    bool isIndexBarShown() const;

    // The default header of a tag: a 40 px bar with the tag, indented 16.
    AZSectionHeader getSusItem(const QString& tag) const;
    // A 40 px bar with `text` in 14 px, indented 16, in the theme's weak text colour on its weak
    // divider colour.
    static AZSectionHeader sectionBar(const QString& text, const KUITheme& theme);
    AZSectionHeader headerOf(int index) const;

    // Asks the painter again for the row widgets: each row's old widget goes, so the painter
    // must give new ones.
    void refreshItemWidgets();

    // Scrolls with the kit's slim bar standing over the rows' right edge (its handle only, on
    // `ground`) instead of the style's bar beside them: rows and section bands keep the list's
    // whole width.
    void useBarOverTheRows(const QColor& ground);
    // That bar, nullptr when the style's bar is used.
    KUIScrollBar* barOverTheRows() const { return m_barOverRows; }

    // Scrolls so that the first entry with `tag` is at the top.
    void scrollToTag(const QString& tag);
    // The height all rows take together.
    int contentHeight() const;
    // The item rectangle (below its header) of a row, in viewport coordinates.
    QRect itemRect(int index) const;
    // The tag of the section pinned at the top, "" when none is pinned.
    QString pinnedTag() const;

    // The ink of a row's item (hover and press shades, the splash), nullptr while it shows none.
    InkResponse* inkOf(int index) const;
    // Paints that ink over the row's item; hosts call it from paintItem.
    void paintInk(QPainter* painter, const QRect& rect, int index) const;

Q_SIGNALS:
    // A tap on an entry's item (not on its header); `pos` is relative to the item's rectangle.
    void itemClicked(int index, QPoint pos);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Delegate;
    class StickyHeader;

    void placeOverlays();
    void refreshStickyHeader();
    void installItemWidgets();
    void fitItemWidgets();
    void showHint(const QString& letter);
    InkResponse* ensureInk(int index);
    void hoverAt(const QPoint& pos);
    // The row whose item (not its header) is at `pos` in the viewport, or -1.
    int itemRowAt(const QPoint& pos) const;

    const AZListItemPainter* m_painter;
    bool m_showIndexBar;
    SectionHeaderBuilder m_sectionHeaderBuilder;
    KUITheme m_theme;
    AZListModel* m_model;
    QListView* m_view;
    Delegate* m_delegate;
    StickyHeader* m_sticky;
    AZIndexBar* m_indexBar;
    QLabel* m_hint;
    KUIScrollBar* m_barOverRows = nullptr;
    QStringList m_letters;
    int m_pressedRow = -1;
    int m_hoveredRow = -1;
    int m_pinnedRow = -1;
    QHash<int, InkResponse*> m_inks;
};
