/*
 * Builds small stored ZIP archives in memory, damages many of them, and checks which ones open,
 * what their entries hold and which exact message a bad one gives. OneEntry supplies the good
 * base; a case then either changes writer options through Entry and End or overwrites header
 * fields with Patch16 and Patch32 at fixed offsets. OpenAndReadAll opens the result and reads its
 * entries, and ErrorOf turns the exception into text for comparison. The patches depend on the
 * writer's layout, so one test pins that layout down.
 */
#include "data/asset_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/asset_cursor.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::client::data {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tools::StoredZipWriter;
using tools::ZipEndOptions;
using tools::ZipEntryOptions;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ZIP header fields are little-endian, so the low byte goes first. Nothing checks the range: at +
// 1 must lie inside the buffer.
void Patch16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Patch32(Bytes& b, std::size_t at, std::uint32_t v) {
  Patch16(b, at, static_cast<std::uint16_t>(v));
  Patch16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

ZipEntryOptions Entry(const std::function<void(ZipEntryOptions&)>& change) {
  ZipEntryOptions options;
  change(options);
  return options;
}
ZipEndOptions End(const std::function<void(ZipEndOptions&)>& change) {
  ZipEndOptions options;
  change(options);
  return options;
}

// One entry "data.bin" holding ten bytes: local header 0..37, data 38..47,
// central record 48..101 (CR = 48), end record at E = 102, file size 124.
constexpr std::size_t kCr = 48;
// A central record is 46 fixed bytes plus the name, here 8, so the end record begins at 48 + 46 +
// 8 = 102. A longer name or content would move both constants.
constexpr std::size_t kEnd = 102;
Bytes OneEntry(const ZipEntryOptions& options = {}, const ZipEndOptions& end = {}) {
  StoredZipWriter zip;
  zip.Add("data.bin", Text("0123456789"), options);
  return zip.Finish(end);
}

// A fault may show when the archive is opened or only when an entry is read, so this does both.
std::string OpenAndReadAll(Bytes bytes) {
  AssetArchive archive(std::move(bytes));
  for (const auto& [name, offset] : archive.Entries()) archive.ReadEntry(name);
  return "ok";
}

// Only std::runtime_error is turned into text; any other exception leaves the helper and fails the
// test. A call that succeeds gives "no error", which matches no expected message.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(AssetArchive, ReadsAnArchiveWrittenByAnotherTool) {
  // A stored archive written by Python's zipfile module: "a.txt" holding "hi\n".
  Bytes bytes = {0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x83, 0x18, 0x22, 0x50, 0x7a, 0x7a,
                 0x6f, 0xed, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x61, 0x2e,
                 0x74, 0x78, 0x74, 0x68, 0x69, 0x0a, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x83, 0x18, 0x22, 0x50, 0x7a, 0x7a, 0x6f, 0xed, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00,
                 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01,
                 0x00, 0x00, 0x00, 0x00, 0x61, 0x2e, 0x74, 0x78, 0x74, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00,
                 0x00, 0x01, 0x00, 0x01, 0x00, 0x33, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00};
  AssetArchive archive(std::move(bytes));
  EXPECT_TRUE(bytes.empty());  // NOLINT(bugprone-use-after-move): the archive takes the buffer, no copy
  EXPECT_EQ(archive.EntryCount(), 1u);
  EXPECT_EQ(archive.DirectoryOffset(), 38u);
  // The map holds the position of the entry's central record, not of its data, which starts at 30
  // + 5 = 35, or of its local header at 0.
  EXPECT_EQ(archive.Entries().at("a.txt"), 38u);
  EXPECT_EQ(archive.ReadEntry("a.txt"), Text("hi\n"));
}

TEST(AssetArchive, WriterLayoutMatchesTheOffsetsTheTestsPatch) {
  const Bytes bytes = OneEntry();
  ASSERT_EQ(bytes.size(), kEnd + 22);
  AssetArchive archive{Bytes(bytes)};
  EXPECT_EQ(archive.DirectoryOffset(), kCr);
  EXPECT_EQ(archive.ReadEntry("data.bin"), Text("0123456789"));
}

TEST(AssetArchive, FailuresAtOpenAndReadHaveTheirFixedTexts) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"21 bytes", [] { return Bytes(21, 0); }, "Truncated ZIP"},
      {"no end signature", [] { return Bytes(200, 0x11); }, "ZIP end record missing"},
      {"one byte after a 65535-byte comment",
       [] {
         // 65535 is the longest comment a 16-bit length can state. The extra byte puts the end
         // record 22 + 65535 + 1 = 65558 bytes before the end of the file, one further than a
         // valid one can be.
         Bytes b = OneEntry({}, End([](ZipEndOptions& o) { o.comment = std::string(65535, 'c'); }));
         b.push_back(0);
         return b;
       },
       "ZIP end record missing"},
      {"disk number 1", [] { return OneEntry({}, End([](ZipEndOptions& o) { o.disk = 1; })); },
       "Multi-disk ZIP is unsupported"},
      {"directory disk 1", [] { return OneEntry({}, End([](ZipEndOptions& o) { o.directory_disk = 1; })); },
       "Multi-disk ZIP is unsupported"},
      {"entries on disk differ", [] { return OneEntry({}, End([](ZipEndOptions& o) { o.entries_on_disk = 2; })); },
       "Multi-disk ZIP is unsupported"},
      {"directory offset past the end record",
       [] {
         Bytes b = OneEntry();
         Patch32(b, kEnd + 16, kEnd + 1);
         return b;
       },
       "ZIP directory is out of range"},
      {"directory size reaching into the end record",
       [] {
         Bytes b = OneEntry();
         // The size field, 12 bytes into the end record, becomes 55; counted from 48 that reaches
         // 103, one byte into the end record.
         Patch32(b, kEnd + 12, kEnd - kCr + 1);
         return b;
       },
       "ZIP directory is out of range"},
      {"zero entries with a directory size",
       [] {
         // Five bytes in front move the end record to 5. The directory range 0..4 is then within
         // bounds, so only the count of zero contradicts the stated size.
         Bytes b(5, 0);
         StoredZipWriter empty;
         const Bytes end = empty.Finish();
         b.insert(b.end(), end.begin(), end.end());
         Patch32(b, 5 + 12, 5);
         return b;
       },
       "ZIP directory length mismatch"},
      {"one record fewer than the directory holds",
       [] {
         StoredZipWriter zip;
         zip.Add("a", Text("1"));
         zip.Add("b", Text("2"));
         Bytes b = zip.Finish();
         // Both counts, for this disk at 8 and in total at 10, have to change together; if they
         // differed, the multi-disk check would answer instead.
         Patch16(b, b.size() - 22 + 8, 1);
         Patch16(b, b.size() - 22 + 10, 1);
         return b;
       },
       "ZIP directory length mismatch"},
      {"wrong central signature",
       [] {
         Bytes b = OneEntry();
         b[kCr] = 0x51;
         return b;
       },
       "Invalid ZIP directory record"},
      {"method 8, never read", [] { return OneEntry(Entry([](ZipEntryOptions& o) { o.method = 8; })); },
       "Only unencrypted stored ZIP entries are supported"},
      {"encrypted flag", [] { return OneEntry(Entry([](ZipEntryOptions& o) { o.central_flags = 1; })); },
       "Only unencrypted stored ZIP entries are supported"},
      {"record longer than the directory",
       [] {
         Bytes b = OneEntry();
         Patch16(b, kCr + 32, 1);  // a comment byte the directory does not hold
         return b;
       },
       "ZIP entry exceeds central directory"},
      {"directory cut short: count says two, one record present",
       [] {
         Bytes b = OneEntry();
         // The first record uses up bytes 48..101, so reading a second one stops at 102 even
         // though the file goes on for another 22 bytes: the directory's end is the limit, not the
         // file's.
         Patch16(b, kEnd + 8, 2);
         Patch16(b, kEnd + 10, 2);
         return b;
       },
       "Truncated binary asset at byte 102"},
      {"end record claims one entry and no directory",
       [] {
         Bytes b = StoredZipWriter().Finish();
         Patch16(b, 8, 1);
         Patch16(b, 10, 1);
         return b;
       },
       "Truncated binary asset at byte 0"},
      {"wrong local signature",
       [] {
         Bytes b = OneEntry();
         b[0] = 0x51;
         return b;
       },
       "Invalid stored ZIP local header"},
      {"local method 8",
       [] {
         Bytes b = OneEntry();
         Patch16(b, 8, 8);
         return b;
       },
       "Invalid stored ZIP local header"},
      {"packed size differs", [] { return OneEntry(Entry([](ZipEntryOptions& o) { o.packed_size = 9; })); },
       "Stored ZIP size mismatch"},
      {"data-descriptor flag only in the local header",
       [] { return OneEntry(Entry([](ZipEntryOptions& o) { o.local_flags = 8; })); },
       "ZIP local/central header disagreement"},
      {"local name differs", [] { return OneEntry(Entry([](ZipEntryOptions& o) { o.local_name = "data.bim"; })); },
       "ZIP local/central header disagreement"},
      {"local header offset near the end",
       [] {
         Bytes b = OneEntry();
         // Offset 42 of the central record holds the local header's position. A 30-byte header at
         // 100 would reach 130 in a file of 124 bytes.
         Patch32(b, kCr + 42, 100);
         return b;
       },
       "Truncated binary asset at byte 100"},
      {"local extra field past the end",
       [] {
         Bytes b = OneEntry();
         // Offset 28 holds the local extra length. The extra field now runs far past the file, and
         // the message gives the header's start, not the place where the bytes run out.
         Patch16(b, 28, 0xFFFF);
         return b;
       },
       "Truncated binary asset at byte 0"},
      {"payload running into the directory",
       [] {
         Bytes b = OneEntry();
         // Both sizes, packed at 20 and unpacked at 24, go to 11 so that they still agree. The
         // data would then be 38..48, and byte 48 already belongs to the directory.
         Patch32(b, kCr + 20, 11);
         Patch32(b, kCr + 24, 11);
         return b;
       },
       "ZIP payload exceeds data area"},
      {"bad CRC", [] { return OneEntry(Entry([](ZipEntryOptions& o) { o.crc = 0x12345678; })); },
       "ZIP CRC mismatch: data.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { OpenAndReadAll(c.make()); }), c.error);
  }
}

TEST(AssetArchive, AcceptedEdgeCases) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
  };
  const std::vector<Case> cases = {
      {"data-descriptor flag in both headers",
       [] { return OneEntry(Entry([](ZipEntryOptions& o) { o.central_flags = 8; })); }},
      {"65535-byte comment",
       [] { return OneEntry({}, End([](ZipEndOptions& o) { o.comment = std::string(65535, 'c'); })); }},
      {"end signature inside the comment whose length does not fit",
       [] {
         // "PK\5\6" and a comment length of 1 that points nowhere near the file end.
         std::string comment = "xxPK";
         // Explicit lengths keep the zero bytes in the string. The imitation record is 22 bytes
         // and is followed by two more, "yy", while its length field says 1, so it does not end
         // where the file ends and the search must go on to the real record.
         comment += std::string("\x05\x06", 2) + std::string(16, '\0') + std::string("\x01\x00", 2) + "yy";
         return OneEntry({}, End([&](ZipEndOptions& o) { o.comment = comment; }));
       }},
      {"extra fields and a record comment",
       [] {
         return OneEntry(Entry([](ZipEntryOptions& o) {
           // Three extra bytes here move the data from 38 to 41, while the central record has two,
           // so the data position has to be worked out from the local header's own lengths.
           o.local_extra = {1, 2, 3};
           o.central_extra = {4, 5};
           o.central_comment = "note";
         }));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssetArchive archive(c.make());
    EXPECT_EQ(archive.ReadEntry("data.bin"), Text("0123456789"));
  }
}

TEST(AssetArchive, CompressedEntryFailsAtOpenEvenIfNeverRead) {
  StoredZipWriter zip;
  zip.Add("plain", Text("ok"));
  zip.Add("packed", Text("zz"), Entry([](ZipEntryOptions& o) { o.method = 8; }));
  EXPECT_EQ(ErrorOf([&] { AssetArchive archive(zip.Finish()); }), "Only unencrypted stored ZIP entries are supported");
}

TEST(AssetArchive, TwentyTwoByteEmptyArchiveOpens) {
  Bytes bytes = {0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  AssetArchive archive(std::move(bytes));
  EXPECT_EQ(archive.EntryCount(), 0u);
  EXPECT_TRUE(archive.Entries().empty());
  EXPECT_FALSE(archive.Contains("a"));
  EXPECT_EQ(ErrorOf([&] { archive.ReadEntry("a"); }), "Archive entry missing: a");
}

TEST(AssetArchive, LaterRecordOfANameWinsAndNamesAreRawBytes) {
  StoredZipWriter zip;
  zip.Add("Dup", Text("first"));
  zip.Add("dir\\File\xE9", Text("raw"));
  zip.Add("Dup", Text("second"));
  zip.Add("empty", {});
  AssetArchive archive(zip.Finish());
  // EntryCount counts directory records, while Entries is keyed by name, so the two "Dup" records
  // give 4 against 3.
  EXPECT_EQ(archive.EntryCount(), 4u);
  EXPECT_EQ(archive.Entries().size(), 3u);
  EXPECT_EQ(archive.ReadEntry("Dup"), Text("second"));
  EXPECT_EQ(archive.ReadEntry("dir\\File\xE9"), Text("raw"));
  // Names are matched byte for byte: neither letter case nor the direction of a slash is evened
  // out.
  EXPECT_FALSE(archive.Contains("dup"));
  EXPECT_FALSE(archive.Contains("dir/File\xE9"));
  EXPECT_TRUE(archive.ReadEntry("empty").empty());
}

TEST(AssetArchive, EntriesAreIndependentCopies) {
  AssetArchive archive(OneEntry());
  Bytes first = archive.ReadEntry("data.bin");
  first[0] = 'X';
  EXPECT_EQ(archive.ReadEntry("data.bin"), Text("0123456789"));
}

TEST(AssetCursor, ReadsLittleEndianAndReportsTheFirstMissingByte) {
  const Bytes three = {0x01, 0x02, 0x03};
  AssetCursor cursor(three);
  EXPECT_EQ(ErrorOf([&] { cursor.ReadU32(); }), "Truncated binary asset at byte 3");

  const Bytes four = {0x78, 0x56, 0x34, 0x12};
  AssetCursor whole(four);
  EXPECT_EQ(whole.ReadU32(), 0x12345678u);
  EXPECT_EQ(ErrorOf([&] { whole.ReadU8(); }), "Truncated binary asset at byte 4");

  AssetCursor require(four);
  require.ReadU8();
  EXPECT_NO_THROW(require.Require(3));
  // Require tests the whole span at once and reports the current position, 1, not the first
  // missing byte, 4. It does not move the cursor either.
  EXPECT_EQ(ErrorOf([&] { require.Require(4); }), "Truncated binary asset at byte 1");
  EXPECT_EQ(require.Position(), 1u);
}

TEST(AssetCursor, ReadU16AtReadsAnArchiveOffset) {
  AssetArchive archive(OneEntry());
  EXPECT_EQ(ReadU16At(archive, 0), 0x4b50);
  EXPECT_EQ(ReadU16At(archive, kEnd + 10), 1);
  // Byte 123 is the last in the file, so only the second half of this read is missing.
  EXPECT_EQ(ErrorOf([&] { ReadU16At(archive, kEnd + 21); }), "Truncated binary asset at byte 124");
}

}  // namespace
}  // namespace quorvel::client::data
