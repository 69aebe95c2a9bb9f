// ErrorException and error, which throws it.
#include "toolkit/errors.h"

#include <utility>

ErrorException::ErrorException(std::string message) : message(std::move(message)) {}

const std::string& ErrorException::getMessage() const noexcept {
    return message;
}

// The pointer leads into this exception's own message, so copy the text if it must outlive the
// exception object.
const char* ErrorException::what() const noexcept {
    return message.c_str();
}

void error(const std::string& message) {
    throw ErrorException(message);
}
