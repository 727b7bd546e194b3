/*
 * Finds the text for a service code by a linear search through a small constant table and
 * translates it on each call.
 */
#include "business_logic/error_message_converter.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace {

// The text is an untranslated source string: QT_TRANSLATE_NOOP only marks it for extraction. Its
// context must match the one given to translate(), or the lookup misses.
struct ErrorText {
    int code;
    const char* text;
};

// Sources of the translation lookup: the Chinese texts users have always seen.
constexpr std::array kErrorCodeMap{
    ErrorText{10007, QT_TRANSLATE_NOOP("ErrorMessageConverter", "操作权限不足")},
    ErrorText{20007,
              QT_TRANSLATE_NOOP("ErrorMessageConverter", "发送单聊消息，被对方拉黑，禁止发送。")},
    ErrorText{30010, QT_TRANSLATE_NOOP("ErrorMessageConverter", "您的好友数已达系统上限")},
    ErrorText{30014, QT_TRANSLATE_NOOP("ErrorMessageConverter", "对方的好友数已达系统上限")},
    ErrorText{30015, QT_TRANSLATE_NOOP("ErrorMessageConverter", "对方已是您的好友")},
    ErrorText{30515, QT_TRANSLATE_NOOP("ErrorMessageConverter", "被加好友在自己的黑名单中")},
    ErrorText{30516, QT_TRANSLATE_NOOP("ErrorMessageConverter", "对方已禁止加好友")},
    // The doubled character is the text users know.
    ErrorText{30525, QT_TRANSLATE_NOOP("ErrorMessageConverter", "您已被被对方设置为黑名单")},
    ErrorText{30539, QT_TRANSLATE_NOOP("ErrorMessageConverter", "等待好友审核同意")},
};

}  // namespace

QString ErrorMessageConverter::getErrorMessage(int code) {
    for (const ErrorText& entry : kErrorCodeMap) {
        if (entry.code == code) {
            // Without an installed translation this returns the Chinese source itself, so a known
            // code still yields a text.
            return QCoreApplication::translate("ErrorMessageConverter", entry.text);
        }
    }
    return {};
}
