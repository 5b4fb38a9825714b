// Cost of writing one request of the tariff-group shape: two text
// parameters and an array of one row of 48 text fields, 3 of them set. The
// baseline appends the same bytes to a fresh string, so the ratio says what
// the writer costs over merely producing its output.
#include "RatioReporter.h"
#include "RequestWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace vindral;

namespace {

// Stands for one table row whose fields are all text. The writer can reach the members only
// through fields(), so a member added here also needs its entry in that table.
class BenchRow : public TRemotable {
public:
    std::string w01;
    std::string w02;
    std::string w03;
    std::string w04;
    std::string w05;
    std::string w06;
    std::string w07;
    std::string w08;
    std::string w09;
    std::string w10;
    std::string w11;
    std::string w12;
    std::string w13;
    std::string w14;
    std::string w15;
    std::string w16;
    std::string w17;
    std::string w18;
    std::string w19;
    std::string w20;
    std::string w21;
    std::string w22;
    std::string w23;
    std::string w24;
    std::string w25;
    std::string w26;
    std::string w27;
    std::string w28;
    std::string w29;
    std::string w30;
    std::string w31;
    std::string w32;
    std::string w33;
    std::string w34;
    std::string w35;
    std::string w36;
    std::string w37;
    std::string w38;
    std::string w39;
    std::string w40;
    std::string w41;
    std::string w42;
    std::string w43;
    std::string w44;
    std::string w45;
    std::string w46;
    std::string w47;
    std::string w48;
    std::span<const FieldInfo> fields() const override;
};
using BenchRowArray = std::vector<std::unique_ptr<BenchRow>>;

// The table is a function-local static, built on the first call, so the returned span stays valid
// after the return and later calls cost no rebuilding.
std::span<const FieldInfo> BenchRow::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(BenchRow, w01),
        REMOTABLE_FIELD(BenchRow, w02),
        REMOTABLE_FIELD(BenchRow, w03),
        REMOTABLE_FIELD(BenchRow, w04),
        REMOTABLE_FIELD(BenchRow, w05),
        REMOTABLE_FIELD(BenchRow, w06),
        REMOTABLE_FIELD(BenchRow, w07),
        REMOTABLE_FIELD(BenchRow, w08),
        REMOTABLE_FIELD(BenchRow, w09),
        REMOTABLE_FIELD(BenchRow, w10),
        REMOTABLE_FIELD(BenchRow, w11),
        REMOTABLE_FIELD(BenchRow, w12),
        REMOTABLE_FIELD(BenchRow, w13),
        REMOTABLE_FIELD(BenchRow, w14),
        REMOTABLE_FIELD(BenchRow, w15),
        REMOTABLE_FIELD(BenchRow, w16),
        REMOTABLE_FIELD(BenchRow, w17),
        REMOTABLE_FIELD(BenchRow, w18),
        REMOTABLE_FIELD(BenchRow, w19),
        REMOTABLE_FIELD(BenchRow, w20),
        REMOTABLE_FIELD(BenchRow, w21),
        REMOTABLE_FIELD(BenchRow, w22),
        REMOTABLE_FIELD(BenchRow, w23),
        REMOTABLE_FIELD(BenchRow, w24),
        REMOTABLE_FIELD(BenchRow, w25),
        REMOTABLE_FIELD(BenchRow, w26),
        REMOTABLE_FIELD(BenchRow, w27),
        REMOTABLE_FIELD(BenchRow, w28),
        REMOTABLE_FIELD(BenchRow, w29),
        REMOTABLE_FIELD(BenchRow, w30),
        REMOTABLE_FIELD(BenchRow, w31),
        REMOTABLE_FIELD(BenchRow, w32),
        REMOTABLE_FIELD(BenchRow, w33),
        REMOTABLE_FIELD(BenchRow, w34),
        REMOTABLE_FIELD(BenchRow, w35),
        REMOTABLE_FIELD(BenchRow, w36),
        REMOTABLE_FIELD(BenchRow, w37),
        REMOTABLE_FIELD(BenchRow, w38),
        REMOTABLE_FIELD(BenchRow, w39),
        REMOTABLE_FIELD(BenchRow, w40),
        REMOTABLE_FIELD(BenchRow, w41),
        REMOTABLE_FIELD(BenchRow, w42),
        REMOTABLE_FIELD(BenchRow, w43),
        REMOTABLE_FIELD(BenchRow, w44),
        REMOTABLE_FIELD(BenchRow, w45),
        REMOTABLE_FIELD(BenchRow, w46),
        REMOTABLE_FIELD(BenchRow, w47),
        REMOTABLE_FIELD(BenchRow, w48),
    };
    // clang-format on
    return table;
}

// Empty because no call is ever made through it: the constructor of Request describes the
// operation by hand instead.
class BenchPort : public IInvokable {};

class BenchStub : public BenchPort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;
};

const std::string kNs = "urn:bench:tariff";

// Owns the registries and the argument values together, because args holds raw pointers to
// serviceId, password and rows. A copied or moved Request would still point into the old object,
// so the one instance stays in place inside request().
struct Request {
    TInvokableClassRegistry inv;
    TRemotableTypeRegistry types;
    // Not owned; the constructor sets it before write() can dereference it.
    const PortInfo* port;
    std::string serviceId = "dealer-4711";
    std::string password = "secret";
    BenchRowArray rows;
    std::vector<ArgRef> args;

    Request() {
        PortInfo& p =
            inv.registerInterface<BenchPort, BenchStub>("{BE0C0000-0000-4000-8000-000000000001}", kNs, "UTF-8");
        // The one operation, so write() can take index 0. Its parameter order is the order args
        // must follow below.
        p.operations = {{"gettariefgroep",
                         {inParam<std::string>("pcServiceId"), inParam<std::string>("pcWachtwoord"),
                          inParam<BenchRowArray>("ttWsAanvraag"), outParam<bool>("plError")}}};
        types.registerRecord<BenchRow>(kNs, "gettariefgroep_ttWsAanvraagRow");
        port = &p;
        // The 45 fields not assigned below stay empty strings, so the writer still has to visit
        // them.
        rows.push_back(std::make_unique<BenchRow>());
        rows[0]->w01 = "12";
        rows[0]->w06 = "4711";
        rows[0]->w07 = "01-02-2024";
        // Static because args keeps its address after the constructor returns; a plain local would
        // leave a dangling pointer.
        static bool error = false;
        // One entry per parameter of the operation, in the same order. Each type descriptor must
        // match the object whose address stands beside it.
        args = {{&valueTypeOf<std::string>(), &serviceId},
                {&valueTypeOf<std::string>(), &password},
                {&valueTypeOf<BenchRowArray>(), &rows},
                {&valueTypeOf<bool>(), &error}};
    }
    std::string write() const { return writeSOAPRequest(types, *port, port->operations[0], args, {}); }
};

// Built on first use and then shared, so both benchmarks work from the same values.
const Request& request() {
    static const Request r;
    return r;
}

void BM_WriteRequest(benchmark::State& state) {
    // Fetched before the loop, so that registering the types and filling the row are not timed.
    const Request& r = request();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = r.write();
        bytes = out.size();
        // Makes the result count as used, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteRequest);

void BM_AppendSameBytes(benchmark::State& state) {
    // Written once outside the loop; only the copying of these bytes is timed.
    const std::string expected = request().write();
    for (auto _ : state) {
        // A new string each round, so the baseline pays for allocating and freeing its buffer as
        // the writer's result does.
        std::string out;
        // One allocation covers a request of up to 4096 bytes; a longer one would make append
        // allocate again and raise the baseline.
        out.reserve(4096);
        out.append(expected);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(expected.size());
}
BENCHMARK(BM_AppendSameBytes);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the options it knows, so whatever is left is a mistake and
    // ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Both names must equal the benchmark function names, since the reporter looks times up by
    // them. If a filter leaves either out, no ratio line is printed. Times of 1500 and 100 would
    // give a ratio of 15.00.
    RatioReporter reporter("writer / plain append", "BM_WriteRequest", "BM_AppendSameBytes");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
