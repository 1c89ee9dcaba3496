// Entry extraction of the resource archive (decipher + decompress, ZOTH::decode_entry
// and get_file) against the bare libraries over the same stored bytes: zlib's inflate
// and liblzma's raw LZMA1 decoder into a buffer allocated once. The entry cipher and
// the pack's AES-256-CTR against memcpy of the same length.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=ON -DQUENMAR_TESTS=OFF
//   cmake --build build/bench --target bench_zoth && build/bench/bench/bench_zoth
//
// The fixture writers come from the tools' fixture library, as the tests' do.
#include "resources/tbx.h"
#include "resources/tbx_crypto.h"
#include "resources/zoth.h"
#include "resources/zoth_decrypt.h"

#include "fixtures/tbx_writer.h"
#include "fixtures/zoth_writer.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

namespace {

using fixtures::ZothCompression;
using fixtures::ZothFileDesc;

constexpr size_t CONTENT_SIZE = 1 << 20;

// Game-data-like bytes: runs of tokens with noise (the 'stored' counter shows how
// far each compressor packs them).
std::vector<uint8_t> content()
{
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937 rng(1);
        static const char* WORDS[] = {"texture\\", "sprite", ".bmp", "\x00\x00\x00\x01", "palette", " ", "\xFF\xFF"};
        std::vector<uint8_t> v;
        while (v.size() < CONTENT_SIZE) {
            if (rng() % 4 == 0) {
                for (int i = 0; i < 6; ++i)
                    v.push_back(static_cast<uint8_t>(rng()));
            } else {
                const char* w = WORDS[rng() % 7];
                size_t n = w[0] == 0 ? 4 : std::strlen(w);
                v.insert(v.end(), w, w + n);
            }
        }
        v.resize(CONTENT_SIZE);
        return v;
    }();
    return bytes;
}

struct Fixture {
    ZothEntry entry;
    std::vector<uint8_t> stored; // as in the archive (enciphered when the flags say so)
};

// The first size bytes of content(), stored as the archive stores them.
Fixture make(ZothCompression compression, uint8_t flags, const std::string& name, size_t size = CONTENT_SIZE)
{
    std::vector<uint8_t> bytes = content();
    bytes.resize(size);
    ZothFileDesc f{.name = name, .content = std::move(bytes), .compression = compression, .flags = flags};
    fixtures::ZothStored s = fixtures::zoth_store(f);
    Fixture fx;
    fx.entry = ZothEntry{name, s.compressed_size, s.aligned_size, s.real_size, flags, 0};
    fx.stored = std::move(s.bytes);
    return fx;
}

void set_bytes(benchmark::State& state, size_t per_iteration)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(per_iteration));
}

// The stored length of the entry, beside the decoded megabyte.
void set_stored(benchmark::State& state, const Fixture& fx)
{
    state.counters["stored"] = static_cast<double>(fx.stored.size());
}

// ---------------------------------------------------------------------------
// zlib
// ---------------------------------------------------------------------------

// Every zlib bench runs over a small entry (4 KiB, 12 KiB: most icons, sprites and
// actions are below 16 KiB, where the fixed cost of a call shows) and the megabyte.
void entry_sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(4096)->Arg(12288)->Arg(static_cast<int64_t>(CONTENT_SIZE));
}

size_t entry_size(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }

// One bare inflate of stored into out, which is allocated once by the caller.
void bare_inflate(benchmark::State& state, std::vector<uint8_t>& stored, std::vector<uint8_t>& out)
{
    z_stream s{};
    inflateInit2(&s, 15 + 32);
    s.next_in = stored.data();
    s.avail_in = static_cast<uInt>(stored.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END)
        state.SkipWithError("inflate failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.data());
}

// The bare library: one inflate into a buffer allocated once.
void BM_Bare_ZlibInflate(benchmark::State& state)
{
    const size_t size = entry_size(state);
    Fixture fx = make(ZothCompression::Zlib, fixtures::ZOTH_FILE, "data\\a.bmp", size);
    std::vector<uint8_t> out(size);
    for (auto _ : state)
        bare_inflate(state, fx.stored, out);
    set_bytes(state, size);
    set_stored(state, fx);
}
BENCHMARK(BM_Bare_ZlibInflate)->Apply(entry_sizes);

void decode_bench(benchmark::State& state, const Fixture& fx, size_t size)
{
    ZOTH z;
    for (auto _ : state) {
        auto out = z.decode_entry(fx.stored, fx.entry);
        if (!out)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out->data());
    }
    set_bytes(state, size);
    set_stored(state, fx);
}

void BM_Zoth_DecodeZlib(benchmark::State& state)
{
    decode_bench(state, make(ZothCompression::Zlib, fixtures::ZOTH_FILE, "data\\a.bmp", entry_size(state)),
                 entry_size(state));
}
BENCHMARK(BM_Zoth_DecodeZlib)->Apply(entry_sizes);

void BM_Zoth_DecodeZlibHeaderCipher(benchmark::State& state)
{
    decode_bench(
        state,
        make(ZothCompression::Zlib, fixtures::ZOTH_FILE | fixtures::ZOTH_HEADER, "data\\a.bmp", entry_size(state)),
        entry_size(state));
}
BENCHMARK(BM_Zoth_DecodeZlibHeaderCipher)->Apply(entry_sizes);

void BM_Zoth_DecodeZlibMixedCipher(benchmark::State& state)
{
    decode_bench(
        state,
        make(ZothCompression::Zlib, fixtures::ZOTH_FILE | fixtures::ZOTH_MIXED, "data\\a.bmp", entry_size(state)),
        entry_size(state));
}
BENCHMARK(BM_Zoth_DecodeZlibMixedCipher)->Apply(entry_sizes);

// An archive of one plain zlib entry of the bench's size, written to a temporary folder.
struct ArchiveOnDisk {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "quenmar-bench-zoth";
    std::filesystem::path path = dir / "bench.zoth";
    explicit ArchiveOnDisk(size_t size, uint8_t flags)
    {
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> bytes = content();
        bytes.resize(size);
        fixtures::ZothDesc desc;
        desc.files.push_back({.name = "data\\a.bmp", .content = std::move(bytes), .flags = flags});
        fixtures::write_zoth(path, desc);
    }
    ~ArchiveOnDisk() { std::filesystem::remove_all(dir); }
};

// The bare libraries with the file: open, position, read the stored bytes, inflate, close;
// the reference for get_file, which must open the archive per call.
void BM_Bare_ReadAndZlibInflate(benchmark::State& state)
{
    const size_t size = entry_size(state);
    ArchiveOnDisk archive(size, fixtures::ZOTH_FILE);
    ZOTH z;
    z.load(archive.path);
    const ZothEntry* entry = z.find("data\\a.bmp");
    if (!entry) {
        state.SkipWithError("no entry");
        return;
    }
    std::vector<uint8_t> stored(entry->aligned_size), out(size);
    for (auto _ : state) {
        std::FILE* f = std::fopen(archive.path.c_str(), "rb");
        std::setvbuf(f, nullptr, _IONBF, 0);
        std::fseek(f, static_cast<long>(ZOTH_HEADER_SIZE + entry->offset), SEEK_SET);
        if (std::fread(stored.data(), 1, stored.size(), f) != stored.size())
            state.SkipWithError("read failed");
        std::fclose(f);
        bare_inflate(state, stored, out);
    }
    set_bytes(state, size);
}
BENCHMARK(BM_Bare_ReadAndZlibInflate)->Apply(entry_sizes);

// get_file: the decode with the open, seek and read of the archive file.
void get_file_bench(benchmark::State& state, uint8_t flags)
{
    const size_t size = entry_size(state);
    ArchiveOnDisk archive(size, flags);
    ZOTH z;
    z.load(archive.path);
    for (auto _ : state) {
        auto out = z.get_file("data\\a.bmp");
        if (!out)
            state.SkipWithError("get_file failed");
        benchmark::DoNotOptimize(out->data());
    }
    set_bytes(state, size);
}

void BM_Zoth_GetFileZlib(benchmark::State& state) { get_file_bench(state, fixtures::ZOTH_FILE); }
BENCHMARK(BM_Zoth_GetFileZlib)->Apply(entry_sizes);

void BM_Zoth_GetFileZlibMixedCipher(benchmark::State& state)
{
    get_file_bench(state, fixtures::ZOTH_FILE | fixtures::ZOTH_MIXED);
}
BENCHMARK(BM_Zoth_GetFileZlibMixedCipher)->Apply(entry_sizes);

// ---------------------------------------------------------------------------
// LZMA1
// ---------------------------------------------------------------------------

void BM_Bare_LzmaDecode(benchmark::State& state)
{
    Fixture fx = make(ZothCompression::Lzma, fixtures::ZOTH_FILE, "data\\a.bmp");
    std::vector<uint8_t> out(CONTENT_SIZE);
    for (auto _ : state) {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_properties_decode(&filters[0], nullptr, fx.stored.data() + 1, 5);
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&s, filters) != LZMA_OK)
            state.SkipWithError("lzma_raw_decoder failed");
        free(filters[0].options);
        s.next_in = fx.stored.data() + 6;
        s.avail_in = fx.stored.size() - 6;
        s.next_out = out.data();
        s.avail_out = out.size();
        lzma_ret rc = lzma_code(&s, LZMA_FINISH);
        if (rc != LZMA_OK && rc != LZMA_STREAM_END)
            state.SkipWithError("lzma failed");
        lzma_end(&s);
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, CONTENT_SIZE);
    set_stored(state, fx);
}
BENCHMARK(BM_Bare_LzmaDecode);

void BM_Zoth_DecodeLzma(benchmark::State& state)
{
    decode_bench(state, make(ZothCompression::Lzma, fixtures::ZOTH_FILE, "data\\a.bmp"), CONTENT_SIZE);
}
BENCHMARK(BM_Zoth_DecodeLzma);

void BM_Zoth_DecodeLzmaMixedCipher(benchmark::State& state)
{
    decode_bench(state, make(ZothCompression::Lzma, fixtures::ZOTH_FILE | fixtures::ZOTH_MIXED, "data\\a.bmp"),
                 CONTENT_SIZE);
}
BENCHMARK(BM_Zoth_DecodeLzmaMixedCipher);

// ---------------------------------------------------------------------------
// Ciphers against memcpy
// ---------------------------------------------------------------------------

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> a = content(), b(CONTENT_SIZE);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), CONTENT_SIZE);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, CONTENT_SIZE);
}
BENCHMARK(BM_Memcpy);

// decode_full with the cycle of the basis: 3 digits gives cycle 4 (a quarter of the
// blocks transformed, the most any real size gives), 7 digits cycle 22.
void BM_ZothCipher_DecodeFull(benchmark::State& state)
{
    std::vector<uint8_t> buffer = content();
    uint32_t basis = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        zoth_decrypt::decode_full(buffer.data(), buffer.size(), basis);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, CONTENT_SIZE);
}
BENCHMARK(BM_ZothCipher_DecodeFull)->Arg(250)->Arg(1048576);

// The block transform over every block, the cipher's raw speed.
void BM_ZothCipher_TransformEveryBlock(benchmark::State& state)
{
    std::vector<uint8_t> buffer = content();
    for (auto _ : state) {
        for (size_t i = 0; i + 8 <= buffer.size(); i += 8)
            zoth_decrypt::transform_block(buffer.data() + i);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, CONTENT_SIZE);
}
BENCHMARK(BM_ZothCipher_TransformEveryBlock);

void BM_ZothCipher_ReferenceTransformEveryBlock(benchmark::State& state)
{
    std::vector<uint8_t> buffer = content();
    for (auto _ : state) {
        for (size_t i = 0; i + 8 <= buffer.size(); i += 8)
            fixtures::zoth_reference_transform(buffer.data() + i);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, CONTENT_SIZE);
}
BENCHMARK(BM_ZothCipher_ReferenceTransformEveryBlock);

void BM_TbxCipher_AesCtr(benchmark::State& state)
{
    const tbx::Key& key = fixtures::tbx_test_key();
    std::vector<uint8_t> buffer = content();
    for (auto _ : state) {
        tbx::aes_crypt(key, buffer.data(), buffer.size(), 4096);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    set_bytes(state, CONTENT_SIZE);
}
BENCHMARK(BM_TbxCipher_AesCtr);

void BM_Tbx_GetFileCompressed(benchmark::State& state)
{
    auto dir = std::filesystem::temp_directory_path() / "quenmar-bench-tbx";
    std::filesystem::create_directories(dir);
    fixtures::TbxDesc desc;
    desc.files.push_back({.path = "data/a.bmp", .content = content(), .compress = true});
    fixtures::write_tbx(dir / "bench.tbx", desc, fixtures::tbx_test_key());
    TBX t;
    t.load(dir / "bench.tbx", fixtures::tbx_test_key());
    for (auto _ : state) {
        auto out = t.get_file("data/a.bmp");
        if (!out)
            state.SkipWithError("get_file failed");
        benchmark::DoNotOptimize(out->data());
    }
    set_bytes(state, CONTENT_SIZE);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Tbx_GetFileCompressed);

} // namespace

BENCHMARK_MAIN();
