#pragma once

#include "records/group_records.h"

#include <QList>
#include <QString>

#include <optional>

// The texts of these elements are opaque to the library: stored and returned byte for byte.

struct TextContent {
    QString text;

    bool operator==(const TextContent&) const = default;
};

struct CustomContent {
    QString data;
    QString desc;
    QString extension;

    bool operator==(const CustomContent&) const = default;
};

struct FaceContent {
    int index = 0;
    QString data;

    bool operator==(const FaceContent&) const = default;
};

struct ImageVariant {
    int type = 0;  // ImageVariantType
    QString uuid;  // stable cache key of the picture
    QString url;
    int width = 0;
    int height = 0;
    qint64 size = 0;
    std::optional<QString> localUrl;  // device only: set after a download of this variant

    bool operator==(const ImageVariant&) const = default;
};

struct ImageContent {
    QString path;  // the sender's own file, on the sender's copies only
    QList<ImageVariant> imageList;

    bool operator==(const ImageContent&) const = default;
};

struct SoundContent {
    QString path;
    QString url;
    std::optional<QString> localUrl;
    QString uuid;
    qint64 dataSize = 0;
    std::optional<int> duration;  // whole seconds

    bool operator==(const SoundContent&) const = default;
};

struct VideoContent {
    QString videoPath;
    QString videoUrl;
    std::optional<QString> localVideoUrl;
    QString videoType;
    qint64 videoSize = 0;
    int duration = 0;
    QString snapshotPath;
    QString snapshotUrl;
    std::optional<QString> localSnapshotUrl;
    int snapshotWidth = 0;
    int snapshotHeight = 0;
    qint64 snapshotSize = 0;
    QString uuid;

    bool operator==(const VideoContent&) const = default;
};

struct FileContent {
    QString path;
    QString fileName;
    std::optional<qint64> fileSize;
    QString url;
    std::optional<QString> localUrl;
    QString uuid;

    bool operator==(const FileContent&) const = default;
};

struct LocationContent {
    QString desc;
    double longitude = 0.0;
    double latitude = 0.0;

    bool operator==(const LocationContent&) const = default;
};

struct MergerContent {
    QString title;
    QList<QString> abstractList;
    QString compatibleText;

    bool operator==(const MergerContent&) const = default;
};

struct GroupChangeInfo {
    int type = 0;                   // GroupChangeFlag
    std::optional<QString> value;   // new text value; the new owner's ID for the owner flag
    std::optional<bool> boolValue;  // new all-muted state

    bool operator==(const GroupChangeInfo&) const = default;
};

struct GroupMemberChangeInfo {
    QString userID;
    // Mute changes only. 0 = unmuted; up to 1,000,000,000 a duration from now, above that an
    // absolute end time, both in seconds.
    std::optional<qint64> muteTime;

    bool operator==(const GroupMemberChangeInfo&) const = default;
};

struct GroupTipsContent {
    QString groupID;
    int type = 0;  // GroupTipsType
    GroupMemberInfo opMember;
    QList<GroupMemberInfo> memberList;
    QList<GroupChangeInfo> groupChangeInfoList;
    QList<GroupMemberChangeInfo> memberChangeInfoList;
    int memberCount = 0;

    bool operator==(const GroupTipsContent&) const = default;
};
