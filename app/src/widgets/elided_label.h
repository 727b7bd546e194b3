#pragma once

#include <QLabel>
#include <QStringList>

// Text cut with "…" at whatever width the layout gives it: one line, or up to `maxLines`
// wrapped lines, the last of them cut; text() keeps the whole text. Give it an ignored
// horizontal size policy where its row decides its width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    explicit ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

    // Wrapped lines at the most (1 unless set); a label of more lines grows with its text.
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }

    // What the label draws at its width now (its lines joined by line breaks).
    QString shownText() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    int m_maxLines = 1;
};
