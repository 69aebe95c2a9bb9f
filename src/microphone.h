// This file contains recording and playing sound through PortAudio's default devices, and the
// spectrogram of a recording with its window and normalisation.
#ifndef QUIVEL_MICROPHONE_H
#define QUIVEL_MICROPHONE_H

#include "toolkit/collections.h"

// Records that many seconds (0 to 12173) of mono sound from the default input device, at 44100
// samples a second, printing the banner, one "time = Ns" line a second and "finished recording".
// The result starts at the first sample that is not exactly zero; silence gives an empty vector.
// A count out of range, no default input device or a stream that will not open raise `error`.
Vector<double> getMicrophoneSample(int seconds);

// Plays the samples on the default output device after printing "now playing back", and returns
// once they have been played. Raises `error` when there is no default output device.
void playSample(Vector<double> sample);

// The weight of sample i of a frame of n samples: 0.54 - 0.46 cos(6.2831853 (i / (n - 1))).
double windowHanning(int i, int n);

// Divides every cell by 96 decibels and clamps it to [0, 1]; NaN stays NaN.
void normalize(Grid<double>& grid);

// The normalised spectrogram: 512 rows, with frequency bin 0 in the last row, and one column per
// 512 samples, each column the transform of the 1024 samples that start there.
Grid<double> getSpectrogram(Vector<double> sample);

#endif
