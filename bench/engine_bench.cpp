// Engine micro-benchmarks: pools, table maths against the C library, and
// matrix products.
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The engine modules these benchmarks use, opened once for the whole run.
void openEngine() {
    // The static's initialiser runs on the first call only, and later calls just test the stored
    // result. Nothing closes the modules again, so benchmarks can run in any order or alone.
    static const bool opened = [] {
        _baMemoryOpen();
        return _baMathsOpen() == 1 && _baMatrixOpen() == 1;
    }();
    if (!opened)
        std::abort();
}

// Evenly spaced values from "from" up to, but not including, "to": inputs(0.05, 1, 1024) ends near
// 0.9991. The square root and power pairs use the same inputs, so their rates compare directly.
std::vector<float> inputs(float from, float to, int count) {
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = from + (to - from) * float(i) / float(count);
    return v;
}

void BM_PoolAllocFree(benchmark::State& state) {
    openEngine();
    const int batch = int(state.range(0));
    BaPool* pool = BaPoolCreate(sizeof(BaMatrix), 5);
    std::vector<void*> held(batch);
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            held[i] = BaPoolAlloc(pool);
        benchmark::DoNotOptimize(held.data());
        // Blocks go back in the reverse order of allocation, last one first. One item in the
        // reported rate is an allocation together with its free.
        for (int i = batch - 1; i >= 0; --i)
            BaPoolFree(pool, held[i]);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    BaPoolDestroy(pool);
}
BENCHMARK(BM_PoolAllocFree)->Arg(1)->Arg(64);

void BM_BaSqrt(benchmark::State& state) {
    openEngine();
    const std::vector<float> x = inputs(0.01f, 10000.0f, 1024);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : x)
            sum += BaSqrt(&v);
        // The sum depends on every result, so the compiler cannot drop any of the calls. The
        // addition costs the same in the C library's loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
}
BENCHMARK(BM_BaSqrt);

void BM_StdSqrt(benchmark::State& state) {
    const std::vector<float> x = inputs(0.01f, 10000.0f, 1024);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : x)
            sum += std::sqrt(v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
}
BENCHMARK(BM_StdSqrt);

void BM_BaPowFast(benchmark::State& state) {
    openEngine();
    // The bases stay above zero, and even the smallest result, 0.05 to the power 12.5 or about
    // 5e-17, is still a normal float.
    const std::vector<float> x = inputs(0.05f, 1.0f, 1024);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : x)
            sum += BaPowFast(v, 12.5f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
}
BENCHMARK(BM_BaPowFast);

void BM_StdPow(benchmark::State& state) {
    const std::vector<float> x = inputs(0.05f, 1.0f, 1024);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : x)
            sum += std::pow(v, 12.5f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
}
BENCHMARK(BM_StdPow);

void BM_MatrixMultiply(benchmark::State& state) {
    openEngine();
    BaMatrix* a = BaMatrixCreate(0);
    BaMatrix* b = BaMatrixCreate(0);
    BaMatrix* out = BaMatrixCreate(0);
    BaVector axis{0.3f, 1.0f, -0.2f}, shift{1.0f, 2.0f, 3.0f};
    // The replacing rotation sets the whole matrix, so it must come before the translation that is
    // combined onto it. b gets a rotation only.
    BaMatrixRotate(a, &axis, 33.0f, baCOMBINEREPLACE);
    BaMatrixTranslate(a, &shift, baCOMBINEPOSTCONCAT);
    BaMatrixRotate(b, &axis, -71.0f, baCOMBINEREPLACE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BaMatrixMultiply(out, a, b));
        // DoNotOptimize covers just the returned value; the clobber makes the compiler treat the
        // elements written to out as read. out is separate from a and b, so each iteration
        // multiplies the same inputs.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    BaMatrixDestroy(out);
    BaMatrixDestroy(b);
    BaMatrixDestroy(a);
}
BENCHMARK(BM_MatrixMultiply);

} // namespace
