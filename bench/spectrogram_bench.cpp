// getSpectrogram of a five-second recording beside its floor: the bare FFTW plan, execute and
// destroy of each of its 430 frames, with the frames made ready beforehand.
#include "microphone.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int recordingSamples = 5 * 44100;
constexpr int frameSize = 1024;
constexpr int hop = frameSize / 2;
constexpr int frames = recordingSamples / hop;

// Three tones and a little noise, the same on every run.
Vector<double> fiveSecondRecording() {
    std::mt19937 generator(20240611);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    Vector<double> sample;
    for (int t = 0; t < recordingSamples; ++t) {
        sample.add(0.3 * std::sin(t * 0.031) + 0.2 * std::sin(t * 0.173) + 0.1 * std::sin(t * 0.9) +
                   noise(generator));
    }
    return sample;
}

struct FftwFree {
    void operator()(void* memory) const { fftw_free(memory); }
};

// The windowed, scaled frames that getSpectrogram transforms, and the spectrum they go to.
class FloorFrames {
public:
    explicit FloorFrames(const Vector<double>& sample)
        : input(fftw_alloc_real(static_cast<std::size_t>(frames) * frameSize)),
          spectrum(fftw_alloc_complex(frameSize)) {
        for (int f = 0; f < frames; ++f) {
            for (int i = 0; i < frameSize; ++i) {
                const int p = f * hop + i;
                const double s = p < sample.size() ? sample.get(p) : 0.0;
                frame(f)[i] = (s * windowHanning(i, frameSize)) * 500000.0;
            }
        }
    }

    void transformAll() {
        for (int f = 0; f < frames; ++f) {
            fftw_plan plan =
                fftw_plan_dft_r2c_1d(frameSize, frame(f), spectrum.get(), FFTW_ESTIMATE);
            fftw_execute(plan);
            fftw_destroy_plan(plan);
        }
        benchmark::DoNotOptimize(spectrum.get()[0][0]);
    }

private:
    double* frame(int f) { return input.get() + static_cast<std::ptrdiff_t>(f) * frameSize; }

    std::unique_ptr<double[], FftwFree> input;
    std::unique_ptr<fftw_complex[], FftwFree> spectrum;
};

void BM_GetSpectrogramFiveSeconds(benchmark::State& state) {
    const Vector<double> sample = fiveSecondRecording();
    for (auto _ : state) benchmark::DoNotOptimize(getSpectrogram(sample));
}
BENCHMARK(BM_GetSpectrogramFiveSeconds)->Unit(benchmark::kMillisecond);

void BM_FftwFloorFiveSeconds(benchmark::State& state) {
    FloorFrames floor(fiveSecondRecording());
    for (auto _ : state) floor.transformAll();
}
BENCHMARK(BM_FftwFloorFiveSeconds)->Unit(benchmark::kMillisecond);

// Both in turn in every iteration, so that they share the machine's state; "ratio" is the
// spectrogram's time over the floor's.
void BM_SpectrogramOverFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Vector<double> sample = fiveSecondRecording();
    FloorFrames floor(sample);
    Clock::duration floorTime{};
    Clock::duration spectrogramTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        floor.transformAll();
        const auto between = Clock::now();
        benchmark::DoNotOptimize(getSpectrogram(sample));
        const auto end = Clock::now();
        floorTime += between - start;
        spectrogramTime += end - between;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["floor_ms"] =
        std::chrono::duration<double, std::milli>(floorTime).count() / iterations;
    state.counters["spectrogram_ms"] =
        std::chrono::duration<double, std::milli>(spectrogramTime).count() / iterations;
    state.counters["ratio"] =
        std::chrono::duration<double>(spectrogramTime) / std::chrono::duration<double>(floorTime);
}
BENCHMARK(BM_SpectrogramOverFloor)->Unit(benchmark::kMillisecond);

}  // namespace
