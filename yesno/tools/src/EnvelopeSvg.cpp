/*
 * Builds one SVG document as a string by appending elements in paint order, so whatever is
 * appended later covers what came before. A first pass over the envelope fixes the scale, and the
 * curve, level lines and marks then go through the same Plot mapping, which keeps them aligned.
 * Non-finite values are left out of the scale, break the curve and get no mark. Text from the
 * caller is escaped before it enters the markup.
 */
#include "yesno_tools/EnvelopeSvg.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace rehabvr::yesno_tools {
namespace {

using YesNoRecognizer::ClassifierTrace;

// The margins leave a plot area 750 wide (1000 - 60 - 190) and 324 high (420 - 40 - 56).
constexpr double kWidth = 1000.0;
constexpr double kHeight = 420.0;
constexpr double kLeft = 60.0;
constexpr double kRight = 190.0;  // room for the level labels
constexpr double kTop = 40.0;
constexpr double kBottom = 56.0;  // room for valley labels and the axis

// Works byte by byte. The cast to unsigned char matters: where char is signed, the bytes of a
// multi-byte UTF-8 character would be negative and turn into question marks. A newline does become
// one.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters other than tab are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Maps envelope indices and values to picture coordinates. Y divides by hi - lo, so hi must stay
// above lo.
struct Plot {
  double lo = 0.0, hi = 1.0;
  std::size_t count = 1;

  // Index 0 lands at x = 60 and the last index at 810. A single point has no span, so 1 stands in
  // and it sits on the left edge.
  double X(double index) const {
    const double span = count > 1 ? static_cast<double>(count - 1) : 1.0;
    return kLeft + (kWidth - kLeft - kRight) * (index / span);
  }
  // SVG y grows downwards, hence the subtraction: lo maps to 364 and hi to 40.
  double Y(double value) const {
    return kHeight - kBottom - (kHeight - kTop - kBottom) * ((value - lo) / (hi - lo));
  }
};

}  // namespace

std::string EnvelopeSvg(const ClassifierTrace& trace, std::string_view title) {
  const auto& e = trace.envelope;
  Plot plot;
  // At least 1, so that count - 1 in the axis label cannot wrap round for an empty envelope.
  plot.count = std::max<std::size_t>(e.size(), 1);
  // The vertical scale spans the finite values; a flat or undefined envelope
  // gets a unit span so that nothing divides by zero.
  bool any = false;
  for (double v : e) {
    if (!std::isfinite(v)) continue;
    if (!any) {
      // The first finite value replaces the default range; otherwise values from 5 to 7 would be
      // drawn on a scale from 0 to 7.
      plot.lo = plot.hi = v;
      any = true;
    } else {
      plot.lo = std::min(plot.lo, v);
      plot.hi = std::max(plot.hi, v);
    }
  }
  if (!(plot.hi > plot.lo)) plot.hi = plot.lo + 1.0;

  std::string svg;
  svg += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
      "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\" font-size=\"12\">\n",
      kWidth, kHeight);
  svg += fmt::format("<rect width=\"{}\" height=\"{}\" fill=\"white\"/>\n", kWidth, kHeight);
  svg += fmt::format("<text x=\"{}\" y=\"22\" font-size=\"15\">{} : {}</text>\n", kLeft,
                     Escaped(title), Escaped(trace.answer));
  // Frame and axis labels.
  svg += fmt::format(
      "<rect x=\"{:.2f}\" y=\"{:.2f}\" width=\"{:.2f}\" height=\"{:.2f}\" fill=\"none\" "
      "stroke=\"#bbb\"/>\n",
      kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.2f}\" text-anchor=\"middle\">0</text>\n", plot.X(0),
                     kHeight - kBottom + 38);
  svg += fmt::format(
      "<text x=\"{:.2f}\" y=\"{:.2f}\" text-anchor=\"middle\">{} (envelope index)</text>\n",
      plot.X(static_cast<double>(plot.count - 1)), kHeight - kBottom + 38, plot.count - 1);

  // The three levels the rules compare against.
  struct Level {
    double value;
    // Written into the markup unescaped, so it must hold no XML special characters.
    const char* label;
    const char* colour;
  };
  // The fractions are plain text; the heights come from the trace, so a changed rule needs its
  // label changed here too.
  const Level levels[] = {
      {trace.mergeThreshold, "merge step 1/8", "#2a9d8f"},
      {trace.firstPeakLevel, "first peak 1/3", "#e76f51"},
      {trace.halfLevel, "half 1/2", "#6a4c93"},
  };
  for (const Level& l : levels) {
    if (!std::isfinite(l.value)) continue;
    const double y = plot.Y(l.value);
    svg += fmt::format(
        "<line x1=\"{:.2f}\" y1=\"{:.2f}\" x2=\"{:.2f}\" y2=\"{:.2f}\" stroke=\"{}\" "
        "stroke-dasharray=\"6 4\"/>\n",
        kLeft, y, kWidth - kRight, y, l.colour);
    svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.2f}\" fill=\"{}\">{} ({:.4g})</text>\n",
                       kWidth - kRight + 6, y + 4, l.colour, l.label, l.value);
  }

  // The envelope, broken where it is not a number.
  bool open = false;
  // While open is true, the points attribute is still unterminated. Values 1, 2, NaN, 3 give two
  // polylines, the second closed after the loop.
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (!std::isfinite(e[i])) {
      if (open) svg += "\"/>\n";
      open = false;
      continue;
    }
    if (!open) {
      svg += "<polyline fill=\"none\" stroke=\"black\" stroke-width=\"1\" points=\"";
      open = true;
    } else {
      svg += ' ';
    }
    svg += fmt::format("{:.2f},{:.2f}", plot.X(static_cast<double>(i)), plot.Y(e[i]));
  }
  if (open) svg += "\"/>\n";

  // Peaks are labelled above their mark, valleys below.
  auto mark = [&](std::int32_t index, double radius, const char* colour, bool label, bool above) {
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || static_cast<std::size_t>(index) >= e.size() || !std::isfinite(e[index]))
      return;
    const double x = plot.X(index), y = plot.Y(e[index]);
    svg += fmt::format("<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"{}\" fill=\"{}\"/>\n", x, y, radius,
                       colour);
    if (label) {
      // A valley on the lower edge (y = 364) gets its label at 380, clear of the axis labels at
      // 402.
      svg += fmt::format(
          "<text x=\"{:.2f}\" y=\"{:.2f}\" text-anchor=\"middle\" fill=\"{}\">{}</text>\n", x,
          above ? y - 8 : y + 16, colour, index);
    }
  };
  // Extremes merged away first (small, grey), then the kept ones on top.
  auto kept = [](const std::vector<std::int32_t>& list, std::int32_t i) {
    return std::find(list.begin(), list.end(), i) != list.end();
  };
  for (std::int32_t i : trace.extremes.maxima) {
    if (!kept(trace.kept.maxima, i)) mark(i, 2, "#999", false, true);
  }
  for (std::int32_t i : trace.extremes.minima) {
    if (!kept(trace.kept.minima, i)) mark(i, 2, "#999", false, true);
  }
  for (std::int32_t i : trace.kept.maxima) mark(i, 4, "#d62828", true, true);
  for (std::int32_t i : trace.kept.minima) mark(i, 4, "#1d4ed8", true, false);

  // Legend.
  const double lx = kWidth - kRight + 6;
  // The legend repeats the colours and radii passed to mark above; change them together.
  svg += fmt::format("<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"4\" fill=\"#d62828\"/>\n", lx + 4,
                     kTop + 10);
  svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.2f}\">kept peak</text>\n", lx + 14, kTop + 14);
  svg += fmt::format("<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"4\" fill=\"#1d4ed8\"/>\n", lx + 4,
                     kTop + 28);
  svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.2f}\">kept valley</text>\n", lx + 14, kTop + 32);
  svg += fmt::format("<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"2\" fill=\"#999\"/>\n", lx + 4,
                     kTop + 46);
  svg += fmt::format("<text x=\"{:.2f}\" y=\"{:.2f}\">merged wiggle</text>\n", lx + 14, kTop + 50);
  svg += "</svg>\n";
  return svg;
}

}  // namespace rehabvr::yesno_tools
