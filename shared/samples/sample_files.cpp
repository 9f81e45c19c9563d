// Generates sample instrument files and the GPS file, and writes a folder of them.
#include "shared/samples/sample_files.h"

#include <random>
#include <string_view>
#include <system_error>

#include "shared/file/directory.h"
#include "shared/file/file_system.h"
#include "shared/format/byte_order.h"
#include "shared/format/gps_format.h"
#include "shared/samples/sample_gauge.h"

namespace gau {

namespace {

class Writer {
 public:
  explicit Writer(std::uint32_t seed) : rng_(seed) {}

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  void Bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void Zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  // Small numbers and addresses of a 32-bit program's data, none of them large enough for the
  // entry test, as the code and tables of a real gauge hold them.
  void PointerNoise(std::size_t n) {
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
      Long(Pick(2) == 0 ? static_cast<std::uint32_t>(Pick(4096))
                        : 0x00400000u + static_cast<std::uint32_t>(Pick(0x00BFFFFF)));
    }
    Zeros(n % 4);
  }
  void Noise(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      out_.push_back(static_cast<std::uint8_t>(Pick(256)));
    }
  }
  void Word(std::uint16_t w) {
    out_.push_back(static_cast<std::uint8_t>(w));
    out_.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  void Long(std::uint32_t v) {
    Word(static_cast<std::uint16_t>(v));
    Word(static_cast<std::uint16_t>(v >> 16));
  }
  // UTF-16LE text, as resources store it.
  void Wide(std::string_view s) {
    for (char c : s) {
      Word(static_cast<std::uint8_t>(c));
    }
  }

  std::size_t size() const { return out_.size(); }
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::mt19937 rng_;
  std::vector<std::uint8_t> out_;
};

// Eight pointer-like values and a zero: the form of one entry of the list after the marker.
// The upper half of the eighth value is the key that the entry's elements share.
void Entry(Writer& w, std::uint16_t key) {
  for (int i = 0; i < 7; ++i) {
    w.Long(0x10000000u + static_cast<std::uint32_t>(w.Pick(0x30000000)));
  }
  w.Long((static_cast<std::uint32_t>(key) << 16) | static_cast<std::uint32_t>(w.Pick(0x100) + 1));
  w.Long(0);
}

// A display element: flag word, its value 28 bytes on (a key-and-index pair), a zero long,
// and 16 bytes after the value the lighting word, whose low byte is the colour.
void Element(Writer& w, std::int16_t flag, std::uint32_t value, std::uint8_t colour) {
  w.Word(static_cast<std::uint16_t>(flag));
  w.Zeros(2);
  w.Noise(4);
  w.Zeros(20);
  w.Long(value);
  w.Long(0);
  w.Zeros(8);
  w.Word(colour);
  w.Zeros(2);
}

// Writes the bytes under a temporary name and then renames it into place, so that a link
// of that name is replaced itself rather than written through, and a file cut short (a full
// disk) never takes the name. Returns why it failed, or an empty text.
std::string WriteWhole(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(std::random_device{}());
  FileSystem& files = NativeFileSystem();
  std::unique_ptr<File> file;
  FileError e = files.Open(temporary, Access::kReadWrite, Creation::kCreateNew, file);
  if (e.ok()) {
    e = file->WriteAt(0, bytes.data(), bytes.size());
    if (e.ok()) {
      e = file->Flush();
    }
    const FileError closed = file->Close();
    if (e.ok()) {
      e = closed;
    }
  }
  if (e.ok()) {
    e = files.Rename(temporary, path);
  }
  if (e.ok()) {
    e = files.FlushDirectory(FolderOf(path));
  }
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  return e.reason;
}

}  // namespace

std::vector<std::uint8_t> BuildSampleInstrument(const SampleShape& shape) {
  Writer w(shape.seed);
  w.Bytes("MZ");
  w.Noise(shape.headerBytes);
  w.Bytes("Linkage");
  w.Zeros(9);
  for (int e = 0; e < shape.entries; ++e) {
    const auto key = static_cast<std::uint16_t>(0x0100 + w.Pick(0x7E00));
    Entry(w, key);
    // The first element gives the anchor value; elements that share it follow it.
    const std::uint32_t anchor = (static_cast<std::uint32_t>(key) << 16) | 0x0001u;
    for (int i = 0; i < shape.elementsPerEntry; ++i) {
      const bool digit =
          shape.digitEveryNth > 0 && i % shape.digitEveryNth == shape.digitEveryNth - 1;
      const auto flag = static_cast<std::int16_t>(digit ? -1 : 1 + w.Pick(6));
      const bool matches = i % shape.matchEveryNth == 0;
      const std::uint32_t value =
          matches ? anchor : anchor + 1 + static_cast<std::uint32_t>(i % 50);
      Element(w, flag, value, static_cast<std::uint8_t>(w.Pick(24)));
    }
    w.Zeros(16 + static_cast<std::size_t>(w.Pick(32)));
    w.PointerNoise(shape.noiseBytes);
  }
  if (shape.terminator) {
    w.Wide("VS_VERSION_INFO");
    w.Zeros(2);
    w.Noise(64);
  }
  return w.Take();
}

std::vector<std::uint8_t> BuildSampleGps() {
  SampleShape shape;
  shape.seed = 77;
  shape.entries = 0;
  shape.terminator = false;
  std::vector<std::uint8_t> bytes = BuildSampleInstrument(shape);
  bytes.resize(40000, 0);
  StoreWord(bytes.data() + OffsetOf(kBacklightPosition),
            static_cast<std::uint16_t>(BacklightWord::White));
  return bytes;
}

std::vector<std::string> WriteSampleDirectory(const std::filesystem::path& dir, bool overwrite,
                                              std::string& error) {
  struct Sample {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  SampleShape airspeed{.seed = 11, .entries = 8, .elementsPerEntry = 5};
  SampleShape radio{.seed = 23, .entries = 20, .elementsPerEntry = 8, .digitEveryNth = 2};
  SampleShape clock{.seed = 31, .entries = 4, .elementsPerEntry = 4};
  std::vector<std::uint8_t> noMarker = BuildSampleInstrument(clock);
  for (std::size_t i = 0; i + 7 <= noMarker.size(); ++i) {
    if (std::string_view(reinterpret_cast<const char*>(&noMarker[i]), 7) == "Linkage") {
      noMarker[i] = 'l';  // the same file, but with nothing a run may change
    }
  }
  const std::vector<Sample> samples = {
      {"airspeed.gau", BuildSampleInstrument(airspeed)},
      {"RADIO.GAU", BuildSampleInstrument(radio)},
      {"clock.gau", std::move(noMarker)},
      {kBacklightFileName, BuildSampleGps()},
      // Gauges of the real shape: six gauges in the kit compiler's order, and a panel linked
      // with its data before the exports, whose only matching words lie in its bitmaps.
      {"panel.gau", BuildSampleGauge({.seed = 5, .callbackAnchor = true})},
      {"compass.gau", BuildSampleGauge({.seed = 6, .layout = GaugeLayout::kDataFirst})},
  };

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = DisplayName(dir) + ": " + ec.message();
    return {};
  }
  // Every name is looked at before any is written, so that a refusal writes nothing.
  std::string taken;
  for (const Sample& s : samples) {
    const auto path = dir / s.name;
    if (!overwrite && std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      taken += (taken.empty() ? "" : ", ") + DisplayName(path);
    }
  }
  if (!taken.empty()) {
    error = taken + ": already there, and no sample was written (--overwrite replaces them)";
    return {};
  }
  std::vector<std::string> written;
  for (const Sample& s : samples) {
    const auto path = dir / s.name;
    if (const std::string why = WriteWhole(path, s.bytes); !why.empty()) {
      error = DisplayName(path) + ": cannot be written: " + why;
      return written;
    }
    written.push_back(s.name);
  }
  return written;
}

}  // namespace gau
