// Deterministic stand-ins for music: notes of one to three tones with a sharp attack and an
// exponential decay, over a faint noise floor. The attack puts each note's loudest frame at its
// start, so the peaks of a recording of it fall on the same frames as those of the song.
#ifndef QUIVEL_TESTS_SYNTHETIC_SONG_H
#define QUIVEL_TESTS_SYNTHETIC_SONG_H

#include "toolkit/collections.h"

#include <cmath>
#include <random>
#include <vector>

inline constexpr int songSampleRate = 44100;

// `seconds` of a song, 44100 float samples a second; the same seed gives the same song.
inline std::vector<float> syntheticSong(unsigned seed, int seconds) {
    constexpr double noiseAmplitude = 0.001;
    constexpr double lowestHz = 200.0;
    constexpr double highestHz = 8000.0;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, noiseAmplitude);

    const std::size_t total = static_cast<std::size_t>(seconds) * songSampleRate;
    std::vector<double> song(total);
    for (double& sample : song) sample = noise(random);

    std::size_t start = 0;
    while (start < total) {
        const std::size_t length =
            static_cast<std::size_t>((0.15 + 0.35 * unit(random)) * songSampleRate);
        const int tones = 1 + static_cast<int>(unit(random) * 3);
        for (int t = 0; t < tones; ++t) {
            // Log-uniform pitch, amplitude well inside the spectrogram's range.
            const double hz = lowestHz * std::pow(highestHz / lowestHz, unit(random));
            const double amplitude = 0.02 + 0.06 * unit(random);
            const double phase = 2.0 * M_PI * unit(random);
            for (std::size_t i = 0; i < length && start + i < total; ++i) {
                const double time = static_cast<double>(i) / songSampleRate;
                song[start + i] +=
                    amplitude * std::exp(-6.0 * time) * std::sin(2.0 * M_PI * hz * time + phase);
            }
        }
        start += length;
    }
    return std::vector<float>(song.begin(), song.end());
}

// The samples that a recording of the sound gives: widened to double, leading zeros dropped.
inline Vector<double> asRecorded(const std::vector<float>& sound) {
    Vector<double> samples;
    bool started = false;
    for (float sample : sound) {
        started = started || sample != 0.0f;
        if (started) samples.add(sample);
    }
    return samples;
}

// The samples from `fromSecond`, for `seconds` seconds.
inline std::vector<float> excerpt(const std::vector<float>& song, int fromSecond, int seconds) {
    auto first = song.begin() + static_cast<std::ptrdiff_t>(fromSecond) * songSampleRate;
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(seconds) * songSampleRate);
}

#endif
