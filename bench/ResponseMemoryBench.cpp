// Peak memory while reading a paged result of about 10 MB, over the size of
// the body: every allocation through operator new and pugixml's allocator is
// counted. The body itself is held by the caller, as the transport holds it,
// and counts once.

#include "ResponseReader.h"
#include "soap/AddressRecords.h"
#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <pugixml.hpp>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

using namespace vindral;

namespace {

// Bytes now held and the highest value reached. Both are initialised at compile time, so
// allocations made by other static initialisers are already counted correctly.
std::size_t current = 0, peak = 0;

// Counts the usable size of the block, not the size asked for, because untrack gets only the
// pointer and must subtract exactly what was added. A request for 0 bytes becomes 1, as operator
// new must return a non-null pointer. Failure is returned as null, which operator new below turns
// into bad_alloc.
void* track(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    current += malloc_usable_size(p);
    if (current > peak) peak = current;
    return p;
}
void untrack(void* p) {
    if (!p) return;
    current -= malloc_usable_size(p);
    std::free(p);
}

class MemPort : public IInvokable {};
class MemStub : public MemPort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;
};

// Takes the element names and int or string types from the record's own field list, so the body
// follows PCReeks when its fields change.
std::string body(const std::string& ns, int ranges) {
    std::string b =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/"
        "envelope/\" xmlns:ns1=\"" +
        ns +
        "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><e:Body><ns1:r><out "
        "xsi:type=\"ns1:PCReeksSearchPartsPagedResult\"><results>";
    for (int n = 0; n < ranges; ++n) {
        b += "<item xsi:type=\"ns1:PCReeks\">";
        for (const FieldInfo& f : PCReeks().fields()) {
            const bool isInt = f.type->kind == ValueKind::Int;
            b += std::string("<") + f.name + " xsi:type=\"xsd:" + (isInt ? "int" : "string") + "\">" +
                 (isInt ? std::to_string(n * 7) : std::string("Burgemeester van Walsumweg")) + "</" + f.name + ">";
        }
        b += "</item>\n";
    }
    return b + "</results></out></ns1:r></e:Body></e:Envelope>\n";
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = track(size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { untrack(p); }
void operator delete(void* p, std::size_t) noexcept { untrack(p); }

int main() {
    // Must come before pugixml allocates anything: a block is released through untrack, which
    // expects its size to have been added by track.
    pugi::set_memory_management_functions(track, untrack);
    const std::string ns = addressNamespace("adres.example");
    TRemotableTypeRegistry types;
    registerAddressTypes(types, ns);
    TInvokableClassRegistry inv;
    PortInfo& port = inv.registerInterface<MemPort, MemStub>("{5A0E4B1D-0000-4000-8000-0000000BE4C1}", ns, "UTF-8");
    port.operations.push_back({"search", {}, &valueTypeOf<std::unique_ptr<PCReeksSearchPartsPagedResult>>()});

    int ranges = 1000;
    std::string text = body(ns, ranges);
    // Scales the count by the size of the trial body. If 1000 ranges gave 2,000,000 bytes, the
    // factor is 5 and the new count is 5001; the added 1 makes up for the truncation.
    ranges = static_cast<int>(ranges * (10.0e6 / static_cast<double>(text.size()))) + 1;
    text = body(ns, ranges);
    const std::size_t size = text.size();

    // Taken after the final body and the registries exist, so their memory is in the baseline.
    // Resetting peak drops the high mark left by building the two bodies.
    const std::size_t before = current;
    peak = current;
    std::unique_ptr<PCReeksSearchPartsPagedResult> result;
    std::vector<std::unique_ptr<TSOAPHeader>> inbound;
    readSOAPResponseInPlace(types, port, port.operations[0], text, {}, {port.operations[0].result, &result}, inbound);
    if (!result || result->results.size() != static_cast<std::size_t>(ranges)) {
        std::fprintf(stderr, "response not read\n");
        return 1;
    }
    // The body is live throughout; what the read adds comes on top of it.
    const double ratio = static_cast<double>(peak - before + size) / static_cast<double>(size);
    // With a body of 10,000,000 bytes and a peak 5,000,000 above the baseline, this prints
    // 15,000,000 bytes and 1.50 times.
    std::printf("peak memory reading a %zu-byte response in place: %zu bytes, %.2f times the body\n", size,
                peak - before + size, ratio);
    return 0;
}
