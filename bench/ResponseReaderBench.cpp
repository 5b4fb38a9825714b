// Reading a large paged result: 1,000 postcode ranges with every element
// typed, as the address service writes them. The reader should take at most
// three times as long as pugixml's parse of the same bytes alone. Beside it,
// the well-formedness check on the three small answers of a click, where its
// cost per message shows more than its cost per byte: it should take about as
// long as pugixml's parse of them.

#include "RatioReporter.h"
#include "ResponseReader.h"
#include "XMLResponseParser.h"
#include "XMLWellFormed.h"
#include "soap/AddressRecords.h"
#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <malloc.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vindral;

namespace {

const std::string kNs = addressNamespace("adres.example");
constexpr int kRanges = 1000;

// One typed element per field of record, with plausible values.
void appendFields(std::string& out, const TRemotable& record, int n) {
    static const char* const texts[] = {
        "Burgemeester van Walsumweg", "Sint-Maartensdijk", "AB", "3011", "Zuid-Holland", "Rotterdam",
        "BURGEMEESTER VAN WALSUMWG",  "Reeks even"};
    int i = 0;
    for (const FieldInfo& f : record.fields()) {
        const bool isInt = f.type->kind == ValueKind::Int;
        out += std::string("<") + f.name + " xsi:type=\"xsd:" + (isInt ? "int" : "string") + "\">";
        out += isInt ? std::to_string(n * 31 + i * 7) : texts[static_cast<std::size_t>(n + i) % std::size(texts)];
        out += std::string("</") + f.name + ">";
        ++i;
    }
}

const std::string& responseBody() {
    static const std::string body = [] {
        std::string b =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"" +
            kNs +
            "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
            "<SOAP-ENV:Body><ns1:addressReeksFullParameterSearchResponse>"
            "<out xsi:type=\"ns1:PCReeksSearchPartsPagedResult\"><extra xsi:type=\"ns1:SearchParts\">";
        appendFields(b, SearchParts(), 0);
        b += "</extra><paging xsi:type=\"ns1:ResultInfo\">";
        appendFields(b, ResultInfo(), 1);
        b += "</paging><results SOAP-ENC:arrayType=\"ns1:PCReeks[" + std::to_string(kRanges) +
             "]\" xsi:type=\"SOAP-ENC:Array\">";
        for (int n = 0; n < kRanges; ++n) {
            b += "<item xsi:type=\"ns1:PCReeks\">";
            appendFields(b, PCReeks(), n);
            b += "</item>";
        }
        b += "</results></out></ns1:addressReeksFullParameterSearchResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
        return b;
    }();
    return body;
}

// What a later click reads: the answers to login, one postcode search and
// logout, half a kilobyte to one and a half each.
const std::vector<std::string>& clickBodies() {
    static const std::vector<std::string> bodies = [] {
        auto envelope = [](const std::string& body) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                   "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"" +
                   kNs +
                   "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>" +
                   body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
        };
        std::string record = "<ns1:addressReeksPostcodeSearchResponse><out xsi:type=\"ns1:PCReeks\">";
        appendFields(record, PCReeks(), 0);
        record += "</out></ns1:addressReeksPostcodeSearchResponse>";
        return std::vector<std::string>{
            envelope("<ns1:loginResponse><return xsi:type=\"xsd:string\">0f3c9a7e5b1d4c2a8e6f0b9d7c5a3e1f</return>"
                     "</ns1:loginResponse>"),
            envelope(record), envelope("<ns1:logoutResponse/>")};
    }();
    return bodies;
}

void BM_PugixmlParseClick(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& body : clickBodies()) {
            pugi::xml_document doc;
            const auto r = doc.load_buffer(body.data(), body.size(), kResponseParseOptions, pugi::encoding_utf8);
            if (!r) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(doc.first_child().internal_object());
        }
    }
}
BENCHMARK(BM_PugixmlParseClick)->Unit(benchmark::kMicrosecond);

void BM_WellFormedCheckClick(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& body : clickBodies()) {
            const XMLCheck c = checkXMLWellFormed(body);
            if (c.status != XMLCheck::Status::WellFormed) state.SkipWithError("check failed");
            benchmark::DoNotOptimize(c);
        }
    }
}
BENCHMARK(BM_WellFormedCheckClick)->Unit(benchmark::kMicrosecond);

class BenchPort : public IInvokable {};
class BenchStub : public BenchPort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;
};

void BM_PugixmlParseOnly(benchmark::State& state) {
    const std::string& body = responseBody();
    for (auto _ : state) {
        pugi::xml_document doc;
        const auto r = doc.load_buffer(body.data(), body.size(), kResponseParseOptions, pugi::encoding_utf8);
        if (!r) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child().internal_object());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond);

// One part of a read alone, to see where its time goes: the well-formedness
// check, which every response passes before pugixml parses it.
void BM_WellFormedCheckOnly(benchmark::State& state) {
    const std::string& body = responseBody();
    for (auto _ : state) {
        const XMLCheck c = checkXMLWellFormed(body);
        if (c.status != XMLCheck::Status::WellFormed) state.SkipWithError("check failed");
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_WellFormedCheckOnly)->Unit(benchmark::kMillisecond);

void BM_ReadIntoRecords(benchmark::State& state) {
    const std::string& body = responseBody();
    TRemotableTypeRegistry types;
    registerAddressTypes(types, kNs);
    TInvokableClassRegistry inv;
    PortInfo& port =
        inv.registerInterface<BenchPort, BenchStub>("{5A0E4B1D-0000-4000-8000-0000000BE4C0}", kNs, "UTF-8");
    port.operations.push_back(
        {"addressReeksFullParameterSearch", {}, &valueTypeOf<std::unique_ptr<PCReeksSearchPartsPagedResult>>()});
    const OperationInfo& op = port.operations.back();
    for (auto _ : state) {
        std::unique_ptr<PCReeksSearchPartsPagedResult> result;
        std::vector<std::unique_ptr<TSOAPHeader>> inbound;
        readSOAPResponse(types, port, op, body, {}, {op.result, &result}, inbound);
        // Freeing the records is the caller's business, later; not reading.
        state.PauseTiming();
        if (!result || result->results.size() != kRanges || result->results.back()->provincienaam.empty())
            state.SkipWithError("response not read");
        result.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.SetLabel(std::to_string(body.size()) + " bytes");
}
BENCHMARK(BM_ReadIntoRecords)->Unit(benchmark::kMillisecond);

}  // namespace

// Both benchmarks free everything at the end of each iteration; keep glibc
// from handing the heap back to the system and faulting it in again, which
// would time the kernel rather than the parser and the reader.
int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter("read into records / parse alone", "BM_ReadIntoRecords", "BM_PugixmlParseOnly");
    reporter.add("check / parse alone", "BM_WellFormedCheckOnly", "BM_PugixmlParseOnly");
    reporter.add("check / parse alone, a click's three answers", "BM_WellFormedCheckClick", "BM_PugixmlParseClick");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
