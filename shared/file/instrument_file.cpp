// An instrument file read and written at 1-based positions.
#include "shared/file/instrument_file.h"

#include <algorithm>

#include "shared/format/byte_order.h"

namespace gau {

FileError InstrumentFile::Open(const std::filesystem::path& path, Access access, Creation creation,
                               InstrumentFile& out, FileSystem& files) {
  out.Close();
  if (FileError e = files.Open(path, access, creation, out.file_); !e.ok()) {
    return e;
  }
  if (FileError e = out.file_->Length(out.length_); !e.ok()) {
    out.Close();
    return e;
  }
  return {};
}

void InstrumentFile::ReadPadded(Position p, std::uint8_t* dst, std::size_t n) const {
  // Zeroing first covers short reads: ReadLong on the file's last byte gets that byte and three
  // zeros.
  std::fill(dst, dst + n, std::uint8_t{0});
  if (p < 1 || !file_) {
    return;
  }
  std::size_t got = 0;
  // A failed read yields zeros too: a read never stops a run.
  (void)file_->ReadAt(OffsetOf(p), dst, n, got);
}

std::uint8_t InstrumentFile::ReadByte(Position p) const {
  std::uint8_t b = 0;
  ReadPadded(p, &b, 1);
  return b;
}

std::int16_t InstrumentFile::ReadWord(Position p) const {
  std::uint8_t b[2];
  ReadPadded(p, b, sizeof b);
  return LoadWord(b);
}

std::int32_t InstrumentFile::ReadLong(Position p) const {
  std::uint8_t b[4];
  ReadPadded(p, b, sizeof b);
  return LoadLong(b);
}

std::string InstrumentFile::ReadText7(Position p) const {
  std::uint8_t b[7];
  ReadPadded(p, b, sizeof b);
  // The explicit size keeps zero bytes, so the result always has seven characters.
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

FileError InstrumentFile::WriteWord(Position p, std::uint16_t w) {
  if (!file_) {
    return {FileErrorKind::kIoError, "the file is not open"};
  }
  if (p < 1) {
    return {FileErrorKind::kIoError, "position before the start of the file"};
  }
  std::uint8_t b[2];
  StoreWord(b, w);
  if (FileError e = file_->WriteAt(OffsetOf(p), b, sizeof b); !e.ok()) {
    return e;
  }
  // Overwriting inside the file leaves the length alone; a word at position 11 of a 4-byte file
  // makes it 12.
  length_ = std::max<std::int64_t>(length_, OffsetOf(p) + 2);
  return {};
}

FileError InstrumentFile::Close() {
  length_ = 0;
  // Closing before the reset keeps the error for the caller; a repeated Close succeeds.
  FileError e = file_ ? file_->Close() : FileError{};
  file_.reset();
  return e;
}

}  // namespace gau
