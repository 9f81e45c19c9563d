// The undo journal's byte layout, its checksum, and reading and writing it.
#include "shared/undo/undo_journal.h"

#include <array>
#include <bit>
#include <cstring>

#include "shared/format/byte_order.h"

namespace gau {

namespace {

// "gauundo" and the format's version.
constexpr std::array<std::uint8_t, 8> kMagic = {'g', 'a', 'u', 'u', 'n', 'd', 'o', 1};
// Magic, device, file, length, word count and 4 bytes kept zero: blocks of 8, as the words
// and the checksum are.
constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kWordBytes = 8;  // position, old, new
constexpr std::size_t kChecksumBytes = 8;
// Words encoded at a time when a journal is written.
constexpr std::size_t kWordsPerWrite = 8192;

// A checksum over blocks of 8 bytes: each block mixed into the state by a multiply and a
// rotation, the state mixed once more at the end (MurmurHash3's finaliser), so that any
// change of a byte, and any cut, changes it. Not meant to withstand anyone forging a journal.
class Checksum {
 public:
  void Add(const std::uint8_t* blocks, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Add(LoadU64(blocks + 8 * i));
    }
  }
  // One block, as its 8 bytes read little-endian.
  void Add(std::uint64_t block) { state_ = std::rotl((state_ ^ block) * 0x9E3779B97F4A7C15u, 31); }
  std::uint64_t Value() const {
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 33);
  }

 private:
  std::uint64_t state_ = 0x6A09E667F3BCC908u;
};

void EncodeHeader(const FileIdentity& identity, std::int64_t length, std::size_t words,
                  std::uint8_t* at) {
  std::memset(at, 0, kHeaderBytes);
  std::memcpy(at, kMagic.data(), kMagic.size());
  StoreU64(at + 8, identity.device);
  StoreU64(at + 16, identity.file);
  StoreU64(at + 24, static_cast<std::uint64_t>(length));
  StoreLong(at + 32, static_cast<std::uint32_t>(words));
}

// A word's block: its position, old and new value, little-endian, as one number.
std::uint64_t WordBlock(const WordWrite& w) {
  return static_cast<std::uint32_t>(w.position) | std::uint64_t{w.oldWord} << 32 |
         std::uint64_t{w.newWord} << 48;
}

// Writes the journal's bytes in pieces through `put(offset, bytes)`.
template <class Put>
FileError EncodeInPieces(const FileIdentity& identity, std::int64_t length, const WordList& words,
                         Put put) {
  std::vector<std::uint8_t> bytes(kHeaderBytes);
  EncodeHeader(identity, length, words.changing(), bytes.data());
  Checksum sum;
  sum.Add(bytes.data(), kHeaderBytes / 8);
  if (FileError e = put(0, bytes); !e.ok()) {
    return e;
  }
  std::int64_t at = kHeaderBytes;
  for (auto next = words.begin(); next != words.end();) {
    bytes.resize(kWordsPerWrite * kWordBytes);
    std::uint8_t* end = bytes.data();
    for (std::size_t n = 0; n < kWordsPerWrite && next != words.end(); ++n, ++next) {
      if (next->Changes()) {
        const std::uint64_t block = WordBlock(*next);
        StoreU64(end, block);
        sum.Add(block);
        end += kWordBytes;
      }
    }
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
    if (FileError e = put(at, bytes); !e.ok()) {
      return e;
    }
    at += static_cast<std::int64_t>(bytes.size());
  }
  bytes.assign(kChecksumBytes, 0);
  StoreU64(bytes.data(), sum.Value());
  return put(at, bytes);
}

}  // namespace

std::filesystem::path JournalPathOf(const std::filesystem::path& file) {
  std::filesystem::path journal = file;
  journal += ".undo";
  return journal;
}

std::vector<std::uint8_t> EncodeJournal(const UndoJournal& journal) {
  std::vector<std::uint8_t> out;
  (void)EncodeInPieces(journal.identity, journal.length, journal.words,
                       [&out](std::int64_t, const std::vector<std::uint8_t>& piece) {
                         out.insert(out.end(), piece.begin(), piece.end());
                         return FileError{};
                       });
  return out;
}

FileError WriteJournal(const FileIdentity& identity, std::int64_t length, const WordList& words,
                       File& out) {
  return EncodeInPieces(identity, length, words,
                        [&out](std::int64_t at, const std::vector<std::uint8_t>& piece) {
                          return out.WriteAt(at, piece.data(), piece.size());
                        });
}

bool DecodeJournal(std::span<const std::uint8_t> bytes, UndoJournal& journal) {
  if (bytes.size() < kHeaderBytes + kChecksumBytes ||
      std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    return false;
  }
  const std::size_t body = bytes.size() - kChecksumBytes;
  const std::uint64_t count = LoadU32(bytes.data() + 32);
  if ((body - kHeaderBytes) % kWordBytes != 0 || (body - kHeaderBytes) / kWordBytes != count) {
    return false;
  }
  Checksum sum;
  sum.Add(bytes.data(), body / 8);
  if (sum.Value() != LoadU64(bytes.data() + body)) {
    return false;
  }
  UndoJournal read;
  read.identity = {LoadU64(bytes.data() + 8), LoadU64(bytes.data() + 16)};
  read.length = static_cast<std::int64_t>(LoadU64(bytes.data() + 24));
  for (const std::uint8_t* at = bytes.data() + kHeaderBytes; at < bytes.data() + body;
       at += kWordBytes) {
    read.words.push_back({static_cast<Position>(LoadU32(at)), LoadU16(at + 4), LoadU16(at + 6)});
  }
  journal = std::move(read);
  return true;
}

}  // namespace gau
