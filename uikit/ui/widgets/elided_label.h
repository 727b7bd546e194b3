#pragma once

#include <QLabel>
#include <QString>

// One line that ends in "…" at whatever width its layout gives it: it asks for the whole
// text's width but may be made narrower, and shortens the text again when resized or when its
// font changes (a text scale change).
class KUIElidedLabel : public QLabel {
public:
    explicit KUIElidedLabel(QWidget* parent = nullptr);
    KUIElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_fullText;
};
