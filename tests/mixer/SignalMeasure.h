// Measurements on interleaved 16-bit stereo output, shared by the mixer and sound tests.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <utility>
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

// Signal to noise and distortion in dB: the sine of `frequency` (with any phase and a
// constant) fitted by least squares, against everything the fit leaves.
inline double Sinad(const std::vector<double>& x, double frequency, double rate) {
  // Normal equations of the fit on sin, cos and 1.
  double a[3][4] = {};
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 2 * std::numbers::pi * frequency * double(i) / rate;
    const double basis[3] = {std::sin(w), std::cos(w), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) a[r][c] += basis[r] * basis[c];
      a[r][3] += basis[r] * x[i];
    }
  }
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = a[r][p] / a[p][p];
      for (int c = 0; c < 4; ++c) a[r][c] -= f * a[p][c];
    }
  }
  double signal = 0, rest = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 2 * std::numbers::pi * frequency * double(i) / rate;
    const double sine = a[0][3] / a[0][0] * std::sin(w) + a[1][3] / a[1][1] * std::cos(w);
    const double left = x[i] - sine - a[2][3] / a[2][2];
    signal += sine * sine;
    rest += left * left;
  }
  return 10 * std::log10(signal / rest);
}

// Power per bin of x's first power-of-two values under a Hann window; bin b is
// b * rate / size Hz.
inline std::vector<double> PowerSpectrum(const std::vector<double>& x) {
  size_t n = 1;
  while (2 * n <= x.size()) n *= 2;
  std::vector<std::complex<double>> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = x[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n)));
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(v[i], v[j]);
  }
  for (size_t len = 2; len <= n; len *= 2) {
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= turn) {
        const std::complex<double> u = v[i + k], t = w * v[i + k + len / 2];
        v[i + k] = u + t;
        v[i + k + len / 2] = u - t;
      }
    }
  }
  std::vector<double> power(n / 2);
  for (size_t b = 0; b < n / 2; ++b) power[b] = std::norm(v[b]);
  return power;
}

// dB of the power below `edge` Hz over the power from there up to half the rate.
inline double PowerBelowOverAbove(const std::vector<double>& x, double edge, double rate) {
  const std::vector<double> power = PowerSpectrum(x);
  const double binHz = rate / double(2 * power.size());
  double below = 0, above = 0;
  for (size_t b = 0; b < power.size(); ++b) (double(b) * binHz < edge ? below : above) += power[b];
  return 10 * std::log10(below / above);
}

}  // namespace signal_measure
