// Call-signalling records in a custom message's data (an outer record whose "data" member is
// the inner record as JSON text), read for both ends of the call.
#include "data_services/core/kim_uikit_core.h"
#include "utils/custom_message/calling_message_data_provider.h"
#include "utils/custom_message/custom_message_classifier.h"

#include <QLoggingCategory>

#include <cstdint>

// This program has no kit: nobody is signed in, and each read below names its reader.
CoreServicesImpl* KIMUIKitCore::getInstance() {
    return nullptr;
}

// The readers log each record they cannot parse; at thousands of inputs a second that is all
// the run would do.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("lumora.uikit.info=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChatMessage message;
    message.elemType = int(ElemType::kCustom);
    message.customElem = CustomContent{
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), {}, {}};
    message.sender = QStringLiteral("alice");
    message.groupID = QStringLiteral("group");
    for (const bool self : {false, true}) {
        message.isSelf = self;
        for (const QString& reader : {QStringLiteral("alice"), QStringLiteral("bob")}) {
            const CallingMessageDataProvider call(message, reader);
            (void)call.isHidden();
            (void)customMessageLineText(message, message, reader);
        }
    }
    return 0;
}
