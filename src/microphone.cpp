#include "microphone.h"

#include "toolkit/errors.h"

#include <fftw3.h>

#include <cmath>
#include <memory>

namespace {

constexpr int frameSize = 1024;
constexpr int rows = frameSize / 2;
constexpr int hop = frameSize / 2;
constexpr double inputScale = 500000.0;
// Exactly 1/512, on both parts of every bin.
constexpr double binScale = 2.0 / frameSize;
// Decibels that normalise to 1.0.
constexpr double fullScaleDecibels = 96.0;

constexpr double windowBase = 0.54;
constexpr double windowSwing = 0.46;
// Short of 2π by about 7.2e-9; the stored fingerprints were made with this value.
constexpr double windowTurn = 6.2831853;

struct FftwFree {
    void operator()(fftw_complex* buffer) const { fftw_free(buffer); }
};
using Spectrum = std::unique_ptr<fftw_complex[], FftwFree>;

struct FftwDestroyPlan {
    void operator()(fftw_plan plan) const { fftw_destroy_plan(plan); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, FftwDestroyPlan>;

}  // namespace

double windowHanning(int i, int n) {
    const double quotient = static_cast<double>(i) / static_cast<double>(n - 1);
    return windowBase - windowSwing * std::cos(windowTurn * quotient);
}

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

Grid<double> getSpectrogram(Vector<double> sample) {
    const int n = sample.size();
    const int columns = n / hop;
    Grid<double> spectrogram(rows, columns);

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

        for (int k = 0; k < rows; ++k) {
            double& re = spectrum[k][0];
            double& im = spectrum[k][1];
            re = re * binScale;
            im = im * binScale;
            const double power = re * re + im * im;
            spectrogram.set(rows - 1 - k, f, decibelFactor * std::log(power));
        }
    }
    spectrum.reset();

    normalize(spectrogram);
    return spectrogram;
}
