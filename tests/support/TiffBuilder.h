#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

/// \brief Writes small TIFF files byte by byte, in either byte order, for the
/// cases no real writer produces (stacks, looping chains, odd entry types).
class TiffBuilder {
public:
  struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    /// Elements in host order: one per value, two per rational, the bit
    /// pattern for floats and doubles.
    std::vector<std::uint64_t> values;
  };

  explicit TiffBuilder(bool bigEndian) : big_(bigEndian) {
    bytes.push_back(big_ ? 'M' : 'I');
    bytes.push_back(big_ ? 'M' : 'I');
    Put(42, 2);
    link_ = bytes.size();
    Put(0, 4);
  }

  static std::uint32_t ElementSize(std::uint16_t type) {
    static const std::uint8_t sizes[13] = {1, 1, 1, 2, 4, 4, 1, 1, 2, 4, 4, 4, 8};
    return type < 13 ? sizes[type] : 4;
  }

  /// Appends `data` as it is (word aligned) and returns its offset.
  std::uint32_t AppendRaw(const std::vector<std::uint8_t> &data) {
    Align();
    const auto offset = static_cast<std::uint32_t>(bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return offset;
  }

  /// Appends elements of `size` bytes in the file's byte order.
  std::uint32_t AppendValues(const std::vector<std::uint64_t> &values, std::uint32_t size) {
    Align();
    const auto offset = static_cast<std::uint32_t>(bytes.size());
    for (std::uint64_t v : values)
      Put(v, size);
    return offset;
  }

  /// Writes a directory and links it from the header or the previous one.
  std::uint32_t AddDirectory(const std::vector<Field> &fields) {
    std::vector<std::uint32_t> fieldValues;
    for (const Field &f : fields) {
      const std::uint32_t size = ElementSize(f.type);
      if (f.values.size() * size > 4)
        fieldValues.push_back(AppendValues(f.values, size));
      else
        fieldValues.push_back(0);
    }
    Align();
    const auto offset = static_cast<std::uint32_t>(bytes.size());
    Patch(link_, offset);
    Put(fields.size(), 2);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field &f = fields[i];
      Put(f.tag, 2);
      Put(f.type, 2);
      Put(f.count, 4);
      const std::uint32_t size = ElementSize(f.type);
      if (f.values.size() * size > 4) {
        Put(fieldValues[i], 4);
      } else {
        std::size_t written = 0;
        for (std::uint64_t v : f.values) {
          Put(v, size);
          written += size;
        }
        for (; written < 4; ++written)
          bytes.push_back(0);
      }
    }
    link_ = bytes.size();
    Put(0, 4);
    return offset;
  }

  /// Points the last directory's next offset at `offset`.
  void SetNextOffset(std::uint32_t offset) { Patch(link_, offset); }
  std::size_t LastLinkPosition() const { return link_; }

  /// A plain grey page of 16-bit samples in one strip, with the usual tags.
  std::uint32_t AddPage16(std::uint32_t width, std::uint32_t height, const std::vector<std::uint16_t> &samples,
                          std::vector<Field> extra = {}) {
    const std::uint32_t strip = AppendValues(std::vector<std::uint64_t>(samples.begin(), samples.end()), 2);
    // Extra fields come first, so that they win over the usual ones.
    std::vector<Field> fields = std::move(extra);
    const std::vector<Field> usual = {{256, 4, 1, {width}},
                                      {257, 4, 1, {height}},
                                      {258, 3, 1, {16}},
                                      {259, 3, 1, {1}},
                                      {262, 3, 1, {1}},
                                      {273, 4, 1, {strip}},
                                      {279, 4, 1, {static_cast<std::uint32_t>(samples.size() * 2)}}};
    fields.insert(fields.end(), usual.begin(), usual.end());
    return AddDirectory(fields);
  }

  bool Save(const std::string &path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }

  std::vector<std::uint8_t> bytes;

private:
  void Put(std::uint64_t value, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
      const std::uint32_t shift = big_ ? 8 * (size - 1 - i) : 8 * i;
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  void Patch(std::size_t at, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t shift = big_ ? 8 * (3 - i) : 8 * i;
      bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
  }
  void Align() {
    if (bytes.size() % 2)
      bytes.push_back(0);
  }

  bool big_;
  std::size_t link_;
};
