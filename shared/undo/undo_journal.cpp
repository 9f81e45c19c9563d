#include "shared/undo/undo_journal.h"

#include <array>
#include <cstring>

#include "shared/format/byte_order.h"

namespace gau {

namespace {

// "gauundo" and the format's version.
constexpr std::array<std::uint8_t, 8> kMagic = {'g', 'a', 'u', 'u', 'n', 'd', 'o', 1};
constexpr std::size_t kHeaderBytes = 8 + 8 + 8 + 8 + 4;  // magic, identity, length, count
constexpr std::size_t kWordBytes = 4 + 2 + 2;            // position, old, new
constexpr std::size_t kChecksumBytes = 4;

// The CRC-32 of zlib and PNG (reflected, polynomial 0xEDB88320).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  static constexpr auto kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      table[n] = c;
    }
    return table;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

}  // namespace

std::filesystem::path JournalPathOf(const std::filesystem::path& file) {
  std::filesystem::path journal = file;
  journal += ".undo";
  return journal;
}

std::vector<std::uint8_t> EncodeJournal(const UndoJournal& journal) {
  std::vector<std::uint8_t> out(kHeaderBytes + journal.words.size() * kWordBytes + kChecksumBytes);
  std::uint8_t* at = out.data();
  std::memcpy(at, kMagic.data(), kMagic.size());
  StoreU64(at + 8, journal.identity.device);
  StoreU64(at + 16, journal.identity.file);
  StoreU64(at + 24, static_cast<std::uint64_t>(journal.length));
  StoreLong(at + 32, static_cast<std::uint32_t>(journal.words.size()));
  at += kHeaderBytes;
  for (const WordWrite& w : journal.words) {
    StoreLong(at, static_cast<std::uint32_t>(w.position));
    StoreWord(at + 4, w.oldWord);
    StoreWord(at + 6, w.newWord);
    at += kWordBytes;
  }
  StoreLong(at, Crc32({out.data(), out.size() - kChecksumBytes}));
  return out;
}

bool DecodeJournal(std::span<const std::uint8_t> bytes, UndoJournal& journal) {
  if (bytes.size() < kHeaderBytes + kChecksumBytes ||
      std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    return false;
  }
  const std::uint64_t count = LoadU32(bytes.data() + 32);
  if ((bytes.size() - kHeaderBytes - kChecksumBytes) / kWordBytes != count ||
      (bytes.size() - kHeaderBytes - kChecksumBytes) % kWordBytes != 0) {
    return false;
  }
  const std::size_t body = bytes.size() - kChecksumBytes;
  if (Crc32(bytes.first(body)) != LoadU32(bytes.data() + body)) {
    return false;
  }
  UndoJournal read;
  read.identity = {LoadU64(bytes.data() + 8), LoadU64(bytes.data() + 16)};
  read.length = static_cast<std::int64_t>(LoadU64(bytes.data() + 24));
  read.words.reserve(count);
  for (const std::uint8_t* at = bytes.data() + kHeaderBytes; at < bytes.data() + body;
       at += kWordBytes) {
    read.words.push_back({static_cast<Position>(LoadU32(at)), LoadU16(at + 4), LoadU16(at + 6)});
  }
  journal = std::move(read);
  return true;
}

}  // namespace gau
