#pragma once

#include <QPointer>
#include <QString>

#include <optional>

class CoreServicesImpl;

// How the four service facades report a refused chat client call: one API_ERROR notice with the
// client's description and code, optionally with the converter's Chinese text for the code.
class FacadeNotice {
public:
    enum class Text { none, converted };

    // Sends nothing for code 0. The core may be gone (kit torn down meanwhile): then nothing.
    static void reportFailure(const QPointer<CoreServicesImpl>& core, int code, const QString& desc,
                              Text text = Text::none);

    // A notice with every field given (the friendship facade's success and outcome notices).
    static void report(const QPointer<CoreServicesImpl>& core, std::optional<QString> infoText,
                       std::optional<QString> errorMessage, std::optional<int> errorCode);
};

#include "records/chat_result.h"

// The value of a value operation: the data on code 0, nullopt (after the notice) otherwise.
template <class T>
std::optional<T> valueOrReport(const QPointer<CoreServicesImpl>& core, const ChatValueResult<T>& r,
                               FacadeNotice::Text text = FacadeNotice::Text::none) {
    if (r.code != 0) {
        FacadeNotice::reportFailure(core, r.code, r.desc, text);
        return std::nullopt;
    }
    return r.data;
}

// A result operation's result, unchanged, after the notice for a non-zero code.
template <class R>
R reported(const QPointer<CoreServicesImpl>& core, R result,
           FacadeNotice::Text text = FacadeNotice::Text::none) {
    FacadeNotice::reportFailure(core, result.code, result.desc, text);
    return result;
}
