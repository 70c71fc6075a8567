/*
 * Collects named byte blocks and lays them out as a ZIP archive in a single forward pass. Add just
 * stores copies; Finish computes checksums, sizes and offsets and writes everything. It leaves the
 * entries untouched, so it can be called again with other end options. Overrides change the fields
 * written, never the data bytes that follow.
 */
#include "tools/sample_data/stored_zip_writer.h"

#include "tools/sample_data/byte_writer.h"

namespace quorvel::tools {

std::uint32_t BitwiseCrc32(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    // The lowest bit leaves first, so the polynomial is in its bit-reversed form. The text
    // "123456789" gives 0xCBF43926, and an empty input gives 0.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
  }
  return ~crc;
}

void StoredZipWriter::Add(const std::string& name, const std::vector<std::uint8_t>& data,
                          const ZipEntryOptions& options) {
  entries_.push_back({name, data, options});
}

std::vector<std::uint8_t> StoredZipWriter::Finish(const ZipEndOptions& end) const {
  ByteWriter out;
  std::vector<std::uint32_t> local_offsets;
  std::vector<std::uint32_t> crcs;
  for (const Entry& e : entries_) {
    const ZipEntryOptions& o = e.options;
    const std::uint32_t crc = o.crc.value_or(BitwiseCrc32(e.data.data(), e.data.size()));
    const std::string local_name = o.local_name.value_or(e.name);
    const auto size = static_cast<std::uint32_t>(e.data.size());
    // Taken before the header is written, because the directory must point at the header's first
    // byte. A first entry named "a" with three data bytes takes 30 + 1 + 3 bytes, so the second
    // starts at 34.
    local_offsets.push_back(static_cast<std::uint32_t>(out.Size()));
    crcs.push_back(crc);
    out.U32(0x04034b50).U16(10).U16(o.local_flags.value_or(o.central_flags)).U16(o.method);
    // An overridden packed size alters this field alone; the last size is still the real one.
    out.U16(0).U16(0).U32(crc).U32(o.packed_size.value_or(size)).U32(size);
    out.U16(static_cast<std::uint32_t>(local_name.size())).U16(static_cast<std::uint32_t>(o.local_extra.size()));
    out.Text(local_name).Bytes(o.local_extra).Bytes(e.data);
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.Size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const ZipEntryOptions& o = e.options;
    const auto size = static_cast<std::uint32_t>(e.data.size());
    // The directory uses the entry's own name and central flags, so it can differ from the local
    // header, but it repeats the CRC kept from the first loop.
    out.U32(0x02014b50).U16(20).U16(10).U16(o.central_flags).U16(o.method).U16(0).U16(0);
    out.U32(crcs[i]).U32(o.packed_size.value_or(size)).U32(size);
    out.U16(static_cast<std::uint32_t>(e.name.size())).U16(static_cast<std::uint32_t>(o.central_extra.size()));
    out.U16(static_cast<std::uint32_t>(o.central_comment.size())).U16(0).U16(0).U32(0).U32(local_offsets[i]);
    out.Text(e.name).Bytes(o.central_extra).Text(o.central_comment);
  }
  // Measured before the end record is appended, which must not count as part of the directory.
  const auto directory_size = static_cast<std::uint32_t>(out.Size() - directory_offset);
  const auto count = static_cast<std::uint16_t>(entries_.size());
  out.U32(0x06054b50).U16(end.disk).U16(end.directory_disk).U16(end.entries_on_disk.value_or(count)).U16(count);
  out.U32(directory_size).U32(directory_offset);
  out.U16(end.comment_length.value_or(static_cast<std::uint16_t>(end.comment.size()))).Text(end.comment);
  return out.Take();
}

}  // namespace quorvel::tools
