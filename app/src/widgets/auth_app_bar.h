#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The app bar of the account pages: a back arrow, a centred bold title and optional actions at
// the right. The arrow pops the page from its navigator (with no result).
class AuthAppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit AuthAppBar(const QString& title, QWidget* parent = nullptr);

    // Adds a widget to the right-hand action area.
    void addAction(QWidget* action);
    QToolButton* backButton() const { return m_back; }

Q_SIGNALS:
    void backRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreTitle();

    QToolButton* m_back;
    QLabel* m_title;
    QWidget* m_actions;
    QHBoxLayout* m_actionLayout;
};
