/*
 * Keeps the background figures of the channels: a level, the fraction of the image that goes with
 * it, and the value the measurements subtract. Level and fraction are two views of one histogram,
 * so once an image is loaded, setting one derives the other. The setters return a tChannelChange
 * saying what the caller has to redo, and operations over several channels join these with |=. Two
 * text functions translate between a fraction and the percentage shown to the user.
 */
#include "Channels.h"

#include <charconv>

// Zeros are stripped only after the point, so 1 gives "100 %" and 0.5 gives "50 %". Longer text is
// cut, not rounded: 0.12345 becomes "12.345" and then "12.34 %".
std::string FormatPercentText(double Fraction) {
  // to_chars, unlike printf, ignores the process locale, which Qt sets from
  // the user's settings: the box always shows '.'.
  char buffer[400];
  // The largest double has 309 digits before the point in fixed notation, so the buffer holds any
  // result and the error code needs no test.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Fraction * 100, std::chars_format::fixed, 4);
  std::string text(buffer, result.ptr);
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (!text.empty() && text.back() == '.')
    text.pop_back();
  if (text.size() > 5)
    text.resize(5);
  return text + " %";
}

// Fraction is written only on success, so a caller's value survives text that is refused. The
// percent sign is optional.
bool ParsePercentText(const std::string &Text, char DecimalSeparator, double &Fraction) {
  std::string text(TrimBlanks(Text));
  if (text.empty())
    return false;
  if (text.back() == '%') {
    text.pop_back();
    text = std::string(TrimBlanks(text));
    if (text.empty())
      return false;
  }
  // A '.' is accepted beside the given separator, since only the latter is replaced.
  if (DecimalSeparator != '.')
    for (char &c : text)
      if (c == DecimalSeparator)
        c = '.';
  const char *first = text.data();
  const char *last = first + text.size();
  // from_chars takes a leading minus but no plus.
  if (*first == '+')
    ++first;
  double value = 0;
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != last)
    return false;
  value = value / 100;
  // Written as a negation so that a NaN, which from_chars can read, fails as well. "50" gives 0.5
  // and passes; "100" gives 1 and is refused.
  if (!(value >= 0 && value < 1))
    return false;
  Fraction = value == 0 ? 0.0 : value; // "-0" is 0, not a negative zero
  return true;
}

tChannelChange ChannelModel::SetBackgroundFraction(int Index, double Fraction) {
  return ApplyBackgroundFraction(Index, Fraction);
}

tChannelChange ChannelModel::ApplyBackgroundFraction(int Index, double Fraction) {
  TChannel &channel = channels_[Index];
  if (Fraction == channel.BackgroundFraction)
    return {};
  channel.BackgroundFraction = Fraction;
  // Without an image there is no histogram to derive a level from; the fraction is kept and
  // nothing has to be redone.
  if (loadCount_ <= 0)
    return {};

  tChannelChange change;
  // Neighbouring fractions can fall on the same level. The measurements then stay valid, while
  // Render is still set.
  const std::uint16_t level = LowerPercentileLevel(channel.Histogram, PercentileCount(Fraction));
  if (level != channel.BackgroundLevel) {
    channel.BackgroundLevel = level;
    change.Measure = true;
  }
  change.Render = true;
  return change;
}

tChannelChange ChannelModel::SetBackgroundLevel(int Index, std::uint16_t Level) {
  return ApplyBackgroundLevel(Index, Level);
}

tChannelChange ChannelModel::ApplyBackgroundLevel(int Index, std::uint16_t Level) {
  TChannel &channel = channels_[Index];
  if (Level == channel.BackgroundLevel)
    return {};
  channel.BackgroundLevel = Level;
  if (loadCount_ <= 0)
    return {};
  // Dividing a double by one side after the other avoids an integer product of the sides. With 250
  // pixels below the level in a 50 x 20 image, this is 250 / 50 / 20 = 0.25.
  channel.BackgroundFraction = static_cast<double>(CountBelow(channel.Histogram, Level)) / imageWidth_ / imageHeight_;
  tChannelChange change;
  change.Measure = true;
  change.Render = true;
  return change;
}

// Clips the rectangle to the image, then makes each loaded channel's mean inside it both the value
// to subtract and the background level.
tChannelChange ChannelModel::SetBackgroundFromRect(const TRect &Rect) {
  TRect area;
  area.Left = Max(Rect.Left, 0);
  area.Top = Max(Rect.Top, 0);
  area.Right = Min(Rect.Right, imageWidth_ - 1);
  area.Bottom = Min(Rect.Bottom, imageHeight_ - 1);
  // An area with no pixel in the image has no mean (0 / 0).
  if (area.Left > area.Right || area.Top > area.Bottom)
    return {};
  // The edges belong to the area, so Left 2 and Right 4 span 3 columns. Both factors are widened
  // before the product, which could exceed 32 bits.
  const std::int64_t n =
      static_cast<std::int64_t>(area.Right - area.Left + 1) * static_cast<std::int64_t>(area.Bottom - area.Top + 1);

  // The measurements subtract these values, so a change of subtraction alone
  // must recompute them too, not only a change of level.
  tChannelChange change;
  for (int i = 0; i < ChannelCount; ++i) {
    TChannel &channel = channels_[i];
    if (!channel.Loaded)
      continue;
    std::uint64_t sum = 0;
    for (std::int32_t y = area.Top; y <= area.Bottom; ++y) {
      const std::uint16_t *row = channel.Samples.data() + static_cast<std::size_t>(y) * imageWidth_;
      for (std::int32_t x = area.Left; x <= area.Right; ++x)
        sum += row[x];
    }
    // A mean of 16-bit samples lies within 16 bits, so the cast loses nothing. Halves go to the
    // even neighbour: 2.5 becomes 2.
    const auto mean = static_cast<std::uint16_t>(RoundHalfEven(static_cast<double>(sum) / static_cast<double>(n)));
    if (mean != channel.SubtractedBackground)
      change.Measure = true;
    channel.SubtractedBackground = mean;
    change |= ApplyBackgroundLevel(i, mean);
  }
  // The clipped area is stored, not the rectangle that was passed in.
  backgroundRect_ = area;
  change.Label = true;
  return change;
}

// An index out of range or text that is no valid percentage changes nothing and asks for no work.
tChannelChange ChannelModel::ComboBoxChange(int Index, const std::string &Text) {
  if (Index < 0 || Index >= ChannelCount)
    return {};
  double fraction = 0;
  if (ParsePercentText(Text, decimalSeparator_, fraction))
    return SetBackgroundFraction(Index, fraction);
  return {};
}

std::string ChannelModel::BackgroundLabelCaption() const {
  return Format("BG-Sub: %d, %d, %d", channels_[ChannelGreen].SubtractedBackground,
                channels_[ChannelRed].SubtractedBackground, channels_[ChannelBlue].SubtractedBackground);
}

std::string ChannelModel::BackgroundLabelHint() const {
  return Format("BG to Sub: G=%d; R=%d; B=%d", channels_[ChannelGreen].SubtractedBackground,
                channels_[ChannelRed].SubtractedBackground, channels_[ChannelBlue].SubtractedBackground);
}

bool ChannelModel::HasSubtractedBackground() const {
  for (const TChannel &channel : channels_)
    if (channel.SubtractedBackground != 0)
      return true;
  return false;
}

// Moves the levels and, through them, the fractions; the subtracted values and the stored
// rectangle stay as they were.
tChannelChange ChannelModel::AutoBackground() {
  tChannelChange change;
  for (int i = 0; i < ChannelCount; ++i)
    if (channels_[i].Loaded)
      change |= SetBackgroundLevel(i, YenThreshold(channels_[i].Histogram));
  return change;
}

tChannelChange ChannelModel::NoBackgroundSubtraction() {
  tChannelChange change;
  for (TChannel &channel : channels_) {
    // Must look at the old value before the next line clears it: measurements change only if
    // something was being subtracted. The loop below can add Measure again when a level moves.
    change.Measure = change.Measure || channel.SubtractedBackground != 0;
    channel.SubtractedBackground = 0;
  }
  for (int i = 0; i < ChannelCount; ++i)
    change |= ApplyBackgroundFraction(i, DefaultBackgroundFraction);
  backgroundRect_ = TRect{};
  change.Label = true;
  return change;
}

// Takes levels and fractions as they were given instead of deriving one from the other, so a
// stored state comes back exactly. The arrays are in channel index order.
tChannelChange ChannelModel::RestoreBackground(const TRect &Area, const std::array<std::uint16_t, ChannelCount> &Levels,
                                               const std::array<std::uint16_t, ChannelCount> &Subtracted,
                                               const std::array<double, ChannelCount> &Fractions) {
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    TChannel &channel = channels_[i];
    channel.BackgroundLevel = Levels[i];
    channel.SubtractedBackground = Subtracted[i];
    channel.BackgroundFraction = Fractions[i];
  }
  backgroundRect_ = Area;
  tChannelChange change;
  change.Label = true;
  // Nothing is compared with the previous state; with an image loaded, everything is redone.
  change.Measure = change.Render = loadCount_ > 0;
  return change;
}
