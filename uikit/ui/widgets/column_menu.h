#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QIcon>
#include <QList>
#include <QMargins>
#include <QString>

#include <functional>
#include <optional>

// One row of a column menu.
struct ColumnMenuItem {
    QString label;
    std::function<void()> onClick;
    QIcon icon;  // none when null; callers use 16 px icons
};

// A vertical context menu: a white card of rows, each an optional icon and a label, all as wide
// as the widest one (at most 70 % of the window's width or 350, whichever is smaller). The menu
// never closes itself: the rows' callbacks close the popup that holds it.
class KUIKitColumnMenu : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 350;
    static constexpr double kMaxWidthFactor = 0.7;
    static constexpr int kIconGap = 6;

    explicit KUIKitColumnMenu(QList<ColumnMenuItem> data,
                              std::optional<QMargins> itemPadding = std::nullopt,
                              QWidget* parent = nullptr);

    // One row per item, in the order of the data.
    QList<QWidget*> renderMenuItems(const KUITheme& theme);
    QList<QWidget*> rows() const { return m_rows; }
    int maximumCardWidth() const;

    QSize sizeHint() const override;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyWidthLimit();

    QList<ColumnMenuItem> m_data;
    QMargins m_itemPadding;
    QList<QWidget*> m_rows;
};
