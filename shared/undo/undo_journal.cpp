// The undo journal's byte layout, its checksum and its seal, and reading and writing it.
#include "shared/undo/undo_journal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>

#include "shared/format/byte_order.h"

namespace gau {

namespace {

// "gauundo", then the format's version byte.
constexpr std::array<std::uint8_t, 7> kMagic = {'g', 'a', 'u', 'u', 'n', 'd', 'o'};
constexpr std::uint8_t kVersion = 2;
// Without a seal. Still read, so that a journal an earlier build left is undone after an
// update: whole, it is undone as a sealed one is; not whole, it is taken for one cut short,
// which recovery checks against the file's words as it checks an unsealed one.
constexpr std::uint8_t kFirstVersion = 1;
// The seal, at kSealAt: zeros while the journal is written, these bytes once it is complete.
constexpr std::array<std::uint8_t, 8> kSeal = {'c', 'o', 'm', 'p', 'l', 'e', 't', 'e'};
constexpr std::size_t kSealAt = 8;
constexpr std::size_t kWordBytes = 8;  // position, old, new
constexpr std::size_t kChecksumBytes = 8;
constexpr std::size_t kHeaderBytes = 48;
constexpr std::size_t kMakerAt = 44;  // what made it: kind, colour, digits, a zero
// Words encoded at a time when a journal is written, and decoded at a time when it is read.
constexpr std::size_t kWordsAtATime = 8192;

// Where a version's header fields lie, and its length.
struct Layout {
  std::size_t identityAt;
  std::size_t lengthAt;
  std::size_t countAt;
  std::size_t header;
};
constexpr Layout kFirstLayout = {8, 24, 32, 40};
constexpr Layout kLayout = {16, 32, 40, kHeaderBytes};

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

// The header with its seal clear, as the checksum covers it.
void EncodeHeader(const FileIdentity& identity, std::int64_t length, std::size_t words,
                  const JournalMaker& maker, std::uint8_t* at) {
  std::memset(at, 0, kHeaderBytes);
  std::memcpy(at, kMagic.data(), kMagic.size());
  at[kMagic.size()] = kVersion;
  StoreU64(at + kLayout.identityAt, identity.device);
  StoreU64(at + kLayout.identityAt + 8, identity.file);
  StoreU64(at + kLayout.lengthAt, static_cast<std::uint64_t>(length));
  StoreLong(at + kLayout.countAt, static_cast<std::uint32_t>(words));
  at[kMakerAt] = maker.kind;
  at[kMakerAt + 1] = maker.color;
  at[kMakerAt + 2] = maker.digits;
}

// A word's block: its position, old and new value, little-endian, as one number.
std::uint64_t WordBlock(const WordWrite& w) {
  return static_cast<std::uint32_t>(w.position) | std::uint64_t{w.oldWord} << 32 |
         std::uint64_t{w.newWord} << 48;
}

WordWrite WordOf(std::uint64_t block) {
  return {static_cast<Position>(static_cast<std::uint32_t>(block)),
          static_cast<std::uint16_t>(block >> 32), static_cast<std::uint16_t>(block >> 48)};
}

// Writes the journal's bytes, unsealed, in pieces through `put(offset, bytes)`.
template <class Put>
FileError EncodeInPieces(const FileIdentity& identity, std::int64_t length, const WordList& words,
                         const JournalMaker& maker, Put put) {
  std::vector<std::uint8_t> bytes(kHeaderBytes);
  EncodeHeader(identity, length, words.changing(), maker, bytes.data());
  Checksum sum;
  sum.Add(bytes.data(), kHeaderBytes / 8);
  if (FileError e = put(0, bytes); !e.ok()) {
    return e;
  }
  std::int64_t at = kHeaderBytes;
  for (auto next = words.begin(); next != words.end();) {
    bytes.resize(kWordsAtATime * kWordBytes);
    std::uint8_t* end = bytes.data();
    for (std::size_t n = 0; n < kWordsAtATime && next != words.end(); ++n, ++next) {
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

// Reads `n` bytes at `at` of the journal into `dst`.
using ReadBytes = std::function<FileError(std::int64_t at, std::uint8_t* dst, std::size_t n)>;

// The words of a whole journal in file order, each inside a file of `length` bytes and none
// across another; false when they cannot be.
bool InFileOrder(std::vector<WordWrite>& words, std::int64_t length) {
  const auto before = [](const WordWrite& a, const WordWrite& b) {
    return a.position < b.position;
  };
  if (!std::is_sorted(words.begin(), words.end(), before)) {
    std::sort(words.begin(), words.end(), before);
  }
  std::int64_t free = 0;  // the first offset no word before holds
  for (const WordWrite& w : words) {
    const std::int64_t at = OffsetOf(w.position);
    if (at < free || at + 2 > length) {
      return false;
    }
    free = at + 2;
  }
  return true;
}

// Whether all `size` bytes of the journal are zeros, read a piece at a time.
FileError AllZeros(std::int64_t size, const ReadBytes& read, bool& allZeros) {
  std::vector<std::uint8_t> piece(kWordsAtATime * kWordBytes);
  allZeros = true;
  for (std::int64_t at = 0; at < size && allZeros; at += std::ssize(piece)) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - at, std::ssize(piece)));
    if (FileError e = read(at, piece.data(), n); !e.ok()) {
      return e;
    }
    allZeros = std::all_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n),
                           [](std::uint8_t b) { return b == 0; });
  }
  return {};
}

FileError Parse(std::int64_t size, std::int64_t fileLength, const ReadBytes& read,
                JournalRead& out) {
  out = {};
  const auto damaged = [&out](std::string why) {
    out.state = JournalState::kDamaged;
    out.damage = std::move(why);
    return FileError{};
  };
  // No two words of a file share a byte: a file of L bytes needs L / 2 words at most.
  if (fileLength >= 0 && size > static_cast<std::int64_t>(kHeaderBytes + kChecksumBytes) +
                                    static_cast<std::int64_t>(kWordBytes) * (fileLength / 2)) {
    return damaged(CountOf(size, "byte", "bytes") + " long, more than a journal of a file of " +
                   CountOf(fileLength, "byte", "bytes") + " can be");
  }
  std::array<std::uint8_t, kHeaderBytes> header{};
  const auto headerRead = static_cast<std::size_t>(std::min<std::int64_t>(size, kHeaderBytes));
  if (FileError e = read(0, header.data(), headerRead); !e.ok()) {
    return e;
  }
  const auto sealAt = header.begin() + kSealAt;
  const auto zero = [](std::uint8_t b) { return b == 0; };
  if (size < static_cast<std::int64_t>(kSealAt + kSeal.size())) {
    return {};  // cut short before its first flush: unsealed, with no words
  }
  // Magic and seal read as zeros: a journal whose first sector never reached the disk before
  // a crash (its words may have), or one whose first bytes were lost since. Found whole with
  // its magic put back, it is undone whatever its seal was (undoing words never written
  // changes nothing); else it is taken for one cut short, whose words recovery checks.
  bool magicLost = false;
  if (std::all_of(header.begin(), sealAt + kSeal.size(), zero)) {
    bool allZeros = true;
    if (FileError e = AllZeros(size, read, allZeros); !e.ok()) {
      return e;
    }
    if (allZeros) {
      return {};  // its sectors never reached the disk: unsealed, with no words
    }
    std::copy(kMagic.begin(), kMagic.end(), header.begin());
    header[kMagic.size()] = kVersion;
    magicLost = true;
  }
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin())) {
    return damaged("not an undo journal");
  }
  const std::uint8_t version = header[kMagic.size()];
  if (version != kVersion && version != kFirstVersion) {
    return damaged("of a version this program does not know");
  }
  const Layout layout = version == kVersion ? kLayout : kFirstLayout;
  bool sealed = false;
  if (version == kVersion) {
    const bool clear = std::all_of(sealAt, sealAt + kSeal.size(), [](auto b) { return b == 0; });
    sealed = std::equal(kSeal.begin(), kSeal.end(), sealAt);
    if (!clear && !sealed) {
      return damaged("its seal is neither set nor clear");
    }
    std::fill(sealAt, sealAt + kSeal.size(), 0);  // as the checksum covers it
  }
  const auto headerBytes = static_cast<std::int64_t>(layout.header);
  if (size < headerBytes) {
    return sealed ? damaged("cut short, though sealed") : FileError{};
  }
  std::int64_t count = LoadU32(header.data() + layout.countAt);
  if (magicLost && count == 0) {
    // The count was lost with the magic: as many words as its length holds, to be checked.
    count =
        std::max<std::int64_t>(0, (size - headerBytes - static_cast<std::int64_t>(kChecksumBytes)) /
                                      static_cast<std::int64_t>(kWordBytes));
  }
  UndoJournal& journal = out.journal;
  journal.identity = {LoadU64(header.data() + layout.identityAt),
                      LoadU64(header.data() + layout.identityAt + 8)};
  journal.length = static_cast<std::int64_t>(LoadU64(header.data() + layout.lengthAt));
  if (version == kVersion) {
    journal.maker = {header[kMakerAt], header[kMakerAt + 1], header[kMakerAt + 2]};
  }

  Checksum sum;
  sum.Add(header.data(), layout.header / 8);
  constexpr auto kWord = static_cast<std::int64_t>(kWordBytes);
  constexpr auto kSum = static_cast<std::int64_t>(kChecksumBytes);
  const std::int64_t records = std::min(count, (size - headerBytes) / kWord);
  std::vector<WordWrite> words;
  std::vector<std::uint8_t> piece;
  for (std::int64_t done = 0; done < records;) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(records - done, static_cast<std::int64_t>(kWordsAtATime)));
    piece.resize(n * kWordBytes);
    if (FileError e = read(headerBytes + done * static_cast<std::int64_t>(kWordBytes), piece.data(),
                           piece.size());
        !e.ok()) {
      return e;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t block = LoadU64(piece.data() + kWordBytes * i);
      sum.Add(block);
      words.push_back(WordOf(block));
    }
    done += static_cast<std::int64_t>(n);
  }
  const bool sizeFits = size == headerBytes + count * kWord + kSum;
  bool sumFits = false;
  if (sizeFits) {
    std::uint8_t stored[kChecksumBytes];
    if (FileError e = read(size - kSum, stored, sizeof stored); !e.ok()) {
      return e;
    }
    sumFits = sum.Value() == LoadU64(stored);
  }
  if (sizeFits && sumFits && (sealed || magicLost || version == kFirstVersion)) {
    if (!InFileOrder(words, journal.length)) {
      return damaged("a word lies outside the file or across another");
    }
    out.state = JournalState::kWhole;
  } else if (sealed) {
    return damaged(sizeFits ? "its checksum does not match" : "its length does not fit its words");
  } else {
    // Cut short: the words as far as they read whole, those of sectors that never reached
    // the disk (zeros) left out.
    std::erase_if(words, [](const WordWrite& w) { return w.position < 1 || !w.Changes(); });
  }
  for (const WordWrite& w : words) {
    journal.words.push_back(w);
  }
  return {};
}

}  // namespace

std::filesystem::path JournalPathOf(const std::filesystem::path& file) {
  std::filesystem::path journal = file;
  journal += ".undo";
  return journal;
}

std::vector<std::uint8_t> EncodeJournal(const UndoJournal& journal) {
  std::vector<std::uint8_t> out;
  (void)EncodeInPieces(journal.identity, journal.length, journal.words, journal.maker,
                       [&out](std::int64_t, const std::vector<std::uint8_t>& piece) {
                         out.insert(out.end(), piece.begin(), piece.end());
                         return FileError{};
                       });
  std::copy(kSeal.begin(), kSeal.end(), out.begin() + kSealAt);
  return out;
}

FileError WriteJournal(const FileIdentity& identity, std::int64_t length, const WordList& words,
                       File& out, const JournalMaker& maker) {
  return EncodeInPieces(identity, length, words, maker,
                        [&out](std::int64_t at, const std::vector<std::uint8_t>& piece) {
                          return out.WriteAt(at, piece.data(), piece.size());
                        });
}

FileError SealJournal(File& out) {
  return out.WriteAt(kSealAt, kSeal.data(), kSeal.size());
}

FileError ReadJournal(const File& in, std::int64_t journalLength, std::int64_t fileLength,
                      JournalRead& read) {
  bool endsEarly = false;
  FileError e = Parse(
      journalLength, fileLength,
      [&in, &endsEarly](std::int64_t at, std::uint8_t* dst, std::size_t n) {
        std::size_t got = 0;
        if (FileError e = in.ReadAt(at, dst, n, got); !e.ok()) {
          return e;
        }
        endsEarly = got != n;
        return endsEarly ? FileError{FileErrorKind::kChanged, kChangedByOther} : FileError{};
      },
      read);
  if (endsEarly) {
    // Its bytes end before its length (FAT under FUSE frees a file's space before its name
    // goes; another program may cut it): what it records cannot be told whole.
    read = {};
    read.state = JournalState::kDamaged;
    read.damage = "it holds fewer bytes than its length says";
    return {};
  }
  return e;
}

JournalRead ReadJournal(std::span<const std::uint8_t> bytes, std::int64_t fileLength) {
  JournalRead read;
  (void)Parse(
      static_cast<std::int64_t>(bytes.size()), fileLength,
      [bytes](std::int64_t at, std::uint8_t* dst, std::size_t n) {
        std::memcpy(dst, bytes.data() + at, n);
        return FileError{};
      },
      read);
  return read;
}

bool DecodeJournal(std::span<const std::uint8_t> bytes, UndoJournal& journal) {
  JournalRead read = ReadJournal(bytes, -1);
  if (read.state != JournalState::kWhole) {
    return false;
  }
  journal = std::move(read.journal);
  return true;
}

}  // namespace gau
