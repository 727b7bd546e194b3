#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"

#include <QColor>
#include <QSizeF>
#include <QString>

class QPainter;

// The red circle with a count for unread messages and pending requests; "0" draws the empty
// circle (a plain dot).
class UnreadMessage : public KIMUIKitStatelessWidget {
    Q_OBJECT

public:
    UnreadMessage(int count, qreal width, qreal height, QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }

    // The count below 100, else "99+".
    static QString generateUnreadText(int count);
    // 13 minus twice the number of characters: 11, 9, 7.
    static int fontPixelSize(const QString& text);
    // Draws the badge into `box` (for list delegates).
    static void paint(QPainter& painter, const QRectF& box, int count, const QColor& fill,
                      const QColor& textColour, const QFont& baseFont);

    QColor fillColour() const { return m_fill; }
    QColor textColour() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The given size, grown with text larger than the default.
    QSizeF shownSize() const;
    void applySize();

    int m_count;
    qreal m_width;
    qreal m_height;
    QColor m_fill;
    QColor m_text;
};
