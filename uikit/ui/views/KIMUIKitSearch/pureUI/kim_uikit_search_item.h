#pragma once

#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_tap_row.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class ListAvatarPainter;
class QPainter;

// What one search result row shows.
struct KIMUIKitSearchItemData {
    QString faceUrl;
    QString lineOne;
    std::optional<QString> lineOneRight;
    std::optional<QString> lineTwo;
    // The placeholder drawn while there is no picture: 1 a person, 2 a group.
    int avatarType = 1;

    bool operator==(const KIMUIKitSearchItemData&) const = default;
};

// Where the parts of a result row go at one width: computed once per row and width and kept by
// the lists, so painting a row only draws.
struct KIMUIKitSearchItemLayout {
    int width = -1;
    int height = 0;
    QRect avatar;
    QRect title;
    QRect right;
    QRect lineTwo;
    QRect divider;
    QString titleText;
    QString rightText;
    QString lineTwoText;
    QFont titleFont;
    QFont rightFont;
    QFont lineTwoFont;
};

// The sizes of a result row's form (phone or desktop).
struct KIMUIKitSearchItemSizes {
    int avatarSize;
    int horizontalPadding;
    int verticalPadding;
    int gap;
    int titlePx;
    int rightPx;
    int lineTwoPx;
    double lineHeight;
};

// Lays a result row out at `width` with the sizes of its form.
KIMUIKitSearchItemLayout layoutSearchItem(const KIMUIKitSearchItemData& data, int width,
                                          const QFont& base, const KIMUIKitSearchItemSizes& sizes);

// Paints a laid-out row at `rect`: the white surface, `overlay` over it (the press or hover
// shade; none when transparent), the avatar, the texts and the divider.
void paintSearchItemRow(QPainter& painter, const QRect& rect, const KIMUIKitSearchItemData& data,
                        const KIMUIKitSearchItemLayout& layout, const KUITheme& theme,
                        ListAvatarPainter& avatars, const QColor& overlay);

// A search result row on the phone: a 40 px avatar, the title (18 px) with an optional text at
// the far right of its line (12 px, weak text colour), an optional second line (14 px, weak
// text colour, line height 1.5) and a thin divider under the row. On the desktop form factor the
// row is a KIMUIKitSearchWideItem instead.
//
// Lists paint rows through layout()/paint() without a widget per row; the widget form is for
// single rows placed in a layout.
class KIMUIKitSearchItem : public KIMUIKitSearchTapRow {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 40;
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 12;
    static constexpr int kGap = 12;

    KIMUIKitSearchItem(const KIMUIKitSearchItemData& data, std::function<void()> onClick,
                       QWidget* parent = nullptr);

    const KIMUIKitSearchItemData& data() const { return m_data; }
    // The desktop variant this row shows on the desktop form factor (null on the phone).
    QWidget* wideItem() const { return m_wide; }

    // The row's parts at `width`, for the phone variant.
    static KIMUIKitSearchItemLayout layout(const KIMUIKitSearchItemData& data, int width,
                                           const QFont& base);
    static void paint(QPainter& painter, const QRect& rect, const KIMUIKitSearchItemData& data,
                      const KIMUIKitSearchItemLayout& layout, const KUITheme& theme,
                      ListAvatarPainter& avatars, bool pressed);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;

private:
    KIMUIKitSearchItemData m_data;
    KUITheme m_theme;
    QWidget* m_wide = nullptr;
    ListAvatarPainter* m_avatars;
};
