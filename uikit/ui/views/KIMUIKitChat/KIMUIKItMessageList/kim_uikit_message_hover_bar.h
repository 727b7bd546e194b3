#pragma once

#include "records/chat_message.h"
#include "theme/kui_theme.h"

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>

class QToolButton;

// One button of the desktop hover bar.
struct MessageHoverControlItem {
    QString name;  // tooltip, and how the last button is told apart
    enum class Icon { reaction, more } icon = Icon::more;
    std::function<void(const QPoint& globalPos)> onClick;
};

// The one floating hover bar of a message list: placed beside the bubble under the pointer on
// desktop, with "表情回应" (when reactions are on) and "更多", 22 by 22 each, divided by 1 px
// lines.
class KIMUIKitMessageHoverBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kItemSize = 22;
    static inline const QString kReactionName = QStringLiteral("表情回应");
    static inline const QString kMoreName = QStringLiteral("更多");

    explicit KIMUIKitMessageHoverBar(QWidget* parent = nullptr);

    void setItems(const QList<MessageHoverControlItem>& items, const KUITheme& theme);
    QList<QToolButton*> buttons() const { return m_buttons; }
    // The message the bar stands beside ("" when hidden).
    QString rowKey;

private:
    QList<QToolButton*> m_buttons;
    QList<QWidget*> m_dividers;
};
