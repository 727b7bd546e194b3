#pragma once

#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_item.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_tap_row.h"

#include <functional>

class ListAvatarPainter;
class QPainter;

// A search result row on the desktop: a 30 px avatar (no large picture on tap), the title
// (14 px) with an optional text at the far right (10 px, weak text colour), an optional second
// line (12 px, weak text colour, line height 1.5) and a thin divider; the whole row shows the
// press highlight over the theme's white surface.
class KIMUIKitSearchWideItem : public KIMUIKitSearchTapRow {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 30;
    static constexpr int kHorizontalPadding = 12;
    static constexpr int kVerticalPadding = 8;
    static constexpr int kGap = 10;

    KIMUIKitSearchWideItem(const KIMUIKitSearchItemData& data, std::function<void()> onClick,
                           QWidget* parent = nullptr);

    const KIMUIKitSearchItemData& data() const { return m_data; }

    static KIMUIKitSearchItemLayout layout(const KIMUIKitSearchItemData& data, int width,
                                           const QFont& base);
    static void paint(QPainter& painter, const QRect& rect, const KIMUIKitSearchItemData& data,
                      const KIMUIKitSearchItemLayout& layout, const KUITheme& theme,
                      ListAvatarPainter& avatars, bool pressed, bool hovered);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;

private:
    KIMUIKitSearchItemData m_data;
    KUITheme m_theme;
    ListAvatarPainter* m_avatars;
};
