#pragma once
// Draws a classification as an SVG picture: the envelope, the peaks and valleys
// that the wiggle merging kept (and, smaller, those it merged away) and the three
// levels the rules compare against, so that an author can see why an answer came
// out.
#include "yesno/Classifier.hpp"

#include <string>
#include <string_view>

namespace rehabvr::yesno_tools {

std::string EnvelopeSvg(const YesNoRecognizer::ClassifierTrace& trace, std::string_view title);

}  // namespace rehabvr::yesno_tools
