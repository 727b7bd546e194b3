#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The bar on top of a page: a back arrow at the left, the centred title and optional actions at
// the right. The arrow closes the page in its navigator (only while the page this bar belongs to
// is the current one, so a late click cannot close another page). The account pages' bar is in
// the colour set's app-bar colours (and follows a change of the set); the sign-in pages' bar is
// white with a larger title.
class PageAppBar : public QWidget {
    Q_OBJECT
public:
    enum class Style { account, signIn };

    static constexpr int kHeight = 56;

    explicit PageAppBar(const QString& title, QWidget* parent = nullptr);
    PageAppBar(const QString& title, Style style, QWidget* parent = nullptr);

    QString title() const;
    void setBoldTitle(bool bold);
    void setBackVisible(bool visible);
    // A left-to-right gradient behind the bar, the title and the arrow in white.
    void setGradient(const QColor& from, const QColor& to);
    // Adds a widget to the right-hand action area.
    void addAction(QWidget* action);
    QToolButton* backButton() const { return m_back; }

Q_SIGNALS:
    // The back arrow was pressed (the page is popped right after, when it has a navigator).
    void backPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeParts();
    void applyColours();

    bool m_account;
    QColor m_background;
    std::optional<std::pair<QColor, QColor>> m_gradient;
    QLabel* m_title;
    QToolButton* m_back;
    QWidget* m_actions;
    QHBoxLayout* m_actionLayout;
};
