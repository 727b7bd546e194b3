#pragma once

#include "records/user_records.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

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

    explicit Contact(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
