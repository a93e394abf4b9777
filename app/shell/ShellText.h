#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Channels.h"

/// \brief Texts of the window's controls, kept apart from the widgets so the
/// rules can be read and tested alone.

/// The ROI size typed or chosen in the size box: blanks and control characters
/// trimmed at both ends, then one trailing lower-case "x" and then one "p"
/// dropped ("25 px", "25px", "25p"), trimmed again, read as a decimal integer.
/// nullopt when nothing is left or the rest is not a number.
std::optional<int> ParseRoiSizeText(const std::string &Text);

/// Format("%d px", N): what the size box shows for the size in force.
std::string RoiSizeText(int N);
