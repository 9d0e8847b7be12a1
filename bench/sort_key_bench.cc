// General sort order text keys: keys per second for names of the shapes the
// libraries hold.
//
//   sort_key_bench [--benchmark_filter=...]   (Google Benchmark flags)
//
// Each case computes the keys of 1,024 generated names in turn; the counter
// keys/s is the figure to compare between builds.
//   Ascii     "Unit 0042 Floor tile-B" style names
//   Cjk       ideographs with CJK punctuation, e.g. 抛光砖、仿古砖。
//   Latin     Latin-1 letters with marks, hyphens and apostrophes mixed in
//   Bmp       fullwidth punctuation, Greek, Cyrillic, kana, Hangul, circled
//             numbers and ideographs together
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jet/value/sort_general.h"

namespace {

constexpr int kNames = 1024;

// A small deterministic generator so every build measures the same texts.
struct Lcg {
  std::uint32_t state = 12345;
  std::uint32_t Next(std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

std::u16string Pick(Lcg* rng, std::u16string_view alphabet, int length) {
  std::u16string out;
  for (int i = 0; i < length; ++i) out += alphabet[rng->Next(static_cast<std::uint32_t>(alphabet.size()))];
  return out;
}

std::vector<std::u16string> AsciiNames() {
  Lcg rng;
  std::vector<std::u16string> names;
  for (int i = 0; i < kNames; ++i) {
    std::u16string name = u"Unit ";
    name += Pick(&rng, u"0123456789", 4);
    name += u" ";
    name += Pick(&rng, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 5 + static_cast<int>(rng.Next(8)));
    name += u" tile";
    name += Pick(&rng, u"()/.,_", 1);
    name += Pick(&rng, u"ABCDEFGH", 1);
    names.push_back(name);
  }
  return names;
}

std::vector<std::u16string> CjkNames() {
  Lcg rng;
  std::vector<std::u16string> names;
  for (int i = 0; i < kNames; ++i) {
    std::u16string name;
    for (int k = 0; k < 8 + static_cast<int>(rng.Next(8)); ++k) {
      name += static_cast<char16_t>(0x4E00 + rng.Next(0x9FA5 - 0x4E00 + 1));
    }
    name += Pick(&rng, u"\u3001\u3002\u3010\u3011", 1);
    name += static_cast<char16_t>(0x4E00 + rng.Next(0x5000));
    names.push_back(name);
  }
  return names;
}

std::vector<std::u16string> LatinNames() {
  Lcg rng;
  std::vector<std::u16string> names;
  for (int i = 0; i < kNames; ++i) {
    std::u16string name = Pick(&rng, u"abcdeéèêëàâäçôöüßñ", 6);
    name += Pick(&rng, u"-' ", 1);
    name += Pick(&rng, u"ABCDEÉÈÀÇÔÖÜÑ0123456789", 6);
    names.push_back(name);
  }
  return names;
}

std::vector<std::u16string> BmpNames() {
  Lcg rng;
  std::vector<std::u16string> names;
  const std::u16string_view pool =
      u"（）【】，：～①②③ΑΒΓαβγДЖЯджяアイウカガキあいうがぎ한국어가나다抛光砖仿古ＡＢＣａｂｃ×";
  for (int i = 0; i < kNames; ++i) {
    std::u16string name = Pick(&rng, pool, 12 + static_cast<int>(rng.Next(8)));
    names.push_back(name);
  }
  return names;
}

void RunKeys(benchmark::State& state, const std::vector<std::u16string>& names) {
  for (const std::u16string& name : names) {
    std::vector<std::uint8_t> key;
    if (!jet::AppendGeneralTextKey(name, &key).ok()) {
      state.SkipWithError("a name of this case has no key in this build");
      return;
    }
  }
  std::vector<std::uint8_t> key;
  key.reserve(256);
  std::int64_t keys = 0;
  for (auto _ : state) {
    for (const std::u16string& name : names) {
      key.clear();
      benchmark::DoNotOptimize(jet::AppendGeneralTextKey(name, &key));
      benchmark::DoNotOptimize(key.data());
    }
    keys += static_cast<std::int64_t>(names.size());
  }
  state.counters["keys/s"] = benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
}

void BM_Ascii(benchmark::State& state) { RunKeys(state, AsciiNames()); }
void BM_Cjk(benchmark::State& state) { RunKeys(state, CjkNames()); }
void BM_Latin(benchmark::State& state) { RunKeys(state, LatinNames()); }
void BM_Bmp(benchmark::State& state) { RunKeys(state, BmpNames()); }

BENCHMARK(BM_Ascii);
BENCHMARK(BM_Cjk);
BENCHMARK(BM_Latin);
BENCHMARK(BM_Bmp);

}  // namespace

BENCHMARK_MAIN();
