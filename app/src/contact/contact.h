#pragma once

#include "records/user_records.h"
#include "ui/widgets/az_list_entry.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KIMUIKitContact;

// The contacts tab: friends under the top entries.
class Contact : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // A tapped friend; without it the page pushes the user's profile.
        std::function<void(const FriendInfo&)> onTapFriend;
        // A tapped top entry: "newContact" or "blackList".
        std::function<void(const QString& id)> onTapTopItem;
    };

    static inline const QString kNewContactID = QStringLiteral("newContact");
    static inline const QString kBlackListID = QStringLiteral("blackList");
    static inline const QString kGroupListID = QStringLiteral("groupList");
    static inline const QString kCustomerServiceID = QStringLiteral("customerService");
    static inline const QString kServiceIdsPath =
        QStringLiteral("/api/v1/chat/get-system-and-service-ids");

    explicit Contact(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    KIMUIKitContact* contactView() const { return m_contact; }

    // What a tap on a friend or a top entry does (the list's own taps come here).
    void tapFriend(const FriendInfo& info);
    void tapTopItem(const QString& id);
    // Asks the server for the customer-service account and opens its chat.
    QCoro::Task<> openCustomerService();

    // The tab's own row of a top entry, or nullptr for an ID it does not know.
    QWidget* topListBuilder(const TopListItem& item);
    // Sizes of the top rows: icon side and name size on the desktop and on the phone.
    static constexpr int kTopIconDesktop = 30;
    static constexpr int kTopIconPhone = 40;
    static constexpr int kTopNameDesktop = 15;
    static constexpr int kTopNamePhone = 19;
    static constexpr int kTopBadgeSide = 22;

private:
    Options m_options;
    KIMUIKitContact* m_contact;
};
