#pragma once

#include <QString>
#include <QWidget>

#include "src/provider/def_theme.h"

class QLabel;
class QToolButton;

// The bar on top of an account page: a back arrow at the left (it closes the page in its
// navigator) and the centred title, in the app-bar colours of the colour set.
class PageAppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    PageAppBar(const QString& title, const ThemeColorMap& theme, int titlePixelSize = 17,
               bool bold = true, QWidget* parent = nullptr);

    QString title() const;
    void setBackVisible(bool visible);
    QToolButton* backButton() const { return m_back; }

Q_SIGNALS:
    // The back arrow was pressed (the page is popped right after, when it has a navigator).
    void backPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor m_background;
    QLabel* m_title;
    QToolButton* m_back;
};
