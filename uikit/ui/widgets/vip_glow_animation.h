#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// A line of text (a VIP group's name) with a band of gold light sweeping across it, one sweep
// every `duration`. The sweep pauses while the enclosing list is flung (the list says so through
// setDeferred) and while the view is not shown.
class VIPGlowAnimation : public QWidget {
    Q_OBJECT

public:
    static inline const QList<QColor> kGlowColors{QColor(0xFFB8860B), QColor(0xFFDAA520),
                                                  QColor(0xFFB8860B), QColor(0xFFE6C15A)};

    VIPGlowAnimation(const QString& text, const QFont& font,
                     const std::optional<QColor>& colour = std::nullopt, int durationMs = 2000,
                     const QList<QColor>& glowColors = kGlowColors, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The enclosing list scrolls fast and recommends deferring work.
    void setDeferred(bool deferred);

    // The base colour of the glow: the text's colour, black without one.
    QColor baseColor() const { return m_colour.value_or(QColor(Qt::black)); }
    bool isAnimating() const { return m_animating; }
    bool isControllerRunning() const;
    // The sweep's position, -1 (band left of the text) to 2 (band gone to the right).
    qreal animationValue() const;
    // The gradient drawn for a sweep position over a box.
    QLinearGradient gradient(qreal value, const QRectF& box) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool shouldRun() const;
    void schedule();

    QString m_text;
    std::optional<QColor> m_colour;
    QList<QColor> m_glowColors;
    QVariantAnimation* m_controller;
    bool m_animating = true;
    bool m_deferred = false;
    bool m_schedulePending = false;
};
