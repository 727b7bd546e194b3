#pragma once

#include "kim_uikit_element_painter.h"
#include "records/group_records.h"

#include <QFontMetrics>
#include <QHash>
#include <QObject>
#include <QPointer>

// A group notice as one grey line (12 px, ellipsis at the end) in the centred tips bubble. The
// text is worked out asynchronously per message; an answer to an older request (the tips or the
// member list changed meanwhile) never replaces a newer one. Until the first answer the bubble is
// empty.
class KIMUIKitGroupTipsElem : public KIMUIKitElementPainter {
public:
    explicit KIMUIKitGroupTipsElem(QObject* context = nullptr);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage&, const QRect&, const QPoint&,
                    const KIMUIKitElementContext&) override {
        return QString();
    }

    // The text shown now ("" before the first answer); asks for it when the tips or the member
    // list differ from the last request.
    QString textFor(const ChatMessage& message, const QList<GroupMemberInfo>& members);

    // `text` as the bubble draws it within `width`: its first line only, ending in "…" when
    // anything was left out (a notice of several lines, or a line too wide).
    static QString oneLine(const QString& text, const QFontMetrics& metrics, int width);

private:
    struct Entry {
        QString shown;
        int requests = 0;
        GroupTipsContent tips;
        QList<GroupMemberInfo> members;
        bool requested = false;
    };
    QCoro::Task<> getText(QString key, GroupTipsContent tips, QList<GroupMemberInfo> members,
                          ChatMessage message);

    QPointer<QObject> m_context;
    std::shared_ptr<QHash<QString, Entry>> m_entries = std::make_shared<QHash<QString, Entry>>();
};
