#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class KIMUIKitNewContact;

// Friend applications to accept or refuse.
class NewContact : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("新的联系人");
    // The phone page's and the desktop popup's empty texts.
    static inline const QString kEmptyText = QStringLiteral("暂无新的联系人好友");
    static inline const QString kDesktopEmptyText = QStringLiteral("暂无新联系人");
    static inline const QString kGreetingTail =
        QStringLiteral(" 已成功添加您为好友，现在可以开始聊天了！");

    explicit NewContact(QWidget* parent = nullptr);

    KIMUIKitNewContact* listView() const { return m_list; }

    // Greets the new friend with a plain text (never encrypted, every client reads it).
    static QCoro::Task<> showFriendAddedNotification(QString userID);

private:
    KIMUIKitNewContact* m_list;
};
