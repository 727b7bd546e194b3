#pragma once

#include <QWidget>

#include <functional>

// Makes one row tappable: holds `content` edge to edge and runs the action on a click inside it
// (or Enter/Space with the focus), for rows that have no tap handling of their own.
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget* content, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    void setOnTap(std::function<void()> onTap);

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void activate();

    QWidget* m_content;
    std::function<void()> m_onTap;
    bool m_pressed = false;
};
