// make_instrument FILE: writes a generated instrument file of a megabyte or two, with tens of
// thousands of patchable elements, for tests that are scripts (scripts/power-cut-test.sh).
#include <cstdio>
#include <fstream>

#include "shared/samples/sample_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_instrument FILE\n");
    return 2;
  }
  gau::SampleShape shape;
  shape.seed = 18;
  shape.entries = 1000;
  shape.elementsPerEntry = 30;
  const std::vector<std::uint8_t> bytes = gau::BuildSampleInstrument(shape);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
