#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

// Text cut with "…" at whatever width its layout gives it: one line, or up to `maxLines` wrapped
// lines, the last of them cut. text() keeps the whole text; the cut is worked out when painting,
// so a resize or a font change (a text scale change) cuts it afresh. One line asks for the whole
// text's width but may be made as narrow as the ellipsis.
class KUIElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit KUIElidedLabel(QWidget* parent = nullptr);
    KUIElidedLabel(const QString& text, QWidget* parent = nullptr);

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
