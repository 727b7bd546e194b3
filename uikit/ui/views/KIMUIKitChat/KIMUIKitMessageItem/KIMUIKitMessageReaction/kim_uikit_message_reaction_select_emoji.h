#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QList>
#include <QRect>

#include <functional>

// The reaction picker inside the message menu: on the phone a toggle first, then the 31 emoji,
// in a wrap of at most one line (collapsed) or five lines (expanded). Painted in one widget.
class KIMUIKitMessageReactionEmojiSelectPanel : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kCellSize = 30;
    static constexpr int kSpacing = 18;
    static constexpr int kRunSpacing = 24;
    static constexpr int kCollapsedLines = 1;
    static constexpr int kExpandedLines = 5;

    KIMUIKitMessageReactionEmojiSelectPanel(std::function<void(int codePoint)> onSelect,
                                            bool isExpanded,
                                            std::function<void(bool expanded)> onToggleExpanded,
                                            bool isDesktop, QWidget* parent = nullptr);

    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    bool hasToggle() const { return !m_isDesktop; }

    // The code points shown at the current width, in order (the toggle is not among them).
    QList<int> visibleEmoji() const;
    // Where an emoji (or, with codePoint 0, the toggle) is drawn; empty when not shown.
    QRect cellRect(int codePoint) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Cell {
        int codePoint = 0;  // 0: the toggle
        QRect rect;
    };
    QList<Cell> layoutFor(int width) const;

    std::function<void(int)> m_onSelect;
    std::function<void(bool)> m_onToggleExpanded;
    bool m_isExpanded = false;
    bool m_isDesktop = true;
    QColor m_background = Qt::white;
    QColor m_toggleColor = QColor(0x44, 0x44, 0x44);
    QList<Cell> m_cells;
};
