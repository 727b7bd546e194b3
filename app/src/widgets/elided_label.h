#pragma once

#include <QLabel>

// One line of text cut with "…" at whatever width the layout gives it; text() keeps the whole
// text. Give it an ignored horizontal size policy where its row decides its width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    explicit ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

    // What the label draws at its width now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
