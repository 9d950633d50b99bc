#pragma once
// Peak normalisation of a clip of signed 16-bit mono samples: the clip is
// scaled so that its peak reaches a target level, with the gain bounded so a
// quiet recording is not blown up into noise. Used by the voice encoders
// before encoding.
#include <cstddef>
#include <cstdint>
#include <vector>

class TLargeFile;

class TFilter_NormalizeLoudness {
public:
    // Normalises, in place, a stream holding signed 16-bit little-endian mono
    // samples (size / 2 of them); the stream is left positioned at 0 and its
    // size does not change. Two passes over the 16-bit samples (the peak,
    // then the scaling) give exactly the results of the three steps below
    // without a buffer of the whole clip.
    void Process(TLargeFile& stream);
    // The same on samples in memory.
    void Process(int16_t* data, size_t count);

    // For a caller that scales a clip piece by piece: the gain Process gives
    // a clip whose largest magnitude is most (0..32768), setting peak as
    // Process does, and what Process makes of every sample value at a gain,
    // indexed by the value + 32768.
    double GainFor(int most);
    static std::vector<int16_t> ScaleTable(double gain);

    // The three steps of Process, usable on their own.
    void LoadSamples(TLargeFile& stream);
    void Normalize();
    void SaveSamples(TLargeFile& stream);

    std::vector<double> samples;   // fractions of full scale; after Normalize, scaled values
    double peak = 0.0;             // largest |sample| of the last load
    double maxGain = 1.7;          // upper bound of the gain
    double targetPeak = 1.5;       // level the peak is scaled to; written by the encoder
};

// The one filter of the process.
extern TFilter_NormalizeLoudness NormalizeLoudnessFilter;
