// Measurements on interleaved 16-bit stereo output, shared by the mixer and sound tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace signal_measure {

inline std::vector<double> Channel(const std::vector<int16_t>& stereo, int channel, size_t skip = 0) {
  std::vector<double> out;
  for (size_t i = 2 * skip + channel; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

// Frequency from the rising zero crossings, each placed by linear interpolation.
inline double Frequency(const std::vector<double>& x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = double(i - 1) + -x[i - 1] / (x[i] - x[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

inline double Rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

inline double PeakAbs(const std::vector<double>& x) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  return peak;
}

// Largest change between neighbouring values of x[from, to).
inline double LargestStep(const std::vector<double>& x, size_t from, size_t to) {
  double step = 0;
  for (size_t i = from + 1; i < to && i < x.size(); ++i) step = std::max(step, std::abs(x[i] - x[i - 1]));
  return step;
}

// 16-bit mono sine samples: `frequency` Hz at `rate` samples per second.
inline std::vector<int16_t> Sine(double frequency, double rate, size_t count, double amplitude) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate)));
  }
  return out;
}

}  // namespace signal_measure
