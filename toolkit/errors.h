// Errors: the one way the program and the toolkit report a failure.
#ifndef TOOLKIT_ERRORS_H
#define TOOLKIT_ERRORS_H

#include <exception>
#include <string>

// What `error` throws: a failure with the message the user will read.
class ErrorException : public std::exception {
public:
    explicit ErrorException(std::string message);
    const std::string& getMessage() const noexcept;
    const char* what() const noexcept override;

private:
    std::string message;
};

// Throws an ErrorException carrying the message. Left uncaught on the program thread, the
// toolkit's crash report shows it and ends that thread only.
[[noreturn]] void error(const std::string& message);

#endif
