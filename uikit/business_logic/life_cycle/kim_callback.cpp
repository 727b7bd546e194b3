/*
 * Turns a notice kind into its fixed log text, with a fallback for values outside the enum.
 */
#include "business_logic/life_cycle/kim_callback.h"

QString kimCallbackTypeText(KIMCallbackType type) {
    switch (type) {
        case KIMCallbackType::API_ERROR:
            return QStringLiteral("KIMCallbackType.API_ERROR");
        case KIMCallbackType::INFO:
            return QStringLiteral("KIMCallbackType.INFO");
    }
    // Reached only by a value that is no named enumerator, such as one cast from an integer.
    return QStringLiteral("KIMCallbackType.unknown");
}
