// Collects what the code under test writes to std::cout until the guard ends.
#ifndef QUIVEL_TESTS_CAPTURED_OUTPUT_H
#define QUIVEL_TESTS_CAPTURED_OUTPUT_H

#include <iostream>
#include <sstream>
#include <string>

class CapturedOutput {
public:
    CapturedOutput() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(previous); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string str() const { return text.str(); }

private:
    std::ostringstream text;
    std::streambuf* previous;
};

#endif
