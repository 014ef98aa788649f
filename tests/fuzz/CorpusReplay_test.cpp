// Replays the seed corpus of one fuzz harness (and every cut of each seed)
// through its entry point, in the normal sanitizer build of the tests. The
// harness aborts on a broken property; the sanitizers catch bad memory use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestEnv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// The harness's name: its seeds are in fuzz/corpus/<name> of the source tree.
extern const char kCorpusName[];

TEST(FuzzCorpus, EverySeedAndEveryCutOfItRuns) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  const fs::path corpus = fs::path(koru::test::SourceDir()) / "fuzz" / "corpus" / kCorpusName;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no seeds in " << corpus.string();
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cerr << "seed " << f.filename().string() << " (" << bytes.size() << " bytes)\n";
    const std::size_t cuts = std::min<std::size_t>(bytes.size(), 4096);
    for (std::size_t n = 0; n <= cuts; ++n)
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), n == cuts ? bytes.size() : n);
  }
}
