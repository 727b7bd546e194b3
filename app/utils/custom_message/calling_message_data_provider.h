#pragma once

#include "records/chat_message.h"
#include "records/push_info.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

enum class CallProtocolType {
    unknown,
    send,
    accept,
    reject,
    cancel,
    hangup,
    timeout,
    lineBusy,
    switchToAudio,
    switchToAudioConfirm,
};
enum class CallStreamMediaType { unknown, audio, video };
enum class CallParticipantType { unknown, c2c, group };
enum class CallParticipantRole { unknown, caller, callee };
// "outcoming" is the name other clients' records use.
enum class CallMessageDirection { incoming, outcoming };

// The outer call-signalling record carried in a custom message's data.
struct CallSignalInfo {
    QString inviteID;
    std::optional<QString> groupID;
    QString inviter;
    QStringList inviteeList;
    std::optional<QString> data;  // the inner record as JSON text
    std::optional<qint64> timeout;
    int actionType = 0;  // 1 invite, 2 cancel, 3 accept, 4 reject, 5 time-out
    std::optional<qint64> businessID;
    std::optional<bool> onlineUserOnly;
    std::optional<PushInfo> offlinePushInfo;
};

// Reads a call record written by other clients' call features. A plain value: rebuilt wherever
// it is needed, never cached.
class CallingMessageDataProvider {
public:
    // The current user is the kit's signed-in user.
    explicit CallingMessageDataProvider(const ChatMessage& message);
    CallingMessageDataProvider(const ChatMessage& message, const QString& currentUserID);

    // The kit's signed-in user; empty before the first login.
    static QString signedInUserID();

    ChatMessage message;
    std::optional<CallSignalInfo> callSignalInfo;
    nlohmann::ordered_json innerData;  // null when there is none
    CallProtocolType protocolType = CallProtocolType::unknown;
    CallStreamMediaType streamMediaType = CallStreamMediaType::unknown;
    CallParticipantType participantType = CallParticipantType::unknown;
    CallParticipantRole participantRole = CallParticipantRole::unknown;
    CallMessageDirection direction = CallMessageDirection::outcoming;
    bool excludeFromHistory = false;
    QString callerId;
    QString content;
    bool isCallingSignal = false;

    // Dropped from every displayed message list.
    bool isHidden() const { return isCallingSignal && excludeFromHistory; }

private:
    void _initInter();
    static CallSignalInfo transferDataToSignalingInfo(const nlohmann::ordered_json& outer);
    void _setIsCallingSignal();
    void _setProtocolType();
    void _setStreamMediaType();
    void _setParticipantType();
    void _setCallerId();
    void _setParticipantRole();
    void _setDirection();
    void _setExcludeFromHistory();
    void _setContent();
    QString _getShowName() const;
    QString _getShowTime() const;
    static QString _twoDigits(qint64 value);

    QString m_currentUserID;
};
