/*
 * Turns the image options of a command line into loaded channels. PlaneOptions and
 * WithChannelOptions declare the options, and PlaneChoiceOf and LoadChannelOptions read them back
 * under the same spellings, so a name changed on one side must change on the other.
 * LoadChannelOptions fills a ChannelModel file by file; ApplyBackgroundArea needs that model
 * loaded, since it compares the area with the image's size.
 */
#include "CliInput.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>

#include "qvTiffFile.h"

namespace cli {

namespace {

// ("red", "z") gives "--red-z" and ("", "z") gives "--z", the form of the keys in ParsedArgs.
std::string Spelling(const std::string &prefix, const std::string &name) {
  return "--" + (prefix.empty() ? name : prefix + "-" + name);
}

// An absent option gives 1 - 1 = 0, the first plane, and "3" gives 2. The lower bound of 1 keeps
// the result from going negative.
std::int32_t CountedFromOne(const ParsedArgs &parsed, const std::string &name) {
  return static_cast<std::int32_t>(IntegerOption(parsed, name, 1, 1, std::numeric_limits<std::int32_t>::max()) - 1);
}

// Indexed by channel slot, in step with the `options` array in LoadChannelOptions.
const char *const SlotOptions[ChannelCount] = {"green", "red", "blue"};

} // namespace

tPage ReadFirstPage(const std::string &fileName, const tPlaneChoice &choice) {
  return LoadImagePage(fileName, choice);
}

std::vector<Option> PlaneOptions(const std::string &prefix) {
  const std::string of = prefix.empty() ? "the file's" : "the " + prefix + " file's";
  return {{(prefix.empty() ? "" : prefix + "-") + "channel", "N", "Takes " + of + " channel N (from 1; default 1)."},
          {(prefix.empty() ? "" : prefix + "-") + "z", "N|max",
           "Takes " + of + " Z plane N (from 1; default 1), or max: the maximum over Z."},
          {(prefix.empty() ? "" : prefix + "-") + "t", "N", "Takes " + of + " frame N (from 1; default 1)."}};
}

tPlaneChoice PlaneChoiceOf(const ParsedArgs &parsed, const std::string &prefix) {
  tPlaneChoice choice;
  choice.Channel = CountedFromOne(parsed, Spelling(prefix, "channel"));
  const std::string z = Spelling(prefix, "z");
  // "max" is tested first because CountedFromOne would refuse it as no integer.
  choice.Z = parsed.Get(z) == "max" ? ZMaximum : CountedFromOne(parsed, z);
  choice.T = CountedFromOne(parsed, Spelling(prefix, "t"));
  return choice;
}

std::vector<Option> WithChannelOptions(std::vector<Option> others) {
  std::vector<Option> options = {GreenOption, RedOption, BlueOption};
  for (const char *slot : SlotOptions)
    for (const Option &option : PlaneOptions(slot))
      options.push_back(option);
  options.push_back({"image", "FILE", "Fills the slots not given above with FILE's channels in file order."});
  options.push_back({"image-z", "N|max", "The Z plane of --image (from 1; default 1), or max."});
  options.push_back({"image-t", "N", "The frame of --image (from 1; default 1)."});
  options.push_back({"pixel-size", "UM", "The pixel size in micrometres, over what the files say."});
  options.insert(options.end(), others.begin(), others.end());
  return options;
}

void LoadChannelOptions(const ParsedArgs &parsed, ChannelModel &channels) {
  const char *options[ChannelCount] = {"--green", "--red", "--blue"};
  for (int i = 0; i < ChannelCount; ++i) {
    const std::string slot = SlotOptions[i];
    const bool chosen =
        parsed.Has(Spelling(slot, "channel")) || parsed.Has(Spelling(slot, "z")) || parsed.Has(Spelling(slot, "t"));
    // A plane option without its file is an error rather than ignored. Files of earlier slots are
    // already loaded when this throws.
    if (chosen && !parsed.Has(options[i]))
      throw UsageError(Spelling(slot, "channel") + ", " + Spelling(slot, "z") + " and " + Spelling(slot, "t") +
                       " need " + options[i] + " FILE");
    if (parsed.Has(options[i]))
      channels.LoadChannel(parsed.Get(options[i]), i, PlaneChoiceOf(parsed, slot));
    if (const std::string warning = channels.TakeLoadWarning(); !warning.empty())
      std::cerr << warning << "\n";
  }
  if ((parsed.Has("--image-z") || parsed.Has("--image-t")) && !parsed.Has("--image"))
    throw UsageError("--image-z and --image-t need --image FILE");
  // Comes after the loop because it fills just the slots left free there. The Channel part of the
  // choice is not used: the file's channels are taken in order.
  if (parsed.Has("--image")) {
    const tPlaneChoice choice = PlaneChoiceOf(parsed, "image");
    channels.LoadFileChannels(parsed.Get("--image"), choice.Z, choice.T);
    if (const std::string warning = channels.TakeLoadWarning(); !warning.empty())
      std::cerr << warning << "\n";
  }
  if (parsed.Has("--pixel-size")) {
    const std::string text = parsed.Get("--pixel-size");
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "0.1um" is caught by the end test.
    // It also accepts "inf" and "nan", hence isfinite.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
      throw UsageError("--pixel-size must be a positive number of micrometres, not \"" + text + "\"");
    // Set after the files are loaded, so that it overrides their calibration.
    channels.SetPixelSize(tPixelSize{value, value, "user"});
  }
}

tChannelChange ApplyBackgroundArea(ChannelModel &channels, const TRect &area) {
  // Edges are inclusive: in an image 100 pixels wide, Left = 99 still touches the last column and
  // Left = 100 is outside. A partial overlap is passed on.
  if (area.Right < 0 || area.Bottom < 0 || area.Left > channels.ImageWidth() - 1 ||
      area.Top > channels.ImageHeight() - 1)
    throw UsageError(Format("--background %d,%d,%d,%d lies wholly outside the %d x %d image", area.Left, area.Top,
                            area.Right, area.Bottom, channels.ImageWidth(), channels.ImageHeight()));
  return channels.SetBackgroundFromRect(area);
}

} // namespace cli
