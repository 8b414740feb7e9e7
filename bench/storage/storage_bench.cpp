// Google Benchmark cases for the storage hot paths: numeric field parsing, a record-order scan
// and appending rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/base/date.h"
#include "engine/dbf/field_codec.h"
#include "engine/io/fs.h"
#include "engine/table/table.h"

namespace {

// The directory is made on the first call and shared by every later call in the process, so equal
// names give the same path.
std::string tempTable(const char* name) {
    static const std::string dir = *engine::io::makeTempDirectory("kes-gbench-");
    return engine::io::joinPath(dir, name);
}

std::vector<engine::FieldSpec> fields() {
    return {{"ID", 'C', 10}, {"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2}, {"CREATED", 'D'}};
}

void fill(engine::Table& t, int rows) {
    for (int i = 0; i < rows; ++i) {
        (void)t.appendBlank();
        std::string id = "K";
        id += std::to_string(i);
        (void)t.setValue(0, engine::Value::character(id));
        (void)t.setValue(1, engine::Value::character("Customer"));
        (void)t.setValue(2, engine::Value::num(i * 0.25 - 100, 2));
        (void)t.setValue(3, engine::Value::date(2451545 + i % 5000));
    }
}

void BM_ParseNumber(benchmark::State& state) {
    const char* texts[] = {"     1234.56", "    -0.25   ", "           7", "  99999999.99"};
    double sum = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        double d = 0;
        // The mask cycles through the texts and works only because there are four; another count
        // needs another way to wrap.
        engine::dbf::parseNumber(texts[i++ & 3], d);
        sum += d;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ParseNumber);

void BM_ScanSum(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    std::string path = tempTable("scan.dbf");
    {
        // The table is built and closed before the timing loop, so only the scan is measured.
        auto t = engine::Table::create(path, fields());
        fill(**t, rows);
        (void)(*t)->close();
    }
    auto t = engine::Table::open(path, engine::OpenMode{true, true});
    engine::Table& table = **t;
    for (auto _ : state) {
        double sum = 0;
        for (std::uint32_t n = 1; n <= table.recordCount(); ++n) {
            (void)table.goTo(n);
            double d = 0;
            // Field 2 is AMOUNT in the list fields() answers.
            table.numberAt(2, d);
            sum += d;
        }
        // Keeps the compiler from discarding the sum, and the scan with it, as unused.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ScanSum)->Arg(100000);

void BM_AppendRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Creating, filling and closing all lie inside the timed loop, and each pass creates the
        // same append.dbf again.
        auto t = engine::Table::create(tempTable("append.dbf"), fields());
        fill(**t, rows);
        (void)(*t)->close();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_AppendRows)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
