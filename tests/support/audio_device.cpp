/*
 * Gives tests a sound device without hardware by writing an ALSA configuration and pointing
 * ALSA_CONFIG_PATH at it. One device reads the microphone from a file and writes the speaker to
 * another. One runs a private PulseAudio server whose microphone is a pipe, fed by a thread at the
 * pace of real time, and one names a server that is not there. A program under test sees the
 * device only if the variables are set in its process or passed in its environment.
 */
#include "support/audio_device.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static_assert(std::endian::native == std::endian::little,
              "the device files hold little-endian floats");

const char* const configurationName = "asound.conf";
// Pipe writes of at most PIPE_BUF bytes are whole or nothing, so a block is never split.
constexpr int feedBlockFrames = 441;
constexpr auto feedInterval = std::chrono::milliseconds(5);
constexpr auto serverStartLimit = std::chrono::seconds(10);
constexpr auto serverPollInterval = std::chrono::milliseconds(20);

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream buffers its output, so a failed write may show only at the flush.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool acceptsConnections(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is left alone, so the path stays terminated. A
    // longer path would be cut, so the socket's path has to fit.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AudioDevice::variables() const {
    return {{"ALSA_CONFIG_PATH", pathOf(configurationName)}};
}

void AudioDevice::useInThisProcess() const {
    for (const auto& [name, value] : variables()) ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> AudioDevice::childEnvironment() const {
    return environmentWith(variables());
}

void AudioDevice::configure(const std::string& configuration) const {
    writeFile(pathOf(configurationName), configuration);
}

FileAudioDevice::FileAudioDevice() {
    writeFile(pathOf("microphone.raw"), "");
    // One line of the configuration a line.
    // clang-format off
    configure("pcm.!default {\n"
              "    type file\n"
              "    slave.pcm { type null }\n"
              "    format \"raw\"\n"
              "    infile \"" + pathOf("microphone.raw") + "\"\n"
              "    file \"" + pathOf("speaker.raw") + "\"\n"
              "}\n");
    // clang-format on
}

// Pads the sound with silence up to the given seconds; a longer sound is kept whole. seconds must
// not be negative, as the cast would turn it into a huge size.
void FileAudioDevice::setMicrophone(const std::vector<float>& sound, int seconds) {
    std::vector<float> frames = sound;
    frames.resize(std::max(sound.size(), static_cast<std::size_t>(seconds) * deviceFramesPerSecond),
                  0.0f);
    writeFile(pathOf("microphone.raw"), std::string(reinterpret_cast<const char*>(frames.data()),
                                                    frames.size() * sizeof(float)));
}

std::vector<float> FileAudioDevice::speaker() const {
    const std::string bytes = contentOf(pathOf("speaker.raw"));
    // The division drops an incomplete float at the end: 10 bytes give 2 frames.
    std::vector<float> frames(bytes.size() / sizeof(float));
    std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
    return frames;
}

RealTimeAudioDevice::RealTimeAudioDevice() {
    fs::create_directories(pathOf("home"));
    fs::create_directories(pathOf("runtime"));
    fs::permissions(pathOf("runtime"), fs::perms::owner_all);

    const std::string format =
        " rate=" + std::to_string(deviceFramesPerSecond) + " channels=1 format=float32le";
    // The server makes the microphone pipe itself. It stops at the first line that fails, and the
    // socket comes last, so that a server that answers has loaded everything.
    // One line of each configuration a line.
    // clang-format off
    writeFile(pathOf("server.pa"),
              ".fail\n"
              "load-module module-null-sink sink_name=speaker" + format + "\n"
              "load-module module-pipe-source source_name=microphone"
                  " file=" + pathOf("microphone") + format + "\n"
              "set-default-sink speaker\n"
              "set-default-source microphone\n"
              "load-module module-native-protocol-unix auth-anonymous=1"
                  " socket=" + pathOf("native") + "\n");
    configure("pcm.!default {\n"
              "    type pulse\n"
              "    server \"unix:" + pathOf("native") + "\"\n"
              "}\n");
    // clang-format on

    startServer();
    try {
        waitForServer();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the server is ended here.
        // The exception already carries the log text.
        server.reset();
        throw;
    }
    // On Linux, opening a FIFO for reading and writing succeeds even with no reader yet, and this
    // end then counts as a reader, so a write raises no SIGPIPE if the server ends. O_NONBLOCK
    // makes a write to a full pipe fail at once, which feed() relies on.
    microphonePipe = ::open(pathOf("microphone").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (microphonePipe < 0) {
        server.reset();
        throw std::runtime_error("cannot open the microphone pipe: " +
                                 std::string(std::strerror(errno)));
    }
    feeder = std::jthread([this](std::stop_token stop) { feed(stop); });
}

RealTimeAudioDevice::~RealTimeAudioDevice() {
    // The thread must have ended before the pipe is closed, or it could write to a closed
    // descriptor or to one reused for something else.
    feeder.request_stop();
    feeder.join();
    ::close(microphonePipe);
}

// Returns at once. The sound follows whatever is still queued, and the feeder sends it at the
// device's pace.
void RealTimeAudioDevice::play(const std::vector<float>& sound) {
    std::lock_guard lock(queueLock);
    queue.insert(queue.end(), sound.begin(), sound.end());
}

// The server stays in the foreground as a child, so that its end can be noticed, and does not quit
// when idle. It loads only server.pa, and its home and runtime folders are the private ones, which
// keeps the user's own PulseAudio setup out of the tests.
void RealTimeAudioDevice::startServer() {
    // clang-format off
    const std::vector<std::string> arguments = {
        "-n", "--file=" + pathOf("server.pa"), "--daemonize=no", "--use-pid-file=no",
        "--system=no", "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
        "--disable-shm=yes", "--log-target=stderr",
    };
    // clang-format on
    const std::vector<std::string> environment = environmentWith({
        {"HOME", pathOf("home")},
        {"XDG_CONFIG_HOME", pathOf("home")},
        {"XDG_RUNTIME_DIR", pathOf("runtime")},
        {"PULSE_STATE_PATH", pathOf("runtime")},
    });
    server.emplace("pulseaudio", arguments, environment, pathOf("server.log"));
}

void RealTimeAudioDevice::waitForServer() {
    const auto deadline = Clock::now() + serverStartLimit;
    while (Clock::now() < deadline) {
        // Checked first, so that a server that failed to start is reported at once with its log
        // instead of after the full ten seconds.
        if (server->ended())
            throw std::runtime_error("PulseAudio ended at start:\n" + server->log());
        if (acceptsConnections(pathOf("native"))) return;
        std::this_thread::sleep_for(serverPollInterval);
    }
    throw std::runtime_error("PulseAudio did not answer in time:\n" + server->log());
}

// What is due is worked out from the time since the start, so sleeping too long is made up in the
// next round. With 1000 frames due and 441 fed, one block goes out, since 882 <= 1000, and the
// next waits, since 1323 > 1000.
void RealTimeAudioDevice::feed(std::stop_token stop) {
    const auto start = Clock::now();
    std::int64_t fed = 0;
    std::vector<float> block(feedBlockFrames);
    while (!stop.stop_requested()) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        const std::int64_t due = elapsed * deviceFramesPerSecond / 1'000'000;
        while (fed + feedBlockFrames <= due) {
            std::size_t fromQueue;
            {
                std::lock_guard lock(queueLock);
                fromQueue = std::min(queue.size(), block.size());
                std::copy_n(queue.begin(), fromQueue, block.begin());
            }
            // Fills the rest of the block with silence, over what the previous block left there.
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(fromQueue), block.end(), 0.0f);
            const auto bytes = static_cast<ssize_t>(block.size() * sizeof(float));
            // A full pipe means the server is behind; the block waits for the next round.
            if (::write(microphonePipe, block.data(), static_cast<std::size_t>(bytes)) != bytes)
                break;
            {
                std::lock_guard lock(queueLock);
                // Samples leave the queue only once their block is written, so a full pipe loses
                // none. play() may run between the two locks, but it adds at the end, so the first
                // fromQueue samples are still the ones sent.
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(fromQueue));
            }
            fed += feedBlockFrames;
        }
        std::this_thread::sleep_for(feedInterval);
    }
}

// No server is started for this socket path, so connecting to it fails.
MissingAudioDevice::MissingAudioDevice() {
    // One line of the configuration a line.
    // clang-format off
    configure("pcm.!default {\n"
              "    type pulse\n"
              "    server \"unix:" + pathOf("no-server") + "\"\n"
              "}\n");
    // clang-format on
}

// Each sound card has a controlC entry, while entries such as timer can exist without one. If
// /dev/snd cannot be opened, the error code leaves the loop empty and the answer is false.
bool machineHasSoundCard() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/dev/snd", ignored)) {
        if (entry.path().filename().string().starts_with("controlC")) return true;
    }
    return false;
}
