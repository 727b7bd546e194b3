/*
 * Builds the API_ERROR notices of the service facades and hands them to the core's callback, or
 * drops them when the core is gone.
 */
#include "data_services/services/facade_notice.h"

#include "business_logic/error_message_converter.h"
#include "business_logic/life_cycle/kim_callback.h"
#include "data_services/core/core_services_impl.h"

void FacadeNotice::reportFailure(const QPointer<CoreServicesImpl>& core, int code,
                                 const QString& desc, Text text) {
    if (code == 0 || !core) return;
    KIMCallback notice;
    notice.type = KIMCallbackType::API_ERROR;
    notice.errorMessage = desc;
    notice.errorCode = code;
    if (text == Text::converted) notice.infoText = ErrorMessageConverter::getErrorMessage(code);
    core->callOnCallback(notice);
}

void FacadeNotice::report(const QPointer<CoreServicesImpl>& core, std::optional<QString> infoText,
                          std::optional<QString> errorMessage, std::optional<int> errorCode) {
    // The code is not checked here: success notices pass with errorCode 0 and the same API_ERROR
    // type, so a receiver has to look at the code to tell them from failures.
    if (!core) return;
    KIMCallback notice;
    notice.type = KIMCallbackType::API_ERROR;
    notice.infoText = std::move(infoText);
    notice.errorMessage = std::move(errorMessage);
    notice.errorCode = errorCode;
    core->callOnCallback(notice);
}
