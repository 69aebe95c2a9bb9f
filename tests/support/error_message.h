// The message of the toolkit error that an action raises.
#ifndef QUIVEL_TESTS_ERROR_MESSAGE_H
#define QUIVEL_TESTS_ERROR_MESSAGE_H

#include "toolkit/errors.h"

#include <functional>
#include <string>

// The message of the ErrorException that the action raises, or "(no error)".
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ErrorException& e) {
        return e.getMessage();
    }
    return "(no error)";
}

#endif
