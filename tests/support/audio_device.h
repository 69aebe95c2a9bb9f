// Sound devices for tests on machines without a sound card.
//
// Each device is an ALSA configuration of its own in a temporary folder, named by the variable
// ALSA_CONFIG_PATH in place of the machine's configuration; its default PCM is what PortAudio
// then offers as the default input and output device. ALSA and PortAudio read the configuration
// once, when PortAudio starts, and the program never stops PortAudio, so a process sees one
// device for its whole life:
//
// - In-process tests: one kind of device per test binary. Each test that records or plays
//   starts with deviceForThisProcess<KIND>(), which makes the device and points the process at
//   it on its first call.
// - A child process, such as the finished program build/quivel: make the device in the test
//   (on the test's main thread: the real-time device's server ends with the thread that made it),
//   start the child with childEnvironment() as its whole environment (the envp of execve or
//   posix_spawn), and keep the device alive until the child has ended. The child records from
//   and plays to the device as its default input and output.
//
// FileAudioDevice is exact and faster than real time; RealTimeAudioDevice delivers 44100 frames
// a second; MissingAudioDevice offers no device at all.
#ifndef QUIVEL_TESTS_AUDIO_DEVICE_H
#define QUIVEL_TESTS_AUDIO_DEVICE_H

#include "support/server_process.h"
#include "support/temporary_folder.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

constexpr int deviceFramesPerSecond = 44100;

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // The variables, name and value, that point a process at this device.
    std::vector<std::pair<std::string, std::string>> variables() const;
    // Sets the variables in this process; before PortAudio's first use, or they change nothing.
    void useInThisProcess() const;
    // This process's environment with the variables set, as "NAME=value" entries for a child.
    std::vector<std::string> childEnvironment() const;

protected:
    AudioDevice() = default;
    // Writes the ALSA configuration that the variables name.
    void configure(const std::string& configuration) const;
    std::string pathOf(const std::string& name) const { return folder / name; }

private:
    TemporaryFolder folder;
};

// ALSA's "file" plugin over a "null" device: a capture reads raw little-endian 32-bit float mono
// frames from the microphone file, and a playback writes its frames to the speaker file. Every
// stream starts both files afresh.
class FileAudioDevice : public AudioDevice {
public:
    FileAudioDevice();

    // What the microphone hears from the next stream on: the sound, then silence up to `seconds`
    // seconds in all. A recording must not outlast the file: past its end the plugin leaves the
    // capture buffer as it was, which is stale sound and not silence.
    void setMicrophone(const std::vector<float>& sound, int seconds);
    // What the last playback wrote: PortAudio's priming silence, then the played frames.
    std::vector<float> speaker() const;
};

// A PulseAudio server of the device's own, with a null sink for playback and a pipe source for
// the microphone, reached through ALSA's pulse plugin. A feeding thread fills the pipe at 44100
// frames a second, with queued sound or else silence. The server is stopped by its process id.
class RealTimeAudioDevice : public AudioDevice {
public:
    // Starts the server and the feeding; throws std::runtime_error with the server's log when the
    // server does not come up.
    RealTimeAudioDevice();
    ~RealTimeAudioDevice() override;

    // Queues the sound for the microphone, after the sound queued before.
    void play(const std::vector<float>& sound);

private:
    void startServer();
    void waitForServer();
    void feed(std::stop_token stop);

    std::optional<ServerProcess> server;
    int microphonePipe = -1;
    std::mutex queueLock;
    std::deque<float> queue;
    std::jthread feeder;
};

// A default device whose sound server is not running, as on a machine without sound.
class MissingAudioDevice : public AudioDevice {
public:
    MissingAudioDevice();
};

// The process's one device, made and put in use on the first call, which must come before
// PortAudio starts; it lives until the process exits.
template <typename Device>
Device& deviceForThisProcess() {
    static Device device;
    static const bool inUse = (device.useInThisProcess(), true);
    (void)inUse;
    return device;
}

// ALSA finds a card's own devices whatever the configuration says, so a machine with a sound card
// always has some device.
bool machineHasSoundCard();

#endif
