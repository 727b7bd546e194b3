#pragma once

#include "records/user_records.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

class QLineEdit;
class QPushButton;

// The friend picker with which a member invites friends into a group: the friends who are not
// members yet, in sections by the first letter of their shown names, searchable, chosen in tap
// order. The chosen friends go to the close callback (the desktop popup) or are the page's
// result; a cancelled picker gives nothing.
class SelectContactPerson : public QWidget {
    Q_OBJECT
public:
    using Item = std::variant<QString, FriendInfo>;  // a section key or a friend

    static inline const QString kTitle = QStringLiteral("选择联系人");

    SelectContactPerson(QString groupID, std::function<void(std::optional<QVariant>)> onClose = {},
                        QWidget* parent = nullptr);

    QCoro::Task<> getFriendList();
    void onSearch(const QString& text);
    void toggle(const QString& userID);
    // The chosen friends as the result value (a QVariantList of FriendInfo records).
    QVariant chosenValue() const;
    static QList<FriendInfo> friendsOf(const QVariant& value);

    static QString showName(const FriendInfo& friendInfo);
    // The section key of a shown name: its first character upper-cased when that is A to Z,
    // else "#".
    static QString sectionKey(const QString& name);
    // Keys in order ("#" last), each followed by its friends in list order.
    static QList<Item> listItems(const QList<FriendInfo>& friends);

    bool isLoaded() const { return m_loaded; }
    const QList<FriendInfo>& offered() const { return m_all; }
    const QList<Item>& items() const { return m_items; }
    const QList<FriendInfo>& chosen() const { return m_chosen; }
    QPushButton* confirmButton() const { return m_confirm; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirm();
    void cancel();
    void render();

    QString m_groupID;
    std::function<void(std::optional<QVariant>)> m_onClose;
    QList<FriendInfo> m_all;
    QList<FriendInfo> m_matching;
    QList<FriendInfo> m_chosen;
    QList<Item> m_items;
    bool m_loaded = false;
    bool m_started = false;

    QLineEdit* m_search = nullptr;
    QWidget* m_rows = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};

Q_DECLARE_METATYPE(FriendInfo)
