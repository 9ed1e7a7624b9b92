// Replays a fuzz target without libFuzzer: every file given on the command
// line (files in a folder too), then KLT_FUZZ_RUNS generated inputs from a
// fixed seed, mutated from the corpus where there is one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> corpus;
  auto add = [&](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) add(e.path());
    } else if (std::filesystem::exists(p)) {
      add(p);
    }
  }
  for (auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());

  const char* env = std::getenv("KLT_FUZZ_RUNS");
  long runs = env ? std::strtol(env, nullptr, 10) : 1000;
  std::mt19937 rng(12345);
  for (long r = 0; r < runs; ++r) {
    std::vector<std::uint8_t> input;
    if (!corpus.empty() && rng() % 4 != 0) {
      input = corpus[rng() % corpus.size()];
      const int edits = 1 + rng() % 8;
      for (int e = 0; e < edits; ++e) {
        const unsigned op = rng() % 4;
        const std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
        if (op == 0 && !input.empty() && at < input.size()) input[at] = static_cast<std::uint8_t>(rng());
        else if (op == 1) input.insert(input.begin() + at, static_cast<std::uint8_t>(rng()));
        else if (op == 2 && at < input.size()) input.erase(input.begin() + at);
        else if (op == 3 && !input.empty()) {
          const std::size_t from = rng() % input.size();
          const std::size_t n = std::min<std::size_t>(rng() % 16, input.size() - from);
          std::vector<std::uint8_t> chunk(input.begin() + from, input.begin() + from + n);
          input.insert(input.begin() + std::min(at, input.size()), chunk.begin(), chunk.end());
        }
      }
    } else {
      input.resize(rng() % 512);
      for (auto& b : input) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? "[]=;\r\n x0\"\\"[rng() % 11] : rng());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu corpus inputs and %ld generated inputs ran\n", corpus.size(), runs);
  return 0;
}
