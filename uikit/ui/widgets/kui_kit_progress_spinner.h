#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// Three quarters of a ring that turn while shown, drawn with a round pen; or, once a fraction is
// known, the ring filled that far clockwise from the top. Purely visual: it takes no input and no
// logic waits on its animation.
class KUIKitProgressSpinner : public QWidget {
    Q_OBJECT
public:
    // A square of `side` with a pen of a tenth of `side` (at least 2) that far inside the edge,
    // one turn a second.
    KUIKitProgressSpinner(int side, const QColor& color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // The pen width and how far inside the edge the middle of the pen runs.
    void setStroke(qreal width, qreal inset);
    void setTurnDuration(int ms);
    // The fraction done (0..1), or nullopt to turn again.
    void setProgress(std::optional<qreal> fraction);
    std::optional<qreal> progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_animation;
    QColor m_color;
    qreal m_penWidth;
    qreal m_inset;
    qreal m_angle = 0;
    std::optional<qreal> m_progress;
};
