/*
 * Tracks two facts per peer from received one-to-one messages: its typing state, and whether it
 * can take typing notices. editStatusCheck() reads custom messages and feeds
 * setC2cMessageEditStatus(), while checkFromUserIsActive() reads the cloud data of a message. Both
 * get a single-shot timer per user from timerFor(), and its expiry puts the fact back. Values and
 * timers sit in separate maps keyed by user ID, which clear() empties together. The static
 * functions at the end build the matching outgoing texts.
 */
#include "kui_chat_typing_status.h"

#include "clock.h"
#include "protocol/records_json.h"

namespace {

using Json = nlohmann::ordered_json;

const char* const kTypingBusinessID = "user_typing_status";
const char* const kActionTyping = "EIMAMSG_InputStatus_Ing";
const char* const kActionStopped = "EIMAMSG_InputStatus_End";
constexpr int kTypingUserAction = 14;

// Decodes outside input without exceptions; anything that is not a JSON object is no object.
std::optional<Json> parseObject(const QString& text) {
    std::optional<Json> value = parseJson(text.toUtf8());
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// A key that is missing or null counts as absent, as the senders write it either way.
const Json* member(const Json& object, const char* key) {
    // The returned pointer refers into the object, so the parsed object has to stay alive for as
    // long as the result is used.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

bool hasGroupIDChatTypingStatus(const ChatMessage& message) {
    return message.groupID.has_value() && !message.groupID->isEmpty();
}

}  // namespace

KUIChatTypingStatus::KUIChatTypingStatus(QObject* parent) : QObject(parent) {}

KUIChatTypingStatus::~KUIChatTypingStatus() = default;

int KUIChatTypingStatus::getC2cMessageEditStatus(const QString& userID) const {
    return m_c2cMessageEditStatusMap.value(userID, 0);
}

ClockTimer* KUIChatTypingStatus::timerFor(QHash<QString, ClockTimer*>& timers,
                                          const QString& userID,
                                          void (KUIChatTypingStatus::*onTimeout)(const QString&)) {
    // operator[] adds a null entry for a new user, and the reference writes the new timer straight
    // into the map. Later calls for that user reuse the timer, so onTimeout counts only on the
    // first call; each map therefore keeps to one handler.
    ClockTimer*& timer = timers[userID];
    if (timer == nullptr) {
        timer = new ClockTimer(this);
        timer->setSingleShot(true);
        connect(timer, &ClockTimer::timeout, this,
                [this, userID, onTimeout]() { (this->*onTimeout)(userID); });
    }
    return timer;
}

void KUIChatTypingStatus::editStatusExpired(const QString& userID) {
    m_c2cMessageEditStatusMap.insert(userID, 0);
    Q_EMIT editStatusChanged(userID);
}

void KUIChatTypingStatus::activePeerExpired(const QString& userID) {
    m_activePeerMap.insert(userID, false);
}

void KUIChatTypingStatus::setC2cMessageEditStatus(const QString& userID, int status) {
    m_c2cMessageEditStatusMap.insert(userID, status);
    ClockTimer* timer =
        timerFor(m_editStatusTimerMap, userID, &KUIChatTypingStatus::editStatusExpired);
    // A repeated "typing" restarts the window: a peer who keeps typing keeps showing.
    if (status != 0) {
        timer->start(kEditStatusWindowMs);
    } else {
        timer->stop();
    }
    Q_EMIT editStatusChanged(userID);
}

bool KUIChatTypingStatus::isActivePeer(const QString& userID) const {
    return m_activePeerMap.value(userID, false);
}

bool KUIChatTypingStatus::editStatusCheck(const ChatMessage& message) {
    // A group message is turned away before parsing, because the state is kept per user and would
    // otherwise show in the one-to-one chat with the sender.
    if (!message.customElem.has_value() || hasGroupIDChatTypingStatus(message)) return false;
    const QString& data = message.customElem->data;
    if (data.isEmpty()) return false;

    const std::optional<Json> object = parseObject(data);
    if (!object) return false;
    const Json* userAction = member(*object, "userAction");
    const Json* actionParam = member(*object, "actionParam");
    const Json* typingStatus = member(*object, "typingStatus");
    if (userAction == nullptr || !userAction->is_number_integer()) return false;
    if (actionParam == nullptr || !actionParam->is_string()) return false;
    // A boolean here is another client's custom message, not a notice.
    if (typingStatus != nullptr && !typingStatus->is_number_integer()) return false;
    const Json* businessID = member(*object, "businessID");
    if (businessID == nullptr || !businessID->is_string() ||
        businessID->get<std::string>() != kTypingBusinessID) {
        return false;
    }

    // A notice without a sender has no state to record, yet it still returns true so that the
    // caller stops handling it.
    const QString& sender = message.sender;
    if (!sender.isEmpty()) {
        // A numeric typingStatus takes precedence over actionParam: with typingStatus 0 the peer
        // counts as not typing even if actionParam says otherwise. Other integers collapse to 1,
        // so 7 is stored as 1.
        if (typingStatus != nullptr) {
            const auto value = typingStatus->get<qint64>();
            setC2cMessageEditStatus(sender, value == 0 ? 0 : 1);
        } else if (userAction->get<qint64>() == kTypingUserAction) {
            setC2cMessageEditStatus(sender,
                                    actionParam->get<std::string>() == kActionTyping ? 1 : 0);
        }
    }
    return true;
}

void KUIChatTypingStatus::checkFromUserIsActive(const ChatMessage& message) {
    if (hasGroupIDChatTypingStatus(message) || message.cloudCustomData.isEmpty()) return;
    const std::optional<Json> object = parseObject(message.cloudCustomData);
    if (!object) return;
    const Json* feature = member(*object, "messageFeature");
    if (feature == nullptr || !feature->is_object()) return;
    const Json* needTyping = member(*feature, "needTyping");
    // Only the integer 1 counts as the marker; true, "1" and 1.0 are each turned down by the type
    // check.
    if (needTyping == nullptr || !needTyping->is_number_integer() ||
        needTyping->get<qint64>() != 1) {
        return;
    }

    const QString sender = message.sender;
    // Another marked message starts the window anew: marks at 0 s and 20 s keep the peer active
    // until 50 s.
    m_activePeerMap.insert(sender, true);
    timerFor(m_activePeerTimerMap, sender, &KUIChatTypingStatus::activePeerExpired)
        ->start(kActivePeerWindowMs);
}

void KUIChatTypingStatus::clear() {
    // The timers go first, so no expiry can write into the maps afterwards. The pointer maps must
    // be emptied too, or timerFor() would hand out deleted timers.
    for (ClockTimer* timer : std::as_const(m_editStatusTimerMap)) delete timer;
    for (ClockTimer* timer : std::as_const(m_activePeerTimerMap)) delete timer;
    m_editStatusTimerMap.clear();
    m_activePeerTimerMap.clear();
    // The keys are saved before the map is emptied, and the signals wait until both value maps are
    // clear, so a handler that asks for the state reads 0.
    const QList<QString> typing = m_c2cMessageEditStatusMap.keys();
    m_c2cMessageEditStatusMap.clear();
    m_activePeerMap.clear();
    for (const QString& userID : typing) Q_EMIT editStatusChanged(userID);
}

QString KUIChatTypingStatus::typingNoticeData(bool isTyping) {
    // ordered_json keeps keys in the order they are assigned, so moving one of these lines changes
    // the text that is sent.
    Json notice;
    notice["businessID"] = kTypingBusinessID;
    notice["typingStatus"] = isTyping ? 1 : 0;
    notice["userAction"] = kTypingUserAction;
    notice["version"] = 0;
    notice["actionParam"] = isTyping ? kActionTyping : kActionStopped;
    return QString::fromStdString(notice.dump());
}

QString KUIChatTypingStatus::typingMarker() {
    return QStringLiteral(R"({"messageFeature":{"needTyping":1,"version":1}})");
}
