// This file contains PortAudio's set-up and streams for recording and playback, with the callbacks
// that fill and drain their record, then the spectrogram: the window, the Fourier transform of
// each frame through FFTW, and the normalisation.
#include "microphone.h"
#include "microphone_stream.h"

#include "toolkit/errors.h"

#include <alsa/asoundlib.h>
#include <fftw3.h>
#include <jack/jack.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FreeBuffer {
    void operator()(float* buffer) const { std::free(buffer); }
};
using RecordBuffer = std::unique_ptr<float[], FreeBuffer>;

struct CloseStream {
    void operator()(PaStream* stream) const { Pa_CloseStream(stream); }
};
using Stream = std::unique_ptr<PaStream, CloseStream>;

enum class Direction { input, output };

const char* wordFor(Direction direction) {
    return direction == Direction::input ? "input" : "output";
}

// PortAudio's text for the failure, or the host's own when PortAudio only passes it on.
std::string errorText(PaError code) {
    if (code == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host && host->errorText && *host->errorText) return host->errorText;
    }
    return Pa_GetErrorText(code);
}

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// While PortAudio looks for devices, ALSA reports every configured device that has no card
// behind it, and JACK that no server runs; neither is a failure of ours, and a missing device
// is reported in words afterwards. ALSA speaks again once the probe is over, so that a device
// that fails to open still says why. JACK stays quiet: PortAudio installs its own handler when
// it does reach a server.
class QuietDeviceProbe {
public:
    QuietDeviceProbe() {
        jack_set_error_function(ignoreJackMessage);
        jack_set_info_function(ignoreJackMessage);
        snd_lib_error_set_handler(ignoreAlsaMessage);
    }
    ~QuietDeviceProbe() { snd_lib_error_set_handler(nullptr); }
    QuietDeviceProbe(const QuietDeviceProbe&) = delete;
    QuietDeviceProbe& operator=(const QuietDeviceProbe&) = delete;
};

// Every operation initialises PortAudio, so that playback works before any recording; nothing
// terminates it, and a further call only counts one more user.
void initializePortAudio() {
    PaError result;
    {
        QuietDeviceProbe quiet;
        result = Pa_Initialize();
    }
    if (result != paNoError) error("Could not start PortAudio: " + errorText(result));
}

constexpr int channelCount = 1;

PaStreamParameters defaultDeviceParameters(Direction direction) {
    const bool input = direction == Direction::input;
    const PaDeviceIndex device = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info) error(std::string("No default ") + wordFor(direction) + " device.");

    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channelCount;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency =
        input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    parameters.hostApiSpecificStreamInfo = nullptr;
    return parameters;
}

Stream startStream(Direction direction, const PaStreamParameters& parameters,
                   PaStreamCallback* callback, CaptureRecord& record) {
    const bool input = direction == Direction::input;
    PaStream* handle = nullptr;
    const PaError opened =
        Pa_OpenStream(&handle, input ? &parameters : nullptr, input ? nullptr : &parameters,
                      sampleRate, framesPerBuffer, paClipOff, callback, &record);
    if (opened != paNoError) {
        error(std::string("Could not open the default ") + wordFor(direction) +
              " device: " + errorText(opened));
    }
    Stream stream(handle);
    const PaError started = Pa_StartStream(handle);
    if (started != paNoError) {
        error(std::string("Could not start the default ") + wordFor(direction) +
              " device: " + errorText(started));
    }
    return stream;
}

// The frames a callback of that many frames moves: all of them while the record has that many
// left, else those left.
unsigned long framesThisCall(const CaptureRecord& record, unsigned long frames) {
    const auto framesLeft = static_cast<unsigned long>(record.frameCount - record.frameIndex);
    return std::min(framesLeft, frames);
}

// A call that moves fewer frames than it was asked for is the stream's last: paComplete, else
// paContinue.
int callbackAnswer(unsigned long copied, unsigned long frames) {
    return copied < frames ? paComplete : paContinue;
}

// The recording from its first frame that is not exactly zero; NaN counts as sound.
Vector<double> fromFirstSound(const float* samples, int count) {
    Vector<double> sample;
    bool sounding = false;
    for (int i = 0; i < count; ++i) {
        if (samples[i] != 0.0f) sounding = true;
        if (sounding) sample.add(samples[i]);
    }
    return sample;
}

// The byte count of a recording is a signed 32-bit integer, which bounds its length.
constexpr int maxRecordSeconds = INT_MAX / (sampleRate * static_cast<int>(sizeof(float)));
static_assert(maxRecordSeconds == 12173);
constexpr int recordPollMilliseconds = 1000;
constexpr int playPollMilliseconds = 100;
const char* const recordAllocationFailure = "Could not allocate record array.\n";

}  // namespace

int recordFrameCount(int seconds) {
    if (seconds < 0 || seconds > maxRecordSeconds) error(recordAllocationFailure);
    return seconds * sampleRate;
}

int recordCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* userData) {
    auto& record = *static_cast<CaptureRecord*>(userData);
    const unsigned long copied = framesThisCall(record, frames);

    float* target = record.samples + record.frameIndex;
    if (input) {
        std::copy_n(static_cast<const float*>(input), copied, target);
    } else {
        std::fill_n(target, copied, 0.0f);
    }
    record.frameIndex += static_cast<std::int32_t>(copied);
    return callbackAnswer(copied, frames);
}

int playCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* userData) {
    auto& record = *static_cast<CaptureRecord*>(userData);
    const unsigned long copied = framesThisCall(record, frames);

    auto* out = static_cast<float*>(output);
    std::copy_n(record.samples + record.frameIndex, copied, out);
    std::fill_n(out + copied, frames - copied, 0.0f);
    record.frameIndex += static_cast<std::int32_t>(copied);
    return callbackAnswer(copied, frames);
}

Vector<double> getMicrophoneSample(int seconds) {
    const int frameCount = recordFrameCount(seconds);
    const std::size_t byteCount = static_cast<std::size_t>(frameCount) * sizeof(float);
    RecordBuffer buffer(static_cast<float*>(std::malloc(byteCount)));
    if (!buffer && byteCount > 0) error(recordAllocationFailure);
    // Frames the callback never writes read as silence.
    std::fill_n(buffer.get(), frameCount, 0.0f);
    CaptureRecord record{0, frameCount, buffer.get()};

    initializePortAudio();
    Stream stream = startStream(Direction::input, defaultDeviceParameters(Direction::input),
                                recordCallback, record);

    // Not flushed: the console shows the banner with the first progress line.
    std::cout << "\n=== Now recording ===\n";
    int elapsed = 0;
    while (Pa_IsStreamActive(stream.get()) == 1) {
        Pa_Sleep(recordPollMilliseconds);
        ++elapsed;
        if (elapsed <= seconds) std::cout << "time = " << elapsed << "s" << std::endl;
    }
    std::cout << "finished recording" << std::endl;
    stream.reset();

    return fromFirstSound(buffer.get(), frameCount);
}

void playSample(Vector<double> sample) {
    std::vector<float> buffer(static_cast<std::size_t>(sample.size()));
    for (int i = 0; i < sample.size(); ++i)
        buffer[static_cast<std::size_t>(i)] = static_cast<float>(sample.get(i));
    CaptureRecord record{0, sample.size(), buffer.data()};

    initializePortAudio();
    const PaStreamParameters parameters = defaultDeviceParameters(Direction::output);
    std::cout << "now playing back" << std::endl;
    Stream stream = startStream(Direction::output, parameters, playCallback, record);
    while (Pa_IsStreamActive(stream.get()) == 1) Pa_Sleep(playPollMilliseconds);
}

namespace {

constexpr double windowBase = 0.54;
constexpr double windowSwing = 0.46;
// Short of 2π by about 7.2e-9; the stored fingerprints were made with this value.
constexpr double windowTurn = 6.2831853;

}  // namespace

double windowHanning(int i, int n) {
    const double quotient = static_cast<double>(i) / static_cast<double>(n - 1);
    return windowBase - windowSwing * std::cos(windowTurn * quotient);
}

namespace {

// Decibels that normalise to 1.0.
constexpr double fullScaleDecibels = 96.0;

}  // namespace

void normalize(Grid<double>& grid) {
    for (int row = 0; row < grid.numRows(); ++row) {
        for (int col = 0; col < grid.numCols(); ++col) {
            double x = grid[row][col] / fullScaleDecibels;
            if (x > 1.0) x = 1.0;
            if (x < 0.0) x = 0.0;
            grid[row][col] = x;
        }
    }
}

namespace {

constexpr int frameSize = 1024;
// A real transform of frameSize samples has frameSize / 2 bins below Nyquist, one row each.
constexpr int binRows = frameSize / 2;
constexpr int hop = frameSize / 2;
constexpr double inputScale = 500000.0;
// Exactly 1/512, on both parts of every bin.
constexpr double binScale = 2.0 / frameSize;

struct FftwFree {
    void operator()(fftw_complex* buffer) const { fftw_free(buffer); }
};
using Spectrum = std::unique_ptr<fftw_complex[], FftwFree>;

struct FftwDestroyPlan {
    void operator()(fftw_plan plan) const { fftw_destroy_plan(plan); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, FftwDestroyPlan>;

}  // namespace

Grid<double> getSpectrogram(Vector<double> sample) {
    const int n = sample.size();
    const int columns = n / hop;
    Grid<double> spectrogram(binRows, columns);

    Spectrum spectrum(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * frameSize)));
    if (!spectrum) error("Could not allocate memory for the spectrogram's Fourier transform.");
    // Aligned as fftw_malloc would align it, so that the transform may use vector instructions.
    alignas(64) double frame[frameSize];
    // The same weights for every frame: one cos each per call, not per frame.
    double weights[frameSize];
    for (int i = 0; i < frameSize; ++i) weights[i] = windowHanning(i, frameSize);
    const double decibelFactor = 10.0 / std::log(10.0);

    for (int f = 0; f < columns; ++f) {
        for (int i = 0; i < frameSize; ++i) {
            const int p = f * hop + i;
            const double s = p < n ? sample.get(p) : 0.0;
            frame[i] = (s * weights[i]) * inputScale;
        }

        // FFTW_ESTIMATE plans without touching either array.
        Plan plan(fftw_plan_dft_r2c_1d(frameSize, frame, spectrum.get(), FFTW_ESTIMATE));
        if (!plan) error("Could not plan the spectrogram's Fourier transform.");
        fftw_execute(plan.get());
        plan.reset();

        for (int k = 0; k < binRows; ++k) {
            double& re = spectrum[k][0];
            double& im = spectrum[k][1];
            re = re * binScale;
            im = im * binScale;
            const double power = re * re + im * im;
            spectrogram.set(binRows - 1 - k, f, decibelFactor * std::log(power));
        }
    }
    spectrum.reset();

    normalize(spectrogram);
    return spectrogram;
}
