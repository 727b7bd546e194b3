#pragma once

#include <QString>
#include <QWidget>

class KIMUIKitNewContact;

// Friend applications to accept or refuse.
class NewContact : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("新的联系人");
    static inline const QString kEmptyText = QStringLiteral("暂无新的联系人");

    explicit NewContact(QWidget* parent = nullptr);

    KIMUIKitNewContact* listView() const { return m_list; }

private:
    KIMUIKitNewContact* m_list;
};
