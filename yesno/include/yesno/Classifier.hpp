#pragma once
// Tells a spoken Czech "ANO" (yes) from "NE" (no) in 44100 Hz samples.
//
// The classifier cuts samples 5000 to 24999 out of the recording, isolates the
// 500-750 Hz band, turns its magnitude into a smooth envelope (two passes of a
// normalized Hann moving average with mirrored ends), finds the envelope's
// peaks and valleys, merges small wiggles and answers "ANO" when a strong peak
// is followed by a deep valley and a second high peak. Its thresholds are
// fractions of the envelope's own range, so loudness does not matter.
//
// The steps are public so that tools (and tests) can look at each of them; the
// voice module only calls Classify.
#include "yesno/Convolution.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace YesNoRecognizer {

// Sample indexes of an envelope's peaks and valleys, in increasing order.
struct Extremes {
  std::vector<std::int32_t> maxima;
  std::vector<std::int32_t> minima;
};

// An envelope with what the rules read off it.
struct Envelope {
  std::vector<double> values;
  Extremes extremes;  // every strict peak and valley
  double lo = 0.0;    // smallest value (values that are not a number left out), 0 when none
  double hi = 0.0;    // largest value, likewise
};

// Everything a classification computed, for drawing and inspection.
struct ClassifierTrace {
  std::vector<double> envelope;
  Extremes extremes;  // every strict peak and valley of the envelope
  Extremes kept;      // what is left after the wiggles are merged
  double lo = 0.0;    // smallest envelope value
  double hi = 0.0;    // largest envelope value
  double mergeThreshold = 0.0;  // lo + 0.125 x range: the largest step a wiggle may have
  double firstPeakLevel = 0.0;  // lo + 1/3 x range: a first peak must rise above it
  double halfLevel = 0.0;       // lo + 1/2 x range: valley at or below, second peak at or above
  std::string_view answer;
};

class Classifier {
 public:
  static constexpr std::string_view CLASS_1 = "ANO";
  static constexpr std::string_view CLASS_0 = "NE";

  // 16-bit samples are converted to floats by value (no scaling). The
  // convolutions use DefaultConvolutionThreads() threads inside the call.
  static std::string_view Classify(std::span<const std::int16_t> signal);
  static std::string_view Classify(std::span<const float> signal);
  // The same on a given kernel and number of threads: they only change the speed.
  static std::string_view Classify(std::span<const float> signal, ConvolutionKernel kernel,
                                   unsigned threads);
  // The same on the threads of a crew the caller keeps from call to call:
  // helpers that wait between calls instead of
  // starting and ending in each, and memory the crew keeps (on a virtual
  // machine both save a good part of a call). The call wakes the crew before
  // anything else; a caller that knows when a call comes wakes it ahead
  // (ConvolutionCrew::Wake), since a helper woken from a long sleep takes
  // some 0.1 ms to run. Calls on one crew must not overlap.
  static std::string_view Classify(std::span<const float> signal, ConvolutionCrew& crew,
                                   ConvolutionKernel kernel = SelectedConvolutionKernel());

  // The whole classification with its intermediate results. The float form is
  // what Classify does; the double form lets samples reach the filter without
  // the float rounding. The kernel and the number of threads the convolutions
  // may use (see ConvolveValidWith) only change the speed, never the result.
  // The call returns when every thread it started has finished.
  static ClassifierTrace Trace(std::span<const float> signal,
                               ConvolutionKernel kernel = SelectedConvolutionKernel(),
                               unsigned threads = DefaultConvolutionThreads());
  static ClassifierTrace Trace(std::span<const double> signal,
                               ConvolutionKernel kernel = SelectedConvolutionKernel(),
                               unsigned threads = DefaultConvolutionThreads());

  // The band samples x (the slice of a recording) filtered, made magnitudes and
  // smoothed twice with windowLen, with the envelope's extremes and range: what
  // a classification computes before it merges wiggles. With a window of 3 or
  // more points it runs as one pipeline: the filter on the calling thread, the
  // smoothings in chunks of `chunk` outputs (0: a size chosen for the thread
  // count) on the threads, each chunk as soon as the values it reads exist.
  // A thread that waits for a chunk another thread took and has not finished
  // after `patience` (negative: a default of some tenths of a millisecond)
  // computes it as well, and whichever is done first publishes it, so that a
  // thread the system stops running does not hold the others up. The kernel,
  // the threads, the chunks and the patience only change the speed, never the
  // result: it is the same as Smooth(Smooth(|Filter(x)|)) and
  // FindExtremePoints on it.
  static Envelope BandEnvelope(std::span<const double> x, int windowLen,
                               ConvolutionKernel kernel = SelectedConvolutionKernel(),
                               unsigned threads = DefaultConvolutionThreads(),
                               std::size_t chunk = 0,
                               std::chrono::nanoseconds patience = std::chrono::nanoseconds(-1));
  // The same on the threads of a crew the caller keeps, in memory the crew
  // keeps from call to call (as Classify on a crew does).
  static Envelope BandEnvelope(std::span<const double> x, int windowLen, ConvolutionCrew& crew,
                               ConvolutionKernel kernel = SelectedConvolutionKernel(),
                               std::size_t chunk = 0,
                               std::chrono::nanoseconds patience = std::chrono::nanoseconds(-1));

  // --- the steps ---

  // Hann-window moving average with mirrored ends; the output has
  // x.size() + windowLen - 1 entries.
  static std::vector<double> Smooth(std::span<const double> x, int windowLen,
                                    ConvolutionKernel kernel = SelectedConvolutionKernel(),
                                    unsigned threads = DefaultConvolutionThreads());
  // x mirrored by windowLen - 1 samples at both ends, without repeating the end
  // samples. Throws std::invalid_argument when windowLen >= 2 exceeds x.size()
  // (the mirrored front would reach past the end of x).
  static std::vector<double> PaddArrayToWindowSize(std::span<const double> x, int windowLen);
  // The symmetric Hann window of M points (zeros at both ends for M >= 3).
  static std::vector<double> Hanning(int M);
  // start, start + step, ... while below stop: max(0, ceil((stop - start) / step))
  // entries. Throws std::invalid_argument for a zero or non-finite step.
  static std::vector<double> CreateRange(double start, double stop, double step);
  // Normalizes w by the sum of its weights, then the valid convolution summed
  // in increasing j: s.size() - w.size() + 1 entries.
  static std::vector<double> ConvolveValid(std::vector<double> w, std::span<const double> s,
                                           ConvolutionKernel kernel = SelectedConvolutionKernel(),
                                           unsigned threads = DefaultConvolutionThreads());
  static Extremes FindExtremePoints(std::span<const double> signal);
  static Extremes FilterMinMax(std::span<const double> signal,
                               std::span<const std::int32_t> maximaIndices,
                               std::span<const std::int32_t> minimaIndices);
  static std::string_view ClassifySignal(std::span<const double> filteredSignal,
                                         std::span<const std::int32_t> filteredMaxima,
                                         std::span<const std::int32_t> filteredMinima);
  static bool CheckConditionsToRight(std::span<const double> filteredSignal, std::int32_t maxIndex,
                                     std::span<const std::int32_t> filteredMaxima,
                                     std::span<const std::int32_t> filteredMinima);

  static constexpr int START_INDEX_OFFSET = 5000;
  static constexpr int END_INDEX_OFFSET = 25000;
  static constexpr int WINDOW_LENGTH = 1001;
  static constexpr double FILTER_EXTREMES_DIFFERENCE_RATIO_OF_RANGE = 0.125;
  static constexpr double FIST_PEAK_CLASS_1_THRESHOLD_RATIO_OF_RANGE = 1.0 / 3.0;
};

}  // namespace YesNoRecognizer
