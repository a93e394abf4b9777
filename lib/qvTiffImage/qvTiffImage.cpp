#include "qvTiffImage.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <iterator>
#include <map>

const char *const TiffTypeNames[TiffTypeCount] = {
    "Unknown",   "Byte",         "ASCII",       "Small",           "Long",  "Rational", "Signed byte",
    "Undefined", "Signed small", "Signed long", "Signed rational", "Float", "Double",
};

// Bytes per value, indexed by the same type codes as the names above and the enum below, so the
// three must stay in step. Code 0 has size 0 and therefore loads no bytes.
const std::uint8_t TiffTypeSizes[TiffTypeCount] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

namespace {

enum : std::uint8_t {
  TypeByte = 1,
  TypeAscii = 2,
  TypeShort = 3,
  TypeLong = 4,
  TypeRational = 5,
  TypeSignedByte = 6,
  TypeUndefined = 7,
  TypeSignedShort = 8,
  TypeSignedLong = 9,
  TypeSignedRational = 10,
  TypeFloat = 11,
  TypeDouble = 12,
};

// Only the low byte of the field type selects the type; whatever the high byte holds is ignored
// here and in TiffTypeName alike.
std::uint8_t TypeCode(const tIFDItem &Item) {
  return static_cast<std::uint8_t>(Item.FieldType & 0xFF);
}

/// Puts the stream back where it was on every path, also when a read fails.
class tPositionGuard {
public:
  // Keeps a reference, so the stream must outlive the guard. The position is taken at
  // construction, which means the guard has to be created before the first seek.
  explicit tPositionGuard(tStream &stream) : stream_(stream), position_(stream.Position()) {}
  ~tPositionGuard() { stream_.SetPosition(position_); }
  tPositionGuard(const tPositionGuard &) = delete;
  tPositionGuard &operator=(const tPositionGuard &) = delete;

private:
  tStream &stream_;
  std::uint64_t position_;
};

// Copies through memcpy because the values sit at arbitrary byte offsets: dereferencing a cast
// pointer there would break alignment and aliasing rules.
template <typename T> T Load(const std::uint8_t *p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

std::uint16_t Read16(tStream &Stream, bool SwapBytes) {
  std::uint16_t value;
  Stream.ReadBuffer(&value, sizeof value);
  return SwapBytes ? Swap16(value) : value;
}

std::uint32_t Read32(tStream &Stream, bool SwapBytes) {
  std::uint32_t value;
  Stream.ReadBuffer(&value, sizeof value);
  return SwapBytes ? Swap32(value) : value;
}

[[noreturn]] void ThrowConversion(const tIFDItem &Item, const char *target) {
  throw EError(Format("Incompatible types: cannot convert \"%s\" to \"%s\".", TiffTypeName(Item.FieldType), target));
}

// Count is the number of values, so an entry with Count 0 rejects even index 0. The accessors call
// this before touching the value or the buffer.
void CheckIndex(const tIFDItem &Item, std::uint32_t Index) {
  if (Index >= Item.Count)
    throw EError(Format("Out of range: Item[%u] does not exist.", Index));
}

/// Element `Index` of the entry's values, `T` being the type's value size.
/// Before its values are loaded a buffered entry has none to give.
template <typename T> T Element(const tIFDItem &Item, std::uint32_t Index) {
  // An unbuffered entry that passed CheckIndex has exactly one value, so Index is 0 and can be
  // ignored. The value occupies the low-order bytes of Value, which come first in memory on a
  // little-endian host.
  if (!IsBufferedItem(Item)) {
    T value;
    std::memcpy(&value, &Item.Value, sizeof value);
    return value;
  }
  const std::size_t at = static_cast<std::size_t>(Index) * sizeof(T);
  // Compares against the bytes really loaded, not against Count. This is what stops a read when
  // LoadItemValues has not run yet and the buffer is still empty.
  if (Item.Buffer.size() < at + sizeof(T))
    throw EError(Format("Out of range: Item[%u] does not exist.", Index));
  return Load<T>(Item.Buffer.data() + at);
}

/// ItemAsDouble rounded (ties to even). A value no integer can hold (NaN,
/// infinities, beyond 64 bits) cannot be converted.
std::int64_t RoundedItem(const tIFDItem &Item, std::uint32_t Index, const char *target) {
  const double value = ItemAsDouble(Item, Index);
  // The bound lies just under 2^63 (about 9.223e18), so the rounded result fits a signed 64-bit
  // integer. The test is written as a negated range because NaN fails both comparisons and so is
  // rejected too.
  if (!(value > -9.2e18 && value < 9.2e18))
    ThrowConversion(Item, target);
  return RoundHalfEven(value);
}

/// Width, height and bytes per sample of one directory; false when the page
/// is empty, has an unsupported sample width, or could not fit in the file
/// (an uncompressed page is never larger than its file, and a malformed one
/// must not make us allocate gigabytes).
bool PageGeometry(tStream &Stream, const tIFDItems &Items, std::uint64_t &W, std::uint64_t &H,
                  std::uint32_t &BytesPerSample) {
  // TagValue throws when one of these tags is absent, so a missing width, height or sample width
  // leaves as an EError, not as false.
  W = TagValue(Items, TagImageWidth, 0);
  H = TagValue(Items, TagImageLength, 0);
  if (W * H == 0)
    return false;
  // Rounds bits up to whole bytes: 8 gives 1, 12 gives 2 and 32 gives 4, while 24 gives 3 and is
  // refused below.
  const std::uint64_t bytes = (static_cast<std::uint64_t>(TagValue(Items, TagBitsPerSample, 0)) + 7) / 8;
  if (bytes != 1 && bytes != 2 && bytes != 4)
    return false;
  BytesPerSample = static_cast<std::uint32_t>(bytes);
  // Width and height are reported as signed 32-bit values.
  constexpr std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
  // The limit also keeps the size product below from wrapping: (2^31 - 1)^2 * 4 is still slightly
  // less than 2^64.
  if (W > limit || H > limit)
    return false;
  return W * H * bytes <= Stream.Size();
}

/// Reads `count` bytes at `offset` into `Destination`, dropping what does not
/// fit; the whole range must lie inside the file, as a full read would need.
void ReadRange(tStream &Stream, std::uint64_t offset, std::uint64_t count, std::span<std::uint8_t> Destination,
               std::size_t &filled) {
  // The offset is tested first so that the subtraction cannot wrap below zero. Adding offset and
  // count instead would need its own overflow check.
  if (offset > Stream.Size() || count > Stream.Size() - offset)
    throw EReadError();
  // `filled` is shared by successive calls and must never exceed the destination's size. Once the
  // destination is full, later ranges are still checked against the file but copy nothing.
  const std::uint64_t room = Destination.size() - filled;
  const std::size_t take = static_cast<std::size_t>(count < room ? count : room);
  if (take == 0)
    return;
  Stream.SetPosition(offset);
  Stream.ReadBuffer(Destination.data() + filled, take);
  filled += take;
}

/// The 32-bit samples at the start of `Samples` (2 * N values) become N
/// 16-bit samples.
void FinishSamples32(tUInt16s &Samples, std::size_t N, bool SwapBytes) {
  // Swapping has to come before narrowing, because narrowing searches for the smallest and largest
  // values and would scale by meaningless limits otherwise. The resize follows last, as the second
  // half of the vector still holds unread input until then.
  if (SwapBytes)
    SwapArray32(Samples.data(), N);
  NarrowSamples32(Samples.data(), N);
  Samples.resize(N);
  Samples.shrink_to_fit();
}

// The view points into the vector's own storage, so it is valid only until Samples is next resized
// or reassigned.
std::span<std::uint8_t> Bytes(tUInt16s &Samples) {
  return {reinterpret_cast<std::uint8_t *>(Samples.data()), Samples.size() * sizeof(std::uint16_t)};
}

/// N samples of 1, 2 or 4 bytes as 16-bit samples: `read` fills the buffer it
/// is given with the file's bytes, and the samples are widened, put in host
/// order or narrowed to 16 bits.
template <class ReadBytes>
void ReadSamples(std::uint32_t BytesPerSample, std::size_t N, bool SwapBytes, tUInt16s &Samples, ReadBytes read) {
  // Each buffer starts zeroed, so samples that `read` does not reach, for example when the strips
  // hold fewer bytes than the page needs, come out as 0 in the 1- and 2-byte cases.
  switch (BytesPerSample) {
  case 1: {
    std::vector<std::uint8_t> buffer(N);
    read(std::span<std::uint8_t>(buffer));
    Samples.resize(N);
    WidenSamples8(buffer.data(), Samples.data(), N);
    return;
  }
  case 2:
    Samples.assign(N, 0);
    read(Bytes(Samples));
    if (SwapBytes)
      SwapArray16(Samples.data(), N);
    return;
  // Stands for 4 bytes, the one remaining width PageGeometry accepts. Two 16-bit slots per sample
  // give room for the raw 32-bit data, which is then narrowed in place.
  default:
    Samples.assign(2 * N, 0);
    read(Bytes(Samples));
    FinishSamples32(Samples, N, SwapBytes);
    return;
  }
}

} // namespace

const char *TiffTypeName(std::uint16_t FieldType) {
  const unsigned code = FieldType & 0xFF;
  return code < TiffTypeCount ? TiffTypeNames[code] : "Unknown";
}

// --- byte order ----------------------------------------------------------

std::uint16_t Swap16(std::uint16_t Value) {
  return __builtin_bswap16(Value);
}
std::uint32_t Swap32(std::uint32_t Value) {
  return __builtin_bswap32(Value);
}

namespace {

// Reverses the bytes of each of N values of type T that may sit unaligned.
template <class T> void SwapArray(void *Data, std::size_t N) {
  auto *p = static_cast<std::uint8_t *>(Data);
  for (std::size_t i = 0; i < N; ++i) {
    T v;
    std::memcpy(&v, p + sizeof(T) * i, sizeof(T));
    if constexpr (sizeof(T) == 2)
      v = __builtin_bswap16(v);
    else if constexpr (sizeof(T) == 4)
      v = __builtin_bswap32(v);
    else
      v = __builtin_bswap64(v);
    std::memcpy(p + sizeof(T) * i, &v, sizeof(T));
  }
}

} // namespace

void SwapArray16(void *Data, std::size_t N) {
  SwapArray<std::uint16_t>(Data, N);
}
void SwapArray32(void *Data, std::size_t N) {
  SwapArray<std::uint32_t>(Data, N);
}
void SwapArray64(void *Data, std::size_t N) {
  SwapArray<std::uint64_t>(Data, N);
}

// Values keep their 0 to 255 range; nothing is stretched to 16 bits. The two arrays must not
// overlap.
void WidenSamples8(const std::uint8_t *Bytes, std::uint16_t *Samples, std::size_t N) {
  for (std::size_t i = 0; i < N; ++i)
    Samples[i] = Bytes[i];
}

// Works in two passes over the same memory: the first finds the extremes, the second maps every
// value. The N results end up in the first 2 * N bytes, and the bytes after them are left over.
void NarrowSamples32(void *Values, std::size_t N) {
  auto *p = static_cast<std::uint8_t *>(Values);
  if (N == 0)
    return;
  std::uint32_t lo = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t hi = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint32_t v = Load<std::uint32_t>(p + 4 * i);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  // Result i is written at byte 2i while value i + 1 is read from byte 4i + 4:
  // the writing never overtakes the reading.
  auto narrow = [p, N](auto &&map) {
    for (std::size_t i = 0; i < N; ++i) {
      const std::uint16_t r = map(Load<std::uint32_t>(p + 4 * i));
      std::memcpy(p + 2 * i, &r, 2);
    }
  };
  // Small values are kept unscaled, matching what WidenSamples8 gives for 8-bit data. Being tested
  // first, this also covers a uniform image below 256, so an all-zero one stays 0 instead of
  // becoming 65535.
  if (hi < 256) {
    narrow([](std::uint32_t v) { return static_cast<std::uint16_t>(v); });
  } else if (lo == hi) {
    narrow([](std::uint32_t) { return std::uint16_t{65535}; });
  } else {
    // lo = 0 is the same formula with nothing to subtract; rounded half up.
    const std::uint64_t range = hi - lo;
    // Maps lo to 0 and hi to 65535. With lo 1000 and hi 2000, 1500 gives 500 * 65535 = 32767500,
    // divided by 1000 that is 32767 remainder 500, and the half rounds up to 32768. The product
    // needs 64 bits, and range cannot be 0 because equal extremes were handled above.
    narrow([lo, range](std::uint32_t v) {
      const std::uint64_t scaled = static_cast<std::uint64_t>(v - lo) * 65535u;
      std::uint64_t q = scaled / range;
      if (2 * (scaled % range) >= range)
        ++q;
      return static_cast<std::uint16_t>(q);
    });
  }
}

// --- directories ---------------------------------------------------------

bool IsBufferedItem(const tIFDItem &Item) {
  // Any entry with several values is buffered, so Element can index all of them in one way.
  if (Item.Count > 1)
    return true;
  if (Item.Count == 0)
    return false;
  switch (TypeCode(Item)) {
  case TypeAscii:
  case TypeRational:
  case TypeUndefined:
  case TypeSignedRational:
  case TypeDouble:
    return true;
  default:
    return false;
  }
}

bool ReadDirectories(tStream &Stream, tIFDirectories &Directories, bool &SwapBytes) {
  FreeDirectories(Directories);
  SwapBytes = false;
  if (Stream.Size() < 10)
    return false;
  tPositionGuard guard(Stream);
  Stream.SetPosition(0);
  const std::uint16_t mark = Read16(Stream, false);
  if (mark != 0x4949 && mark != 0x4D4D)
    return false;
  SwapBytes = mark == 0x4D4D;
  if (Read16(Stream, SwapBytes) != 42)
    return false;
  std::uint32_t offset = Read32(Stream, SwapBytes);
  // The bytes each directory occupies, by first byte. A chain that comes
  // back to a directory already read, or into one, would never end or would
  // read the same bytes over and over (directories 4 bytes apart, each
  // claiming 65,535 entries): it ends where it meets bytes already read, so
  // that the entries read never outnumber what the file can hold.
  std::map<std::uint64_t, std::uint64_t> taken;
  while (offset != 0 && offset < Stream.Size()) {
    Stream.SetPosition(offset);
    const std::uint64_t end = offset + 2 + 12 * std::uint64_t{Read16(Stream, SwapBytes)} + 4;
    const auto next = taken.lower_bound(offset);
    if ((next != taken.end() && next->first < end) || (next != taken.begin() && std::prev(next)->second > offset))
      break;
    taken.emplace(offset, end);
    Directories.push_back(tIFDirectory{offset, {}});
    Stream.SetPosition(offset);
    ReadDirectoryItems(Stream, Directories.back().Items, SwapBytes);
    offset = Read32(Stream, SwapBytes);
  }
  return true;
}

// Expects the stream at the directory's entry count and reads all 12-byte entries in one go: tag,
// type, count, then a 4-byte field holding either the values themselves or their file offset.
void ReadDirectoryItems(tStream &Stream, tIFDItems &Items, bool SwapBytes) {
  FreeItems(Items);
  const std::uint16_t count = Read16(Stream, SwapBytes);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * 12);
  if (!raw.empty())
    Stream.ReadBuffer(raw.data(), raw.size());
  Items.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t *entry = raw.data() + 12 * i;
    tIFDItem &item = Items[i];
    item.Tag = Load<std::uint16_t>(entry);
    item.FieldType = Load<std::uint16_t>(entry + 2);
    item.Count = Load<std::uint32_t>(entry + 4);
    item.Value = Load<std::uint32_t>(entry + 8);
    if (!SwapBytes)
      continue;
    // Type and count must be in host order before the switch, since they decide whether the last
    // field holds values or an offset.
    item.Tag = Swap16(item.Tag);
    item.FieldType = Swap16(item.FieldType);
    item.Count = Swap32(item.Count);
    switch (TypeCode(item)) {
    case TypeByte:
    case TypeAscii:
    case TypeSignedByte:
    case TypeUndefined:
      // Up to four single bytes are the values themselves, in file order.
      if (item.Count > 4)
        item.Value = Swap32(item.Value);
      break;
    case TypeShort:
    case TypeSignedShort:
      // Two 16-bit values share the field and are swapped separately so that the first stays in
      // the low half. File bytes 00 01 00 02 become 0x00020001, giving 1 and then 2. Three values
      // take 6 bytes, so the field is an offset and is swapped whole.
      if (item.Count <= 2)
        item.Value = static_cast<std::uint32_t>(Swap16(static_cast<std::uint16_t>(item.Value))) |
                     static_cast<std::uint32_t>(Swap16(static_cast<std::uint16_t>(item.Value >> 16))) << 16;
      else
        item.Value = Swap32(item.Value);
      break;
    default:
      item.Value = Swap32(item.Value);
      break;
    }
  }
}

namespace {

/// What the values of all directories may take together: entries may share
/// values, but a file whose entries all point at the same large block would
/// otherwise make us hold that block once per entry.
std::uint64_t ValueBudget(const tStream &Stream) {
  return 2 * Stream.Size() + (1u << 20);
}

void LoadValues(tStream &Stream, tIFDItems &Items, bool SwapBytes, std::uint64_t &Budget);

} // namespace

void LoadItemValues(tStream &Stream, tIFDItems &Items, bool SwapBytes) {
  std::uint64_t budget = ValueBudget(Stream);
  LoadValues(Stream, Items, SwapBytes, budget);
}

namespace {

void LoadValues(tStream &Stream, tIFDItems &Items, bool SwapBytes, std::uint64_t &Budget) {
  tPositionGuard guard(Stream);
  for (tIFDItem &item : Items) {
    std::uint64_t count = item.Count;
    std::uint8_t type = TypeCode(item);
    if (item.Tag == TagStackPlanes) {
      // Six 32-bit values per plane; Count stays the number of planes.
      count = static_cast<std::uint64_t>(item.Count) * 6;
      type = TypeLong;
      item.FieldType = TypeLong;
      if (count == 0)
        continue;
    } else if (!IsBufferedItem(item) || type >= TiffTypeCount) {
      continue;
    }
    const std::uint64_t size = count * TiffTypeSizes[type];
    if (size <= 4) {
      item.Buffer.assign(reinterpret_cast<const std::uint8_t *>(&item.Value),
                         reinterpret_cast<const std::uint8_t *>(&item.Value) + size);
      continue;
    }
    // Checked before allocating: a count claiming more than the file holds
    // fails as the read itself would.
    if (item.Value > Stream.Size() || size > Stream.Size() - item.Value)
      throw EReadError();
    if (size > Budget)
      throw EError("The directories' values take more than the file can hold.");
    Budget -= size;
    item.Buffer.resize(static_cast<std::size_t>(size));
    Stream.SetPosition(item.Value);
    Stream.ReadBuffer(item.Buffer.data(), item.Buffer.size());
    if (!SwapBytes)
      continue;
    switch (type) {
    case TypeShort:
    case TypeSignedShort:
      SwapArray16(item.Buffer.data(), count);
      break;
    case TypeLong:
    case TypeSignedLong:
    case TypeFloat:
      SwapArray32(item.Buffer.data(), count);
      break;
    case TypeRational:
    case TypeSignedRational:
      SwapArray32(item.Buffer.data(), 2 * count);
      break;
    case TypeDouble:
      SwapArray64(item.Buffer.data(), count);
      break;
    default:
      break;
    }
  }
}

} // namespace

void LoadDirectoryValues(tStream &Stream, tIFDirectories &Directories, bool SwapBytes) {
  std::uint64_t budget = ValueBudget(Stream);
  for (tIFDirectory &directory : Directories)
    LoadValues(Stream, directory.Items, SwapBytes, budget);
}

// Clearing alone would keep the vector's capacity, so the shrink asks for the memory to be
// released as well.
void FreeItems(tIFDItems &Items) {
  Items.clear();
  Items.shrink_to_fit();
}

void FreeDirectories(tIFDirectories &Directories) {
  for (tIFDirectory &directory : Directories)
    FreeItems(directory.Items);
  Directories.clear();
  Directories.shrink_to_fit();
}

// Returns the position of the first match, so a repeated tag is ignored after its first entry, or
// -1 when there is none. The search is linear and does not depend on the entries being sorted.
std::int32_t FindTag(const tIFDItems &Items, std::uint16_t Tag) {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].Tag == Tag)
      return static_cast<std::int32_t>(i);
  return -1;
}

bool HasTag(const tIFDItems &Items, std::uint16_t Tag) {
  return FindTag(Items, Tag) >= 0;
}

// --- values --------------------------------------------------------------

std::uint32_t ItemAsCardinal(const tIFDItem &Item, std::uint32_t Index) {
  CheckIndex(Item, Index);
  switch (TypeCode(Item)) {
  case TypeByte:
    return Element<std::uint8_t>(Item, Index);
  case TypeShort:
    return Element<std::uint16_t>(Item, Index);
  case TypeLong:
    return Element<std::uint32_t>(Item, Index);
  case TypeSignedByte:
  case TypeSignedShort:
  case TypeSignedLong:
    return static_cast<std::uint32_t>(ItemAsInteger(Item, Index));
  case TypeRational:
  case TypeSignedRational:
  case TypeFloat:
  case TypeDouble:
    return static_cast<std::uint32_t>(RoundedItem(Item, Index, "Long"));
  default:
    ThrowConversion(Item, "Long");
  }
}

// Unsigned values above 2147483647 wrap to negative ones: 4294967295 gives -1.
std::int32_t ItemAsInteger(const tIFDItem &Item, std::uint32_t Index) {
  CheckIndex(Item, Index);
  switch (TypeCode(Item)) {
  case TypeByte:
  case TypeShort:
  case TypeLong:
    return static_cast<std::int32_t>(ItemAsCardinal(Item, Index));
  case TypeSignedByte:
    return Element<std::int8_t>(Item, Index);
  case TypeSignedShort:
    return Element<std::int16_t>(Item, Index);
  case TypeSignedLong:
    return Element<std::int32_t>(Item, Index);
  case TypeRational:
  case TypeSignedRational:
  case TypeFloat:
  case TypeDouble:
    return static_cast<std::int32_t>(RoundedItem(Item, Index, "Signed long"));
  default:
    ThrowConversion(Item, "Signed long");
  }
}

double ItemAsDouble(const tIFDItem &Item, std::uint32_t Index) {
  CheckIndex(Item, Index);
  switch (TypeCode(Item)) {
  case TypeByte:
  case TypeShort:
  case TypeLong:
    return static_cast<double>(ItemAsCardinal(Item, Index));
  case TypeSignedByte:
  case TypeSignedShort:
  case TypeSignedLong:
    return static_cast<double>(ItemAsInteger(Item, Index));
  case TypeRational: {
    // The numerator is stored first and so lands in the low half of the 64-bit load. The words 1
    // and 4 give 0.25, and a zero denominator gives 0 instead of dividing.
    const auto pair = Element<std::uint64_t>(Item, Index);
    const auto numerator = static_cast<std::uint32_t>(pair);
    const auto denominator = static_cast<std::uint32_t>(pair >> 32);
    return denominator == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
  }
  case TypeSignedRational: {
    const auto pair = Element<std::uint64_t>(Item, Index);
    // The detour through the unsigned 32-bit type cuts the half out first, so that its top bit
    // then acts as the sign.
    const auto numerator = static_cast<std::int32_t>(static_cast<std::uint32_t>(pair));
    const auto denominator = static_cast<std::int32_t>(static_cast<std::uint32_t>(pair >> 32));
    return denominator == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
  }
  case TypeFloat:
    return static_cast<double>(Element<float>(Item, Index));
  case TypeDouble:
    return Element<double>(Item, Index);
  default:
    ThrowConversion(Item, "Double");
  }
}

// Throws when the tag is absent, so callers for whom it is optional test HasTag first.
std::uint32_t TagValue(const tIFDItems &Items, std::uint16_t Tag, std::uint32_t Index) {
  const std::int32_t at = FindTag(Items, Tag);
  if (at < 0)
    throw EError(Format("Tag %d not found.", Tag));
  return ItemAsCardinal(Items[static_cast<std::size_t>(at)], Index);
}

// --- samples -------------------------------------------------------------

bool ReadStrips(tStream &Stream, const tIFDItems &Items, std::span<std::uint8_t> Destination) {
  const std::int32_t offsetsAt = FindTag(Items, TagStripOffsets);
  const std::int32_t countsAt = FindTag(Items, TagStripByteCounts);
  if (offsetsAt < 0 || countsAt < 0)
    return false;
  const tIFDItem &offsets = Items[static_cast<std::size_t>(offsetsAt)];
  const tIFDItem &counts = Items[static_cast<std::size_t>(countsAt)];
  tPositionGuard guard(Stream);
  std::size_t filled = 0;
  if (offsets.Count == 1) {
    ReadRange(Stream, ItemAsCardinal(offsets, 0), ItemAsCardinal(counts, 0), Destination, filled);
    return true;
  }
  // Strips that follow each other in the file are read as one block.
  std::uint64_t runStart = 0;
  std::uint64_t runLength = 0;
  for (std::uint32_t i = 0; i < offsets.Count; ++i) {
    const std::uint64_t offset = ItemAsCardinal(offsets, i);
    const std::uint64_t count = ItemAsCardinal(counts, i);
    if (count == 0)
      continue;
    // For strips of 50 bytes at 100, 150 and 300, the first two merge into one read of 100 bytes
    // at 100, and the third starts a new run.
    if (runLength != 0 && offset == runStart + runLength) {
      runLength += count;
      continue;
    }
    if (runLength != 0)
      ReadRange(Stream, runStart, runLength, Destination, filled);
    runStart = offset;
    runLength = count;
  }
  // The loop reads a run only when the next one begins, so the last run is still pending here.
  if (runLength != 0)
    ReadRange(Stream, runStart, runLength, Destination, filled);
  return true;
}

bool ReadTiffPage(tStream &Stream, const tIFDItems &Items, bool SwapBytes, tUInt16s &Samples) {
  Samples.clear();
  if (!HasTag(Items, TagStripOffsets) || !HasTag(Items, TagStripByteCounts))
    return false;
  std::uint64_t W, H;
  std::uint32_t bytes;
  if (!PageGeometry(Stream, Items, W, H, bytes))
    return false;
  // The result of ReadStrips can be ignored because both strip tags were found above; its other
  // failures are exceptions and pass through.
  ReadSamples(bytes, static_cast<std::size_t>(W * H), SwapBytes, Samples,
              [&](std::span<std::uint8_t> destination) { ReadStrips(Stream, Items, destination); });
  return true;
}

// Planes are taken to lie one after another with the same size, so the single directory's strips
// describe plane 0 and the others are found by multiplication. A first strip at 8 and a plane size
// of 1000 put plane 3 at 3008.
bool ReadStackPlane(tStream &Stream, const tIFDItems &Items, std::uint32_t PlaneIndex, tUInt16s &Samples,
                    bool SwapBytes) {
  Samples.clear();
  const std::int32_t offsetsAt = FindTag(Items, TagStripOffsets);
  const std::int32_t countsAt = FindTag(Items, TagStripByteCounts);
  if (offsetsAt < 0 || countsAt < 0)
    return false;
  std::uint64_t W, H;
  std::uint32_t bytes;
  if (!PageGeometry(Stream, Items, W, H, bytes))
    return false;
  const std::size_t n = static_cast<std::size_t>(W * H);
  // This case follows the strip list itself, so gaps between strips are skipped. The other cases
  // read one continuous block.
  if (bytes == 1 && PlaneIndex == 0) {
    ReadSamples(bytes, n, SwapBytes, Samples,
                [&](std::span<std::uint8_t> destination) { ReadStrips(Stream, Items, destination); });
    return true;
  }

  const tIFDItem &offsets = Items[static_cast<std::size_t>(offsetsAt)];
  const tIFDItem &counts = Items[static_cast<std::size_t>(countsAt)];
  // Also rejects an empty offset list by throwing, which keeps `offsets.Count - 1` below from
  // wrapping.
  const std::uint64_t first = ItemAsCardinal(offsets, 0);
  std::int64_t planeSize;
  if (offsets.Count == 1) {
    planeSize = ItemAsCardinal(counts, 0);
  } else {
    const std::uint32_t last = offsets.Count - 1;
    // Measures from the first strip's start to the last strip's end: two 500-byte strips at 8 and
    // 508 give 1000. The arithmetic is signed so that a backward list shows up as a negative size.
    planeSize = static_cast<std::int64_t>(ItemAsCardinal(offsets, last)) + ItemAsCardinal(counts, last) -
                static_cast<std::int64_t>(first);
    // Strips listed backwards describe no plane.
    if (planeSize < 0)
      return false;
  }
  // A 32-bit index times a size of up to about 2^33 can pass 2^64, so the sum is kept in 128 bits
  // until it has been compared with the file size. Only then is the narrowing cast below exact.
  const unsigned __int128 start =
      first + static_cast<unsigned __int128>(PlaneIndex) * static_cast<std::uint64_t>(planeSize);
  if (start > Stream.Size())
    throw EReadError();

  tPositionGuard guard(Stream);
  ReadSamples(bytes, n, SwapBytes, Samples, [&](std::span<std::uint8_t> destination) {
    std::size_t filled = 0;
    ReadRange(Stream, static_cast<std::uint64_t>(start), planeSize, destination, filled);
  });
  return true;
}

bool ReadTiffImage(tStream &Stream, std::int32_t PageIndex, tUInt16s &Samples, std::int32_t &Width,
                   std::int32_t &Height, std::int32_t &PageCount) {
  Samples.clear();
  tIFDirectories directories;
  bool swapBytes = false;
  // Errors in the header and the directory chain are the stream's own and
  // reach the caller.
  if (!ReadDirectories(Stream, directories, swapBytes) || directories.empty())
    return false;
  // The first directory decides whether the file is accepted, and this refusal comes before any
  // values are loaded.
  const tIFDItems &first = directories.front().Items;
  if (HasTag(first, TagConfocalInfo))
    return false;
  try {
    LoadDirectoryValues(Stream, directories, swapBytes);
    // An absent tag is accepted here and for compression below. Strip bytes are copied without
    // decoding, hence only compression value 1 passes.
    if (HasTag(first, TagPhotometric) && TagValue(first, TagPhotometric, 0) >= 2)
      return false;
    if (HasTag(first, TagCompression) && TagValue(first, TagCompression, 0) != 1)
      return false;
    Width = static_cast<std::int32_t>(TagValue(first, TagImageWidth, 0));
    Height = static_cast<std::int32_t>(TagValue(first, TagImageLength, 0));
    const std::int32_t stackAt = FindTag(first, TagStackPlanes);
    // With the stack tag present, its count gives the number of pages and the length of the
    // directory chain plays no part.
    const std::uint64_t pages =
        stackAt >= 0 ? first[static_cast<std::size_t>(stackAt)].Count : static_cast<std::uint64_t>(directories.size());
    PageCount = static_cast<std::int32_t>(Min<std::uint64_t>(pages, std::numeric_limits<std::int32_t>::max()));
    // Width, Height and PageCount are already set at this point, so a caller may see them changed
    // even though the result is false.
    if (PageIndex < 0 || PageIndex >= PageCount)
      return false;
    bool ok;
    if (stackAt >= 0) {
      ok = ReadStackPlane(Stream, first, static_cast<std::uint32_t>(PageIndex), Samples, swapBytes);
    } else {
      const tIFDItems &page = directories[static_cast<std::size_t>(PageIndex)].Items;
      ok = ReadTiffPage(Stream, page, swapBytes, Samples);
      if (ok) {
        // Later pages may differ in size; the size given is that of the samples.
        Width = static_cast<std::int32_t>(TagValue(page, TagImageWidth, 0));
        Height = static_cast<std::int32_t>(TagValue(page, TagImageLength, 0));
      }
    }
    if (!ok)
      Samples.clear();
    return ok;
  } catch (...) {
    Samples.clear();
    return false;
  }
}
