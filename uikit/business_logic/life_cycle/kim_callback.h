#pragma once

#include <QString>

#include <optional>

// The two kinds of notice the kit hands to the application's callback.
enum class KIMCallbackType {
    API_ERROR,  // a chat client call failed (and the friend add/delete success texts)
    INFO,       // an information text of a kit widget
};

// "KIMCallbackType." followed by the value's name, as written into the kit log.
QString kimCallbackTypeText(KIMCallbackType type);

// A notice from the kit to the application, delivered 500 ms after it is sent.
struct KIMCallback {
    KIMCallbackType type = KIMCallbackType::API_ERROR;
    std::optional<QString> errorMessage;  // the chat client's description of a failure
    std::optional<int> errorCode;         // the chat client's code
    std::optional<QString> infoText;      // text to show to the user

    bool operator==(const KIMCallback&) const = default;
};
