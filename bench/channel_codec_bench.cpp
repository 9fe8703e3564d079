// Decoding channel messages with large maps (a catalogue page, a big cart):
// building a map must stay linear in its keys.
#include "platform/engine/standard_codec.h"

#include <benchmark/benchmark.h>

namespace {

void BM_DecodeLargeMap(benchmark::State& state) {
    engine::EncodableMap map;
    for (int i = 0; i < state.range(0); ++i)
        map.insert(engine::EncodableValue(QStringLiteral("key-%1").arg(i)), engine::EncodableValue(i));
    const engine::StandardMessageCodec codec;
    const QByteArray message = codec.encodeMessage(engine::EncodableValue(map));
    for (auto _ : state) benchmark::DoNotOptimize(codec.decodeMessage(message));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeLargeMap)->RangeMultiplier(4)->Range(1'000, 64'000)->Complexity();

// The same with keys that are lists and maps, as a crafted message may send.
void BM_DecodeListAndMapKeys(benchmark::State& state) {
    engine::EncodableMap map;
    for (int i = 0; i < state.range(0) / 2; ++i) {
        map.insert(engine::EncodableValue(engine::EncodableList{engine::EncodableValue(i)}), engine::EncodableValue(i));
        map.insert(engine::EncodableValue(engine::EncodableMap{{engine::EncodableValue("n"), engine::EncodableValue(i)}}),
                   engine::EncodableValue(i));
    }
    const engine::StandardMessageCodec codec;
    const QByteArray message = codec.encodeMessage(engine::EncodableValue(map));
    for (auto _ : state) benchmark::DoNotOptimize(codec.decodeMessage(message));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeListAndMapKeys)->RangeMultiplier(4)->Range(1'000, 16'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
