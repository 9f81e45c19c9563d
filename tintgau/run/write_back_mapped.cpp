#include "tintgau/run/write_back_mapped.h"

#include "shared/file/writable_mapping.h"
#include "shared/format/byte_order.h"
#include "shared/format/position.h"

namespace gau {

namespace {

// Stores the new or the old value of each changed word of writes [first, end).
struct WordStores {
  std::uint8_t* bytes;
  const std::vector<WordWrite>& writes;
  std::size_t first;
  std::size_t end;
  bool newWords;

  void operator()() const {
    for (std::size_t i = first; i < end; ++i) {
      const WordWrite& w = writes[i];
      if (w.Changes()) {
        StoreWord(bytes + OffsetOf(w.position), newWords ? w.newWord : w.oldWord);
      }
    }
  }
};

// True when the file still holds the word and it does not read as its old value. A store
// that faulted may have landed in part or not at all; a word past a cut is gone with it.
bool LeftChanged(const NativeFile& file, const WordWrite& w) {
  std::uint8_t now[2] = {};
  std::size_t got = 0;
  return file.ReadAt(OffsetOf(w.position), now, sizeof now, got).ok() && got == sizeof now &&
         LoadU16(now) != w.oldWord;
}

// Puts back the old words of a stretch; a stretch that faults is put back word by word.
void PutStretchBack(const WritableMapping& mapping, const NativeFile& file,
                    const std::vector<WordWrite>& writes, const WriteSpan& stretch,
                    WriteBackResult& result) {
  WordStores old{mapping.Bytes(), writes, stretch.firstWrite, stretch.endWrite, false};
  if (mapping.Guarded(old).ok()) {
    return;
  }
  for (std::size_t i = stretch.firstWrite; i < stretch.endWrite; ++i) {
    WordStores one{mapping.Bytes(), writes, i, i + 1, false};
    if (writes[i].Changes() && !mapping.Guarded(one).ok() && LeftChanged(file, writes[i])) {
      result.partlyWritten = true;
      result.leftChanged.push_back(writes[i]);
    }
  }
}

}  // namespace

std::optional<WriteBackResult> WriteBackThroughMapping(NativeFile& file,
                                                       const std::vector<WordWrite>& writes,
                                                       const FileStamp& stamp,
                                                       const std::function<void()>& betweenWrites) {
  WritableMapping mapping;
  if (!WritableMapping::Open(file, stamp.length, mapping).ok()) {
    return std::nullopt;
  }
  // Stores cost nothing beside their faults, so stretches join words however far apart.
  const std::vector<WriteSpan> stretches = PlanWriteSpans(writes, kStoreStretch, kStoreStretch);
  WriteBackResult result;
  std::size_t tried = 0;
  bool faulted = false;
  std::int64_t seen = stamp.length;
  for (const WriteSpan& stretch : stretches) {
    // The first stretch follows the check of the whole stamp.
    if (tried > 0) {
      if (result.error = CheckFileLength(file, stamp.length, seen); !result.error.ok()) {
        break;
      }
    }
    ++tried;
    WordStores stores{mapping.Bytes(), writes, stretch.firstWrite, stretch.endWrite, true};
    if (result.error = mapping.Guarded(stores); !result.error.ok()) {
      faulted = true;
      break;
    }
    if (betweenWrites) {
      betweenWrites();
    }
  }
  if (result.error.ok()) {
    result.error = CheckFileLength(file, stamp.length, seen);
  }
  if (result.error.ok()) {
    return result;
  }

  // A fault with the file as long as ever: the system would not take a page.
  std::int64_t now = -1;
  const bool refused = faulted && file.Length(now).ok() && now == stamp.length;
  for (std::size_t s = 0; s < tried; ++s) {
    PutStretchBack(mapping, file, writes, stretches[s], result);
  }
  if (refused) {
    if (!result.partlyWritten) {
      return std::nullopt;
    }
    result.error = {FileErrorKind::kIoError, "the system refused to change the file's pages"};
  }
  return result;
}

}  // namespace gau
