#pragma once

#include <QList>
#include <QString>

namespace lumora::server {

class LumoraServer;

struct DemoAccount {
    QString chatID;
    QString phone;
    QString email;
    QString nickName;
    QString password;  // demo data, printed on start; not a secret
};

// Demo users with phone and e-mail accounts, friendships, a "Public" and a "Work" group and a
// little history. Runs once per database; later starts find it done.
class DemoSeed {
public:
    static const QList<DemoAccount>& accounts();
    static bool run(LumoraServer& server, QString* error = nullptr);
    // The lines the server prints so that people know how to sign in.
    static QStringList summary();
};

}  // namespace lumora::server
