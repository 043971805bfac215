#include "mixer/SincBank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>

namespace mixer {

namespace {

// Quarter octaves from the output rate up to 64 times it (MaxStepFrames).
constexpr int BandsPerOctave = 4;
constexpr int Bands = 6 * BandsPerOctave + 1;
constexpr double KaiserBeta = 9.0;
// At the base taps the passband ends at 0.4 of the sample rate and the stopband
// starts at its Nyquist frequency; the transition narrows as taps are added.
constexpr double BaseTransition = 0.1;
// Any window of 16-bit samples times a row stays inside 32 bits below this sum.
constexpr int64_t CoefficientSumLimit = 65535;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// Playback speed of band b relative to the output rate: the top of its quarter octave.
double BandSpeed(int band) { return std::pow(2.0, double(band) / BandsPerOctave); }

int BandFor(uint32_t step) {
  if (step <= (1u << 16)) return 0;
  const int band = static_cast<int>(std::ceil(BandsPerOctave * std::log2(double(step) / 65536.0) - 1e-9));
  return std::clamp(band, 0, Bands - 1);
}

struct Design {
  uint32_t taps;
  double cutoff;  // cycles per sample of the voice
};

Design DesignFor(int band) {
  const double speed = BandSpeed(band);
  const uint32_t wanted = static_cast<uint32_t>(std::ceil(SincBaseTaps * speed / 16.0)) * 16;
  const uint32_t taps = std::min(wanted, SincMaxTaps);
  // Past the widest table the transition cannot narrow further: keep some passband.
  const double cutoff = std::max(0.5 / speed - BaseTransition * SincBaseTaps / taps, 0.2 / speed);
  return {taps, cutoff};
}

// The windowed sinc at each tap for a position `fraction` past the centre sample,
// its sum made 1 so that a steady level passes unchanged at every phase.
std::vector<double> Phase(const Design& d, double fraction) {
  std::vector<double> h(d.taps);
  const double half = d.taps / 2.0;
  double sum = 0;
  for (uint32_t t = 0; t < d.taps; ++t) {
    const double x = double(t) - (half - 1) - fraction;
    const double arg = 2 * d.cutoff * x;
    const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    const double r = x / half;
    const double window = r * r < 1 ? BesselI0(KaiserBeta * std::sqrt(1 - r * r)) / BesselI0(KaiserBeta) : 0.0;
    h[t] = sinc * window;
    sum += h[t];
  }
  for (double& v : h) v /= sum;
  return h;
}

// Largest sum over taps of a row's values: what a window of 16-bit samples can multiply
// up to in the kernels.
int64_t LargestWeight(const std::vector<std::vector<int16_t>>& rows) {
  int64_t largest = 0;
  for (const std::vector<int16_t>& row : rows) {
    int64_t weight = 0;
    for (const int16_t v : row) weight += std::abs(v);
    largest = std::max(largest, weight);
  }
  return largest;
}

std::vector<std::vector<int16_t>> Quantise(const std::vector<std::vector<double>>& phases, double scale) {
  std::vector<std::vector<int16_t>> out;
  for (const std::vector<double>& h : phases) {
    std::vector<int16_t> row(h.size());
    for (size_t t = 0; t < h.size(); ++t) row[t] = static_cast<int16_t>(std::lround(std::clamp(h[t] * scale, -32767.0, 32767.0)));
    out.push_back(std::move(row));
  }
  return out;
}

// Per phase the weights, and the slopes of the middle taps: half the
// difference between the phases either side.
struct Rows {
  std::vector<std::vector<double>> weights, slopes;
};

Rows RowsFor(const Design& d) {
  Rows rows;
  const uint32_t first = (d.taps - SincBank::SlopesFor(d.taps)) / 2;
  for (uint32_t p = 0; p < SincPhases; ++p) {
    rows.weights.push_back(Phase(d, double(p) / SincPhases));
    const std::vector<double> before = Phase(d, (double(p) - 1) / SincPhases);
    const std::vector<double> after = Phase(d, (double(p) + 1) / SincPhases);
    std::vector<double> slope;
    for (uint32_t t = first; t < d.taps - first; ++t) slope.push_back((after[t] - before[t]) / 2);
    rows.slopes.push_back(std::move(slope));
  }
  return rows;
}

std::unique_ptr<SincBank> Build(int band) {
  const Design d = DesignFor(band);
  const Rows designed = RowsFor(d);
  double scale = 32768;
  std::vector<std::vector<int16_t>> weights = Quantise(designed.weights, scale);
  while (LargestWeight(weights) > CoefficientSumLimit) {
    scale *= 0.98;
    weights = Quantise(designed.weights, scale);
  }
  const std::vector<std::vector<int16_t>> slopes = Quantise(designed.slopes, scale);
  auto bank = std::make_unique<SincBank>();
  bank->taps = d.taps;
  bank->slopes = SincBank::SlopesFor(d.taps);
  bank->unit = static_cast<float>(1.0 / scale);
  bank->rows.resize(size_t(SincPhases) * bank->Stride());
  for (uint32_t p = 0; p < SincPhases; ++p) {
    const auto row = bank->rows.begin() + p * bank->Stride();
    std::copy(slopes[p].begin(), slopes[p].end(), std::copy(weights[p].begin(), weights[p].end(), row));
  }
  return bank;
}

}  // namespace

const SincBank& SincBankFor(uint32_t step) {
  static std::array<std::once_flag, Bands> once;
  // Never destroyed, as the mixer's own state: voices may point into them until exit.
  static auto& banks = *new std::array<std::unique_ptr<SincBank>, Bands>;
  const int band = BandFor(step);
  std::call_once(once[size_t(band)], [band] { banks[size_t(band)] = Build(band); });
  return *banks[size_t(band)];
}

}  // namespace mixer
