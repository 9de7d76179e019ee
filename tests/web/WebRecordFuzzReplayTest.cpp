// Runs the web records' fuzz target over its seed corpus and seeded
// mutations of it, so the target builds and runs with every test run; the
// coverage-guided runs come from the fuzzing harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(WebRecordFuzzReplay, CorpusAndMutations) {
  std::filesystem::path dir = std::filesystem::path(LUMORA_SOURCE_DIR) / "fuzz/corpus/web_record";
  std::vector<std::string> seeds;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    seeds.push_back(ss.str());
  }
  ASSERT_FALSE(seeds.empty());
  std::mt19937 rng(20261213);
  for (int round = 0; round < 3000; ++round) {
    std::string s = seeds[round % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits && !s.empty(); ++k) {
      const size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0:
          s.erase(at, 1 + rng() % 4);
          break;
        case 1:
          s.insert(at, 1, static_cast<char>(rng()));
          break;
        default:
          s[at] = static_cast<char>(rng());
          break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
}
