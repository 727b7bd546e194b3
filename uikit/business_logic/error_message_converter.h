#pragma once

#include <QString>

// Chinese texts for the chat service codes the user should understand.
class ErrorMessageConverter {
public:
    // The (translated) text for `code`, or the empty text for a code outside the table.
    static QString getErrorMessage(int code);
};
