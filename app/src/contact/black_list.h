#pragma once

#include <QString>
#include <QWidget>

class KIMUIKitBlackList;

// The blocked users, with unblocking.
class BlackList : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("黑名单");
    static inline const QString kEmptyText = QStringLiteral("暂无黑名单");

    explicit BlackList(QWidget* parent = nullptr);

    KIMUIKitBlackList* listView() const { return m_list; }

    // A tapped entry: the user's page, in a popup on the desktop.
    void openEntry(const QString& userID);

private:
    KIMUIKitBlackList* m_list;
};
