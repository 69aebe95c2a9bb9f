// This file contains the inner parts of the recording and playback streams: the sample rate and
// buffer size they run at, the record each operation shares with its callback, the frame count of
// a recording, and the two callbacks that PortAudio runs on its audio thread. Only microphone.cpp
// hands the callbacks to PortAudio; the rest of the program never calls them and includes
// microphone.h only. They are declared here so that their arithmetic can be tested one call at a
// time.
#ifndef QUIVEL_MICROPHONE_STREAM_H
#define QUIVEL_MICROPHONE_STREAM_H

#include <portaudio.h>

#include <cstdint>

constexpr int sampleRate = 44100;
constexpr int framesPerBuffer = 512;

// What a stream and its callback share. The callback alone advances frameIndex while the stream
// runs; the operation reads the record only once the stream has been closed.
struct CaptureRecord {
    std::int32_t frameIndex;  // next frame to write (recording) or to read (playback)
    std::int32_t frameCount;  // frames in samples
    float* samples;
};

// The frame count of a recording of that many seconds. A count whose bytes do not fit a signed
// 32-bit integer, or a negative one, raises `error` with "Could not allocate record array.\n".
int recordFrameCount(int seconds);

// Copies the input's frames into the record until it is full, and then answers paComplete.
// A null input records zeros.
int recordCallback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                   void* userData);

// Copies the record's frames to the output; the last buffer is padded with zeros and answers
// paComplete.
int playCallback(const void* input, void* output, unsigned long frames,
                 const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                 void* userData);

#endif
