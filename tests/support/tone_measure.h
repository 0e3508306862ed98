// Measures of a tone in captured output: its frequency from the zero crossings, and the strongest
// other component near it from a windowed discrete Fourier transform.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// The left side of `count` interleaved stereo frames from frame `from` on.
inline std::vector<double> LeftSide(const std::vector<float>& frames, size_t from, size_t count) {
    std::vector<double> side;
    for (size_t i = from; i < from + count && 2 * i < frames.size(); ++i) side.push_back(frames[2 * i]);
    return side;
}

// The frequency of a tone from its upward zero crossings, each placed between its two samples by
// linear interpolation: a glitch or a drifting rate moves them.
inline double ZeroCrossingHertz(const std::vector<double>& x, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            last = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (crossings++ == 0) first = last;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// The strongest component within `span` Hz of the tone at `hertz`, outside the tone's own main
// lobe, in dB relative to the tone. A four-term Blackman-Harris window keeps the tone's own side
// lobes below -90 dB; the spectrum is looked at in steps of 1 Hz.
inline double StrongestNearbyDb(const std::vector<double>& x, double rate, double hertz, double span) {
    const size_t n = x.size();
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
        windowed[i] = x[i] * (0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a));
    }
    auto amplitude = [&](double f) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI * f / rate);
        std::complex<double> turn = 1, sum = 0;
        for (double v : windowed) {
            sum += v * turn;
            turn *= step;
        }
        return std::abs(sum);
    };
    // The main lobe is four bins either side; beyond six its skirt is below -90 dB.
    const double lobe = 6 * rate / static_cast<double>(n);
    const double tone = amplitude(hertz);
    double strongest = 0;
    for (double f = hertz - span; f <= hertz + span; f += 1) {
        if (std::fabs(f - hertz) > lobe) strongest = std::max(strongest, amplitude(f));
    }
    return 20 * std::log10(strongest / tone);
}
