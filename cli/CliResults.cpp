/*
 * Connects the --analysis and --field options to the commands, refusing options that clash with a
 * reopened analysis and warning about changed inputs without stopping.
 */
#include "CliResults.h"

#include <iostream>

#include "ChannelAnalysis.h"

namespace cli {

void RefuseWithAnalysis(const ParsedArgs &parsed, const std::vector<std::string> &replaced) {
  for (const std::string &option : replaced)
    if (parsed.Has(option))
      throw UsageError("--analysis and " + option + " cannot be given together");
}

tAnalysis ReadAnalysisOption(const std::string &fileName) {
  tAnalysis analysis = ReadAnalysisFile(fileName);
  const std::string changed = ChangedInputsMessage(analysis);
  if (!changed.empty())
    std::cerr << "fociscope-cli: warning: " << changed << '\n';
  return analysis;
}

// "--field=" yields an empty name, whereas an empty field in the analysis falls through to the
// fallback.
std::string FieldName(const ParsedArgs &parsed, const std::optional<tAnalysis> &analysis, const std::string &fallback) {
  if (parsed.Has("--field"))
    return parsed.Get("--field");
  if (analysis && !analysis->Field.empty())
    return analysis->Field;
  return fallback;
}

} // namespace cli
