#pragma once

#include <optional>
#include <string>

#include "Analysis.h"
#include "CliCommon.h"
#include "ResultFiles.h"

/// \brief The result options of `measure` and `fa`: --out DIR writes the
/// result files there, --field NAME names the field in the tables, and
/// --analysis FILE opens an analysis.json again.

namespace cli {

inline const Option OutOption{"out", "DIR",
                              "Writes the result tables and analysis.json to DIR (created when missing) instead of "
                              "printing the report."};
inline const Option FieldOption{"field", "NAME", "The tables' field column (default: the Red file's base name)."};
inline const Option AnalysisOption{"analysis", "FILE",
                                   "Opens an analysis.json again: its files, settings and ROIs, in place of the "
                                   "channel, ROI and setting options."};

/// The options that --analysis replaces: a UsageError names the first given.
void RefuseWithAnalysis(const ParsedArgs &parsed, const std::vector<std::string> &replaced);

/// Reads --analysis; a changed input is warned about on stderr.
tAnalysis ReadAnalysisOption(const std::string &fileName);

/// The field name: --field, else the analysis's, else the fallback.
std::string FieldName(const ParsedArgs &parsed, const std::optional<tAnalysis> &analysis, const std::string &fallback);

} // namespace cli
