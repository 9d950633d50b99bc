#include "audio/filter_loudnessnormalization.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/largefile.h"

namespace {

constexpr int kPiece = 1024; // samples per read or write

} // namespace

TFilter_NormalizeLoudness NormalizeLoudnessFilter;

void TFilter_NormalizeLoudness::LoadSamples(TLargeFile& stream)
{
    const int64_t n = stream.GetSize() / 2;
    samples.clear();
    stream.SetPosition(0);
    peak = 0.0;
    samples.reserve(static_cast<size_t>(n));

    uint8_t buf[kPiece * 2];
    int64_t left = n;
    while (left > 0) {
        const int want = static_cast<int>(std::min<int64_t>(left, kPiece));
        const int got = stream.Read(buf, want * 2) / 2;
        for (int i = 0; i < got; ++i) {
            const int16_t s = static_cast<int16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
            const double x = s / 32768.0;
            samples.push_back(x);
            peak = std::max(peak, std::fabs(x));
        }
        if (got < want)
            break;
        left -= got;
    }
}

void TFilter_NormalizeLoudness::Normalize()
{
    double gain = peak == 0.0 ? 1.0 : targetPeak / peak;
    if (gain > maxGain)
        gain = maxGain;
    for (double& x : samples) {
        double y = (x * gain) * 32768.0;
        if (y > 32767.0)
            y = 32767.0;
        else if (y < -32767.0)
            y = -32767.0;
        x = y;
    }
}

void TFilter_NormalizeLoudness::SaveSamples(TLargeFile& stream)
{
    stream.SetPosition(0);
    const size_t n = std::min<size_t>(static_cast<size_t>(stream.GetSize() / 2), samples.size());
    uint8_t buf[kPiece * 2];
    size_t i = 0;
    while (i < n) {
        const size_t count = std::min<size_t>(n - i, kPiece);
        for (size_t k = 0; k < count; ++k) {
            // Truncation toward zero; the clamp only guards samples that
            // were never normalised.
            const double y = std::clamp(samples[i + k], -32768.0, 32767.0);
            const uint16_t s = static_cast<uint16_t>(static_cast<int16_t>(y));
            buf[2 * k] = static_cast<uint8_t>(s);
            buf[2 * k + 1] = static_cast<uint8_t>(s >> 8);
        }
        stream.Write(buf, static_cast<int32_t>(count * 2));
        i += count;
    }
}

namespace {

// What Normalize and SaveSamples make of one sample: the same double
// arithmetic, so that both ways agree to the sample.
inline int16_t Scaled(int16_t s, double gain)
{
    const double x = s / 32768.0;
    double y = (x * gain) * 32768.0;
    if (y > 32767.0)
        y = 32767.0;
    else if (y < -32767.0)
        y = -32767.0;
    return static_cast<int16_t>(y);
}

int MagnitudeOf(int16_t s) { return s < 0 ? -static_cast<int>(s) : s; }

} // namespace

double TFilter_NormalizeLoudness::GainFor(int most)
{
    peak = most / 32768.0;
    const double gain = peak == 0.0 ? 1.0 : targetPeak / peak;
    return gain > maxGain ? maxGain : gain;
}

std::vector<int16_t> TFilter_NormalizeLoudness::ScaleTable(double gain)
{
    // Made by the same arithmetic, so the same samples, at a lookup each.
    std::vector<int16_t> table(65536);
    for (int v = -32768; v <= 32767; ++v)
        table[static_cast<size_t>(v + 32768)] = Scaled(static_cast<int16_t>(v), gain);
    return table;
}

void TFilter_NormalizeLoudness::Process(int16_t* data, size_t count)
{
    samples.clear();
    int most = 0;
    for (size_t i = 0; i < count; ++i)
        most = std::max(most, MagnitudeOf(data[i]));
    const double gain = GainFor(most);
    if (count < 4 * 65536) {
        for (size_t i = 0; i < count; ++i)
            data[i] = Scaled(data[i], gain);
        return;
    }
    // A long clip is scaled through a table of every sample value's result.
    const std::vector<int16_t> table = ScaleTable(gain);
    const int16_t* result = table.data() + 32768;
    for (size_t i = 0; i < count; ++i)
        data[i] = result[data[i]];
}

void TFilter_NormalizeLoudness::Process(TLargeFile& stream)
{
    samples.clear();
    const int64_t n = stream.GetSize() / 2;
    int16_t piece[kPiece];
    uint8_t* bytes = reinterpret_cast<uint8_t*>(piece);

    // The peak.
    int most = 0;
    stream.SetPosition(0);
    for (int64_t left = n; left > 0;) {
        const int want = static_cast<int>(std::min<int64_t>(left, kPiece));
        const int got = stream.Read(bytes, want * 2) / 2;
        for (int i = 0; i < got; ++i)
            most = std::max(most, MagnitudeOf(static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))));
        if (got < want)
            break;
        left -= got;
    }
    peak = most / 32768.0;
    double gain = peak == 0.0 ? 1.0 : targetPeak / peak;
    if (gain > maxGain)
        gain = maxGain;

    // The scaling, piece by piece in place.
    for (int64_t at = 0; at < n;) {
        const int want = static_cast<int>(std::min<int64_t>(n - at, kPiece));
        stream.SetPosition(at * 2);
        const int got = stream.Read(bytes, want * 2) / 2;
        for (int i = 0; i < got; ++i) {
            const uint16_t y = static_cast<uint16_t>(
                Scaled(static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)), gain));
            bytes[2 * i] = static_cast<uint8_t>(y);
            bytes[2 * i + 1] = static_cast<uint8_t>(y >> 8);
        }
        stream.SetPosition(at * 2);
        stream.Write(bytes, got * 2);
        if (got < want)
            break;
        at += got;
    }
    stream.SetPosition(0);
}
