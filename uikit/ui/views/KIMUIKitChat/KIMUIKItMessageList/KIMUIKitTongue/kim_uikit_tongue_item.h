#pragma once

#include "theme/kui_theme.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

// The kind of jump bubble.
enum class MessageListTongueType { none, toLatest, showUnread, atMe, atAll };

// The jump bubble itself: a white box with a 1 px 0xFFE5E5E5 border and a shadow, an arrow
// (down for the newest end, up for mentions) and the kind's text, 12 px in the primary colour.
class KIMUIKitTongueItem : public QWidget {
    Q_OBJECT
public:
    KIMUIKitTongueItem(QWidget* parent = nullptr);

    // "回到最新位置", n + "条新消息", "有" + n + "条@我消息", "@所有人".
    static QString textType(MessageListTongueType type, int bubbleCount,
                            const QString& atCountText);
    void setValue(MessageListTongueType type, int bubbleCount, const QString& atCountText,
                  const KUITheme& theme);
    MessageListTongueType type() const { return m_type; }
    QString text() const;

    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MessageListTongueType m_type = MessageListTongueType::none;
    QLabel* m_text;
    QWidget* m_icon;
    QColor m_primary;
    QColor m_shadow;
    bool m_applied = false;  // setValue has run once
};
