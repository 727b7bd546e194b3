#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A small turning progress indicator. It only animates while shown (a purely visual animation,
// not a timer any logic waits on).
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int size = 36, QWidget* parent = nullptr);

    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_animation;
    QColor m_color = QColor::fromRgba(0xFF007AFF);
    qreal m_angle = 0;
};
