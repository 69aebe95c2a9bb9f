// Standard output (std::cout), or another stream such as std::cerr, caught for one test, with what
// had been written at each flush, so that a test can tell a flushed line from one that waits for
// the next.
#ifndef QUIVEL_TESTS_CAPTURED_OUTPUT_H
#define QUIVEL_TESTS_CAPTURED_OUTPUT_H

#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

class CapturedOutput {
public:
    explicit CapturedOutput(std::ostream& stream = std::cout)
        : stream(stream), previous(stream.rdbuf(&recorder)) {}
    ~CapturedOutput() { stream.rdbuf(previous); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Everything written so far.
    const std::string& text() const { return recorder.text; }
    // The text as it stood at each flush, in order.
    const std::vector<std::string>& flushes() const { return recorder.flushes; }

private:
    class Recorder : public std::streambuf {
    public:
        std::string text;
        std::vector<std::string> flushes;

    protected:
        int_type overflow(int_type c) override {
            if (!traits_type::eq_int_type(c, traits_type::eof()))
                text += traits_type::to_char_type(c);
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            text.append(s, static_cast<std::size_t>(n));
            return n;
        }
        int sync() override {
            flushes.push_back(text);
            return 0;
        }
    };

    Recorder recorder;
    std::ostream& stream;
    std::streambuf* previous;
};

#endif
