#pragma once

#include <QString>

// Offline push information stored with a message (there is no push service; tests read it).
struct PushInfo {
    QString title;
    QString desc;
    QString ext;
    bool disablePush = false;
    QString iosSound;
    bool iosIgnoreBadge = false;
    QString androidSound;
    QString vendorChannelID;
    int vendorClassification = 0;

    bool operator==(const PushInfo&) const = default;
};
