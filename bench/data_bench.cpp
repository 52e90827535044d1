// Data tables, the encrypted preference store and gzip, each against a baseline doing the same
// work by hand or through the bare library call.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/cipher.h"
#include "bench/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/prefs/player_prefs.h"
#include "shell/storage/gzip_helper.h"
#include "shell/storage/player_prefs_encrypt.h"
#include "shell/tables/local_model.h"

namespace {

// Runs before main as a static initialiser. The calls are chained with &&, so a false result would
// leave the targets after it unset. Each name is the part of a case name before _Ours or
// _Baseline.
const bool kTargets = bench::SetTarget("TableLoad", 2.0) && bench::SetTarget("PrefsEncryptGet", 1.5) &&
                      bench::SetTarget("GzipPress", 1.1) && bench::SetTarget("GzipDepress", 1.1);

// Ties a temporary folder to the engine's lifetime: the folder exists before the engine is pointed
// at it, and is removed only after the preference store is closed and the engine reset.
struct Engine {
  std::filesystem::path root;
  Engine() {
    // This must be a writable array, because mkdtemp replaces the X characters in place with a
    // unique ending; separate runs therefore get separate folders.
    char tmpl[] = "/tmp/ovix-data-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    root = tmpl;
    engine::AppSettings s;
    s.persistentDataPath = root;
    engine::Engine::Reset(s);
  }
  ~Engine() {
    engine::PlayerPrefs::Close();
    engine::Engine::Reset();
    std::filesystem::remove_all(root);
  }
};
// Built on the first call and destroyed at program exit, so the cases that need the engine can run
// in any order and share one folder.
Engine& E() {
  static Engine e;
  return e;
}

// ---- tables: 100,000 records of an int key, a short, a float, a long and a short text ----
constexpr int kRecords = 100'000;

// Builds the table in memory once: a 4-byte record count, then for each record a 2-byte zero, the
// fields, and the name behind its length. Record 0, named item-0, takes 2 + 4 + 2 + 4 + 8 + 2 + 6
// = 28 bytes.
std::shared_ptr<engine::TextAsset> TableFile() {
  static std::shared_ptr<engine::TextAsset> asset = [] {
    std::vector<uint8_t> b;
    // Appends the low n bytes of v, most significant first: be(300, 2) adds 0x01, then 0x2C.
    auto be = [&](uint64_t v, int n) {
      for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    be(kRecords, 4);
    for (int i = 0; i < kRecords; ++i) {
      const std::string name = "item-" + std::to_string(i);
      be(0, 2);
      be(static_cast<uint32_t>(i), 4);
      be(static_cast<uint16_t>(i % 100), 2);
      be(std::bit_cast<uint32_t>(i * 0.5f), 4);
      be(static_cast<uint64_t>(i) * 1000, 8);
      // The stored length counts its own two bytes, so item-0 with 6 characters is written as 8.
      be(name.size() + 2, 2);
      b.insert(b.end(), name.begin(), name.end());
    }
    return std::make_shared<engine::TextAsset>(std::move(b));
  }();
  return asset;
}

// The reads must follow the field order in TableFile, since the data carries no field names and a
// swapped pair would misread the rest. The two bytes that open a record are not read here.
struct ItemBean : TableTool::LocalBean {
  int32_t id = 0;
  int16_t level = 0;
  float weight = 0;
  int64_t price = 0;
  std::string name;
  bool ReadImpl() override {
    id = readInt();
    level = readShort();
    weight = readFloat();
    price = readLong();
    name = readLocalString();
    return true;
  }
};
// The loader ignores the name it is given and returns the shared in-memory asset, so no file
// access is timed. The ids run from 0 to 99,999 without repeats, so each record has its own key.
class ItemTable : public TableTool::LocalModel<ItemBean, int32_t> {
 public:
  ItemTable() : LocalModel([](const std::string&) { return engine::Ref<engine::TextAsset>(TableFile()); }) {}
  std::string Filename() const override { return "Items"; }
  int32_t GetBeanKey(const ItemBean& b) const override { return b.id; }
};

struct PlainItem {
  int16_t length;
  int32_t id;
  int16_t level;
  float weight;
  int64_t price;
  std::string name;
};

// Walks the bytes with one cursor, p, that the two reader lambdas advance; the order of the reads
// is therefore the record layout itself.
void TableLoad_Baseline(benchmark::State& state) {
  E();
  const auto& bytes = TableFile()->bytes();
  for (auto _ : state) {
    const uint8_t* p = bytes.data();
    auto u16 = [&] {
      uint16_t v = static_cast<uint16_t>(p[0] << 8 | p[1]);
      p += 2;
      return v;
    };
    auto u32 = [&] {
      // The bytes are widened to uint32_t before the shift; as plain int, a top byte of 0x80 or
      // more shifted by 24 would run into the sign bit.
      uint32_t v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
      p += 4;
      return v;
    };
    const int n = static_cast<int>(u32());
    std::vector<PlainItem> items;
    items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      PlainItem it;
      it.length = static_cast<int16_t>(u16());
      it.id = static_cast<int32_t>(u32());
      it.level = static_cast<int16_t>(u16());
      it.weight = std::bit_cast<float>(u32());
      it.price = static_cast<int64_t>(uint64_t{u32()} << 32 | u32());
      // Takes off the two bytes the length counts for itself: a stored 8 leaves 6 characters.
      const size_t len = u16() - 2u;
      it.name.assign(reinterpret_cast<const char*>(p), len);
      p += len;
      items.push_back(std::move(it));
    }
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void TableLoad_Ours(benchmark::State& state) {
  E();
  TableFile();  // made before the timing, as for the baseline
  for (auto _ : state) {
    auto table = TableTool::LocalModel<ItemBean, int32_t>::Create<ItemTable>();
    // Checks that all 100,000 records arrived, so a failed load is not reported as a fast one.
    // as_const makes the call go through a const table, so only a const GetAllBeans can be chosen.
    if (std::as_const(*table).GetAllBeans().size() != kRecords) state.SkipWithError("the table did not load");
    benchmark::DoNotOptimize(table.get());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// ---- the encrypted store's get against its bare work ----
const std::string kPrefsKey = "player.profile.nickname";

// Repeats a get by its parts: hash the name, look up the stored text under that hash, decode
// Base64, decrypt, trim. The key and the IV are prepared once, outside the timing.
void PrefsEncryptGet_Baseline(benchmark::State& state) {
  E();
  PlayerPrefsEncrypt::SetString(kPrefsKey, "a nickname of some length");
  auto key = std::vector<uint8_t>(PlayerPrefsEncrypt::kDefaultKey, PlayerPrefsEncrypt::kDefaultKey + 32);
  auto iv = *base::base64::Decode(PlayerPrefsEncrypt::kDefaultIV);
  for (auto _ : state) {
    const std::string hash = base::crypto::HexText(base::crypto::Md5(kPrefsKey), false);
    const std::string stored = engine::PlayerPrefs::GetString(hash, "");
    auto cipher = base::base64::Decode(stored);
    auto plain = base::crypto::Cipher(EVP_aes_256_cbc(), false, key, iv, *cipher, false);
    // The loop below cuts zero bytes from the end, so a text that itself ended in one would come
    // back shorter.
    std::string text(plain.begin(), plain.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    benchmark::DoNotOptimize(text.data());
  }
}

void PrefsEncryptGet_Ours(benchmark::State& state) {
  E();
  // Stores the same text under the same name as the baseline, so this case does not depend on the
  // other having run first.
  PlayerPrefsEncrypt::SetString(kPrefsKey, "a nickname of some length");
  for (auto _ : state) {
    std::string text = PlayerPrefsEncrypt::GetString(kPrefsKey, "");
    benchmark::DoNotOptimize(text.data());
  }
}

// ---- gzip of 1 MB against zlib's one-call forms at the same level ----
const std::vector<uint8_t>& Megabyte() {
  // Made once from a fixed seed, and the output of mt19937 is set by the standard, so the input is
  // the same in every run.
  static std::vector<uint8_t> data = [] {
    std::mt19937 rng(7);
    std::vector<uint8_t> d(1 << 20);
    // The literal has 18 characters, so the index runs from 0 to 17 and never reaches its closing
    // zero byte. Random picks among 18 symbols carry about 4.2 bits per byte, which limits how far
    // the data can shrink.
    for (auto& b : d) b = static_cast<uint8_t>("abcdefgh ijklmnop\n"[rng() % 18]);
    return d;
  }();
  return data;
}

void GzipPress_Baseline(benchmark::State& state) {
  const auto& in = Megabyte();
  // compressBound gives the largest size the output can need, so one buffer made before the loop
  // serves every iteration.
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(in.size())));
  for (auto _ : state) {
    // len goes in as the capacity and comes out as the compressed size, so it must be set again
    // each time; otherwise the next call would be offered only the shrunken size.
    uLongf len = static_cast<uLongf>(out.size());
    compress2(out.data(), &len, in.data(), static_cast<uLong>(in.size()), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void GzipPress_Ours(benchmark::State& state) {
  const auto& in = Megabyte();
  for (auto _ : state) {
    auto out = GZipHelper::Press(in);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

// Unpacks what compress2 packed, while the other variant unpacks the output of Press; both
// packings are done before the timing starts.
void GzipDepress_Baseline(benchmark::State& state) {
  const auto& in = Megabyte();
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(in.size())));
  uLongf packedLen = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &packedLen, in.data(), static_cast<uLong>(in.size()), Z_DEFAULT_COMPRESSION);
  for (auto _ : state) {
    // The output buffer is made inside the loop, so its allocation is timed, as is the result that
    // Depress returns. Its size comes from the input, because uncompress needs room for the full
    // data up front.
    std::vector<uint8_t> out(in.size());
    uLongf len = static_cast<uLongf>(out.size());
    uncompress(out.data(), &len, packed.data(), packedLen);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void GzipDepress_Ours(benchmark::State& state) {
  const auto& in = Megabyte();
  const auto packed = GZipHelper::Press(in);
  for (auto _ : state) {
    auto out = GZipHelper::Depress(packed);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate is counted in unpacked bytes, as in the baseline, so the two figures compare even if
  // the packed sizes differ.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

BENCHMARK(TableLoad_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(TableLoad_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(PrefsEncryptGet_Baseline);
BENCHMARK(PrefsEncryptGet_Ours);
BENCHMARK(GzipPress_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(GzipPress_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(GzipDepress_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(GzipDepress_Ours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The client always has worker threads, so its shared counts change atomically; a process that
  // never started a thread skips that. One thread started and joined first makes this run the same.
  std::thread([] {}).join();
  return bench::RunWithRatios(argc, argv);
}
