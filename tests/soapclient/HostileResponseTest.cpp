// Responses written to hurt the client: document type declarations with
// external entities and entity bombs, deep nesting, reference cycles,
// exponential reference fan-out and very large bodies. Each must end in a
// clean outcome; ASan and UBSan watch for everything else.

#include "ResponseReaderFixture.h"
#include "XMLWellFormed.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace vindral;

namespace {

// Bytes allocated and not yet freed, through operator new (all but its
// aligned forms, which nothing here uses) and pugixml's
// allocator, and the most of them since the last reset; bytes allocated in
// all, freed or not.
std::size_t liveBytes = 0, peakBytes = 0, allocatedBytes = 0;

// Counts the usable size of the block rather than the size asked for, so that untrack can subtract
// the same number from the pointer alone. The signature also suits pugixml's allocation hook. The
// counters are plain integers, so the figures assume that one thread allocates at a time.
void* track(std::size_t size) {
    // malloc(0) may return null, which the throwing operators below would take for exhausted
    // memory; one byte gives a zero-size request a pointer of its own.
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    const std::size_t usable = malloc_usable_size(p);
    liveBytes += usable;
    allocatedBytes += usable;
    // Live memory grows nowhere but here, so this is the one place where a new peak can arise.
    if (liveBytes > peakBytes) peakBytes = liveBytes;
    return p;
}
// Counterpart of track, and meant only for blocks that came from it: subtracting a block that was
// not counted would make the unsigned counter wrap round.
void untrack(void* p) {
    // Deleting a null pointer must do nothing.
    if (!p) return;
    // The size has to be read before the free, since the block may not be looked at afterwards.
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

// Replaces the global operator for the whole program this is linked into, not just for these
// tests. The new and delete forms must be replaced together: memory from track has to end in
// untrack, or the counts drift. Plain new may not return null, so a failed track becomes bad_alloc
// here.
void* operator new(std::size_t size) {
    if (void* p = track(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = track(size)) return p;
    throw std::bad_alloc();
}
// The nothrow forms pass track's null on to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return track(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return track(size); }
void operator delete(void* p) noexcept { untrack(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { untrack(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { untrack(p); }
void operator delete[](void* p) noexcept { untrack(p); }
// The size passed in is ignored, because the counters hold the usable size, which can be larger
// than the size requested.
void operator delete(void* p, std::size_t) noexcept { untrack(p); }
void operator delete[](void* p, std::size_t) noexcept { untrack(p); }

namespace {

using namespace readertest;

// One text serves all eight document type cases and is compared whole, so the refusal may not vary
// with what the declaration contains or refers to.
const std::string kDTDRefused =
    "ESOAPDomConvertError: Invalid SOAP response: a document type declaration is not allowed in a SOAP message";

// Returns n copies of s joined together, and an empty string for n = 0, which chainInPlace relies
// on for a chain of one record.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    // Reserves the final size up front, so that 100000 copies are appended without repeated
    // reallocation.
    out.reserve(s.size() * n);
    while (n-- > 0) out += s;
    return out;
}

// A response with a document type declaration between the XML declaration
// and the envelope.
std::string withDoctype(const std::string& doctype, const std::string& result) {
    const std::string body = response("<return>" + result + "</return>");
    // Relies on response() writing the envelope with exactly this prefix. If it were not found,
    // substr(root) would throw std::out_of_range and the test would fail rather than run without a
    // declaration.
    const auto root = body.find("<SOAP-ENV:Envelope");
    return body.substr(0, root) + doctype + "\n" + body.substr(root);
}

// A loopback listener that only records whether anyone connected.
class Listener {
public:
    // The port in addr stays 0, so the system picks a free one and getsockname reads it back. No
    // call to accept is needed: the kernel completes a connection and queues it by itself once the
    // socket listens.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The order matters and the || chain keeps it: bind fixes the address, listen opens the
        // queue, and getsockname then overwrites addr with the port chosen. The first failure
        // skips the rest and throws.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    // The object owns the descriptor; a copy would close the same one a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    // A listening socket becomes readable when a connection waits in its queue. The timeout of 0
    // makes this a look at the present state, without waiting.
    bool connectedTo() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Checks the refusal from three sides: the outcome is the fixed message, the contents of the local
// file do not show up in it, and no connection reaches the listener.
TEST(HostileResponse, DocumentTypeDeclarationsAreRefusedWithoutLoadingAnything) {
    const std::string secretPath = ::testing::TempDir() + "reader-secret.txt";
    // The unnamed stream is destroyed at the end of this statement, so the marker is flushed and
    // the file closed before a case refers to it.
    std::ofstream(secretPath) << "SECRET-MARKER";
    const Listener listener;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());

    // Entity l0 is "lol" and each later one holds ten references to the one before, so expanding
    // &l10; would give 10^10 copies, or 30 GB of text, from a declaration of under a kilobyte.
    const std::string laughs = [] {
        std::string d = "<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY l0 \"lol\">";
        for (int i = 1; i <= 10; ++i)
            d += "<!ENTITY l" + std::to_string(i) + " \"" + repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">";
        return d + "]>";
    }();
    // The quadratic case needs no nested entities: 20000 references to one entity of 50000
    // characters would make 10^9 characters from a body of roughly 110 kB.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"external entity from a file",
         withDoctype("<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY xxe SYSTEM \"file://" + secretPath + "\">]>", "&xxe;")},
        {"external entity from a plain path",
         withDoctype("<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY xxe SYSTEM \"" + secretPath + "\">]>", "&xxe;")},
        {"external entity over http",
         withDoctype("<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY xxe SYSTEM \"" + url + "/secret\">]>", "&xxe;")},
        {"external subset", withDoctype("<!DOCTYPE SOAP-ENV:Envelope SYSTEM \"" + url + "/soap.dtd\">", "x")},
        {"parameter entity",
         withDoctype("<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY % p SYSTEM \"" + url + "/p.dtd\"> %p;]>", "x")},
        {"entity bomb", withDoctype(laughs, "&l10;")},
        {"quadratic blowup", withDoctype("<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY a \"" + repeat("a", 50000) + "\">]>",
                                         repeat("&a;", 20000))},
        {"internal subset only", withDoctype("<!DOCTYPE SOAP-ENV:Envelope [<!ELEMENT return ANY>]>", "x")},
    };
    const ReaderEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = env.outcome("text", c.body);
        EXPECT_EQ(outcome, kDTDRefused);
        EXPECT_EQ(outcome.find("SECRET-MARKER"), std::string::npos);
    }
    // Asked once after the loop, which covers all the cases that use the URL: nothing accepts
    // connections, so one made during a case would still be waiting in the queue.
    EXPECT_FALSE(listener.connectedTo());
    std::remove(secretPath.c_str());
}

// Without a DTD no entity but the five predefined ones exists: a reference
// to another is not well-formed, neither expanded nor kept as text.
TEST(HostileResponse, UndeclaredEntityIsRefused) {
    const ReaderEnv env;
    // The 43 characters reach two characters into the source text quoted after the line number, so
    // the comparison does not depend on the rest of that line.
    EXPECT_EQ(env.outcome("text", response("<return>&xxe;</return>")).substr(0, 43),
              "EDOMParseError: Undefined entity\nLine: 2\n<S");
}

// A chain of n Chain records nested in place, innermost named "end".
std::string chainInPlace(std::size_t n) {
    // The return element is itself the first record, hence n - 1 next elements: n = 3 gives
    // return, next, next, and the name inside the innermost. n must be at least 1, as n - 1 would
    // wrap round for 0.
    return response("<return>" + repeat("<next>", n - 1) + "<name>end</name>" + repeat("</next>", n - 1) + "</return>");
}

// Depth is built in three ways: plain elements, records nested in place, and references followed
// one after another. The last two share a limit of 256 levels, bracketed here by 250, which is
// read, and 300, which is refused. Unknown elements in a record are skipped at any of the depths
// tried, leaving an empty Chain.
TEST(HostileResponse, DeepNestingEndsCleanly) {
    // 100000 opening tags of 3 characters, one x and 100000 closing tags of 4 make 700001
    // characters.
    const std::string deep = repeat("<a>", 100000) + "x" + repeat("</a>", 100000);
    const struct {
        const char* name;
        const char* op;
        std::string body;
        std::string expect;  // whole outcome, or its start when it ends in "..."
    } cases[] = {
        {"100000 unknown elements in a record", "chain", response("<return>" + deep + "</return>"), "R=Chain{}"},
        {"100000 elements never closed", "text", response("<return>" + repeat("<a>", 100000)),
         "EDOMParseError: Start-end tags mismatch\nLine: 2\n..."},
        {"records 100000 deep", "chain", chainInPlace(100000),
         "ESOAPDomConvertError: Invalid SOAP response: values nested deeper than 256 levels"},
        {"records 300 deep", "chain", chainInPlace(300),
         "ESOAPDomConvertError: Invalid SOAP response: values nested deeper than 256 levels"},
        {"records 250 deep", "chain", chainInPlace(250), "R=Chain{next=Chain{next=..."},
        {"references 300 deep", "chain",
         response("<return href=\"#c0\"/>",
                  [] {
                      // Records c0 to c299 each refer to the next, and c299 names a c300 that does
                      // not exist. The expected outcome is the depth error, so reading must stop
                      // at the limit before that last reference is looked up.
                      std::string multiRefs;
                      for (int i = 0; i < 300; ++i)
                          multiRefs += "<t:Chain id=\"c" + std::to_string(i) + "\"><next href=\"#c" +
                                       std::to_string(i + 1) + "\"/></t:Chain>";
                      return multiRefs;
                  }()),
         "ESOAPDomConvertError: Invalid SOAP response: values nested deeper than 256 levels"},
        {"text reference chain 300 long", "text",
         response("<return href=\"#v0\"/>",
                  [] {
                      // No record lies between these references: each v element is only a link to
                      // the next, and the text sits in v300. The links alone must count towards
                      // the same limit.
                      std::string multiRefs;
                      for (int i = 0; i < 300; ++i)
                          multiRefs +=
                              "<v id=\"v" + std::to_string(i) + "\" href=\"#v" + std::to_string(i + 1) + "\"/>";
                      return multiRefs + "<v id=\"v300\">end</v>";
                  }()),
         "ESOAPDomConvertError: Invalid SOAP response: values nested deeper than 256 levels"},
    };
    const ReaderEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = env.outcome(c.op, c.body);
        // With a trailing "..." both sides are cut to the length of the expected text without its
        // three dots. Otherwise the outcome is cut to 300 characters, which keeps a failure
        // message short; the expected texts are shorter than that, so a longer outcome still
        // compares unequal.
        if (c.expect.ends_with("..."))
            EXPECT_EQ(outcome.substr(0, c.expect.size() - 3), c.expect.substr(0, c.expect.size() - 3));
        else
            EXPECT_EQ(outcome.substr(0, 300), c.expect);
    }

    // A text value may hold XML of any depth: it is its children's XML.
    CallValues v;
    std::vector<std::unique_ptr<TSOAPHeader>> inbound;
    // Uses read instead of outcome, because the value itself has to be inspected in full.
    env.read("text", response("<return>" + deep + "</return>"), v, inbound);
    EXPECT_EQ(v.text.size(), deep.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 700001
    // characters; the size check above gives the readable hint.
    EXPECT_TRUE(v.text == deep);
}

// A cycle must be noticed when it first closes. Were it followed round and round, it would run
// into the limit of 256 levels and give a different message. The message names the reference that
// leads back, not the one that led in: return to #a to #b to #a reports "#a".
TEST(HostileResponse, ReferenceCyclesAreReported) {
    const std::string cycle = "ESOAPDomConvertError: Invalid SOAP response: the reference ";
    const struct {
        const char* name;
        const char* op;
        std::string body;
        std::string expect;
    } cases[] = {
        {"two records referring to each other", "chain",
         response("<return href=\"#a\"/>",
                  "<t:Chain id=\"a\"><name>A</name><next href=\"#b\"/></t:Chain>"
                  "<t:Chain id=\"b\"><name>B</name><next href=\"#a\"/></t:Chain>"),
         cycle + "\"#a\" leads back into the value that it is part of"},
        {"element referring to itself", "text", response("<return id=\"s\" href=\"#s\"/>"),
         cycle + "\"#s\" leads back into the value that it is part of"},
        {"scalar references in a ring", "text",
         response("<return href=\"#x\"/>", "<v id=\"x\" href=\"#y\"/><v id=\"y\" href=\"#x\"/>"),
         cycle + "\"#x\" leads back into the value that it is part of"},
        {"record referring to its own element", "chain",
         response("<return id=\"r\"><name>R</name><next href=\"#r\"/></return>"),
         cycle + "\"#r\" leads back into the value that it is part of"},
        {"array holding itself", "tree",
         response("<return><kids id=\"k\"><item><kids href=\"#k\"/></item></kids></return>"),
         cycle + "\"#k\" leads back into the value that it is part of"},
    };
    // The last two cases reach the repeated element directly, not through a reference: the return
    // element r and the array k are read in place before something inside points back to them.
    // Elements being read in place must therefore be remembered by their id too.
    const ReaderEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(env.outcome(c.op, c.body), c.expect);
    }
}

// Neither hostile message here contains a cycle or comes near the depth limit, so only a budget on
// the expanded size can stop it.
TEST(HostileResponse, ReferenceFanOutIsBounded) {
    const std::string tooBig =
        "ESOAPDomConvertError: Invalid SOAP response: its references expand to more than 8 times the size of the "
        "message";
    // Level i holds ten references to level i + 1: 10^12 trees from a few kB.
    std::string levels;
    // Writes L0 to L11; L11 refers to L12, which is added after the loop and ends the expansion
    // with a plain leaf.
    for (int i = 0; i < 12; ++i)
        levels += "<t:Tree id=\"L" + std::to_string(i) + "\"><leaf>x</leaf><kids>" +
                  repeat("<item href=\"#L" + std::to_string(i + 1) + "\"/>", 10) + "</kids></t:Tree>";
    levels += "<t:Tree id=\"L12\"><leaf>bottom</leaf></t:Tree>";
    // A big text referred to many times.
    const std::string bigText = "<v id=\"big\">" + std::string(100000, 'x') + "</v>";
    // Two levels of sharing stay well inside the budget and read as copies.
    std::string shared = "<t:Tree id=\"S0\"><kids>" + repeat("<item href=\"#S1\"/>", 20) + "</kids></t:Tree>" +
                         "<t:Tree id=\"S1\"><kids>" + repeat("<item href=\"#S2\"/>", 5) + "</kids></t:Tree>" +
                         "<t:Tree id=\"S2\"><leaf>s</leaf></t:Tree>";

    const ReaderEnv env;
    EXPECT_EQ(env.outcome("tree", response("<return href=\"#L0\"/>", levels)), tooBig);
    // One level of references is enough to exceed the budget: 200 references to a text of 100000
    // characters stand for 20 MB, while the message is little more than 100 kB.
    EXPECT_EQ(env.outcome("texts", response("<return>" + repeat("<i href=\"#big\"/>", 200) + "</return>", bigText)),
              tooBig);

    CallValues v;
    std::vector<std::unique_ptr<TSOAPHeader>> inbound;
    // The shared message expands to 1 + 20 + 100 = 121 trees from three records, and has to be
    // read in full.
    env.read("tree", response("<return href=\"#S0\"/>", shared), v, inbound);
    ASSERT_TRUE(v.tree);
    // ASSERT rather than EXPECT, here and in the loop, because the lines that follow index into
    // these lists.
    ASSERT_EQ(v.tree->kids.size(), 20u);
    for (const auto& kid : v.tree->kids) {
        ASSERT_EQ(kid->kids.size(), 5u);
        EXPECT_EQ(kid->kids[4]->leaf, "s");
    }
    // Each reference yields an object of its own, at both levels of sharing, so no record in the
    // result is reachable from two parents.
    EXPECT_NE(v.tree->kids[0].get(), v.tree->kids[1].get());
    EXPECT_NE(v.tree->kids[0]->kids[0].get(), v.tree->kids[1]->kids[0].get());
}

// Namespace lookups must cost the same per byte however a document is
// shaped: many prefixes, huge attribute lists, many lookups on one element.
// Each shape is read at two sizes; the reader's count of work (not a timing)
// must grow in proportion to the size, and stay below one unit per byte.
TEST(HostileResponse, NamespaceLookupsCostLinearWork) {
    const std::string envNs = "http://schemas.xmlsoap.org/soap/envelope/";
    // Joins n numbered pieces: numbered("<p", ":h/>", 2) gives "<p0:h/><p1:h/>".
    auto numbered = [](const std::string& before, const std::string& after, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += before + std::to_string(i) + after;
        return out;
    };
    // Prefixes p0... declared to namespaces of their own.
    auto declarations = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
        return out;
    };
    // A declaration per prefix, each to a namespace of its own.
    auto ownNamespaces = [](const std::string& use, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            out += " xmlns:p" + k + "=\"urn:p" + k + "\" p" + k + ":" + use;
        }
        return out;
    };
    // Writes the envelope itself instead of calling response(), since some shapes need thousands
    // of attributes on the Envelope element.
    auto headerOnly = [&](const std::string& envelopeAttributes, const std::string& entries) {
        return "<e:Envelope xmlns:e=\"" + envNs + "\"" + envelopeAttributes + "><e:Header>" + entries +
               "</e:Header><e:Body><r><return>v</return></r></e:Body></e:Envelope>";
    };
    // Each shape turns a count n into a body. The lambdas capture the helpers above by reference,
    // so they may be called only within this test.
    const struct {
        const char* name;
        const char* op;
        std::function<std::string(int)> body;
    } shapes[] = {
        {"header entries each using a prefix declared on the Envelope", "text",
         [&](int n) { return headerOnly(declarations(n), numbered("<p", ":h/>", n)); }},
        {"header entries declaring their own prefixes under an Envelope of plain attributes", "text",
         [&](int n) {
             std::string entries;
             for (int i = 0; i < n; ++i)
                 entries += "<q" + std::to_string(i) + ":h xmlns:q" + std::to_string(i) + "=\"urn:h\"/>";
             return headerOnly(numbered(" a", "=\"\"", n), entries);
         }},
        {"prefixed nil attributes on one element", "text",
         [&](int n) { return response("<return" + ownNamespaces("nil=\"false\"", n) + ">v</return>"); }},
        {"prefixed nil attributes with prefixes declared on the Envelope", "text",
         [&](int n) {
             // The 8 is the length of "<return>", which is replaced by the same tag with its
             // attributes added.
             std::string body = headerOnly(declarations(n), "");
             return body.replace(body.find("<return>"), 8, "<return" + numbered(" p", ":nil=\"0\"", n) + ">");
         }},
        {"prefixed type attributes on one record", "chain",
         [&](int n) {
             return response("<return" + ownNamespaces("type=\"t:Chain\"", n) + "><name>x</name></return>");
         }},
        {"typed records under an ancestor of plain attributes", "tree",
         [&](int n) {
             // Each of the 100 nested items names its type with the prefix t, which is not
             // declared on the wide return element above it. A lookup that walked through that
             // element's n attributes each time would cost 100 times n.
             return response("<return" + numbered(" a", "=\"\"", n) + ">" +
                             repeat("<kids><item xsi:type=\"t:Tree\">", 100) + repeat("</item></kids>", 100) +
                             "</return>");
         }},
    };
    const ReaderEnv env;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::size_t work[2] = {};
        std::size_t size[2] = {};
        for (int k = 0; k < 2; ++k) {
            // The counts are 20000 and 40000, so the second body holds twice as many of the
            // repeated parts.
            const std::string body = shape.body(20000 * (k + 1));
            size[k] = body.size();
            CallValues v;
            std::vector<std::unique_ptr<TSOAPHeader>> inbound;
            try {
                env.read(shape.op, body, v, inbound, &work[k]);
            } catch (const std::exception& e) {
                // An exception is recorded as a failure with its text, and the loop goes on, so
                // that one failing shape does not hide the others.
                ADD_FAILURE() << e.what();
            }
        }
        EXPECT_GT(work[0], 20000u);  // every lookup counts
        const double ratio = static_cast<double>(work[1]) / static_cast<double>(work[0]);
        // Doubling n should about double linear work, while quadratic work would come out near 4.
        // The lower bound catches a counter that misses the part that grows; the upper one leaves
        // room above 2, as higher numbers also make longer names.
        EXPECT_GE(ratio, 1.5) << work[0] << " then " << work[1];
        EXPECT_LE(ratio, 2.2) << work[0] << " then " << work[1];
        EXPECT_LT(work[1], size[1]);
    }
}

// Namespace names of any length cost the same per byte: each is hashed once,
// where it is declared, and attributes compare their namespaces' identities.
// Each shape is read at about 0.6 and 1.1 MB; the work counted by the reader
// and by the well-formedness check, and the peak of allocated memory, must
// grow with the body and no faster, and memory stay within ten times the body
// (and all the memory allocated during the read within twenty).
TEST(HostileResponse, LongNamespaceNamesCostLinearWorkAndMemory) {
    // At 128 KB the name outweighs the elements that use it by far, so even one comparison or copy
    // of it per use stands out in the counts.
    const std::string longURI = "urn:" + std::string(128 * 1024, 'u');
    const std::string envNs = "http://schemas.xmlsoap.org/soap/envelope/";
    auto wrap = [&](const std::string& attributes, const std::string& content) {
        return "<e:Envelope xmlns:e=\"" + envNs + "\"><e:Body><r" + attributes + "><return>" + content +
               "</return></r></e:Body></e:Envelope>";
    };
    // Numbers the local names, because two attributes with the same namespace and local name on
    // one element would not be well-formed.
    auto prefixed = [](const std::string& prefix, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += " " + prefix + ":a" + std::to_string(i) + "=\"\"";
        return out;
    };
    const struct {
        const char* name;
        const char* op;
        std::function<std::string(std::size_t)> body;
    } shapes[] = {
        {"a 128 KB namespace name and many prefixed attributes on one element", "text",
         [&](std::size_t n) {
             std::string body = wrap(" xmlns:p=\"" + longURI + "\"", "x");
             return body.replace(body.find("<return>"), 8, "<return" + prefixed("p", n * 5000) + ">");
         }},
        {"many elements with 17 prefixed attributes each over a 128 KB namespace name", "text",
         [&](std::size_t n) {
             return wrap(" xmlns:p=\"" + longURI + "\"", repeat("<i" + prefixed("p", 17) + "/>", n * 300));
         }},
        {"16 long namespace names that differ only at their end, attributes of one local name", "text",
         [&](std::size_t n) {
             std::string declarations, uses;
             // The attributes on each element share the local name a, so only their namespaces
             // tell them apart. The 16 names agree in their first 8 KB and differ in the closing
             // number, so comparing them as text would have to run through nearly the whole name.
             for (int i = 0; i < 16; ++i) {
                 const std::string k = std::to_string(i);
                 declarations += " xmlns:p" + k + "=\"urn:" + std::string(8 * 1024, 'u') + k + "\"";
                 uses += " p" + k + ":a=\"\"";
             }
             return wrap(declarations, repeat("<i" + uses + "/>", n * 400));
         }},
        {"typed records naming types in a 128 KB namespace", "tree",
         [&](std::size_t n) {
             // Each item resolves its type to the long namespace. With 12000 items at the smaller
             // size, one copy of the name per item would already allocate more than 1.5 GB.
             const std::string item = "<item xsi:type=\"p:Tree\"><leaf>x</leaf></item>";
             return response("<return xmlns:p=\"" + longURI + "\"><kids>" + repeat(item, n * 1500) +
                             "</kids></return>");
         }},
    };
    const ReaderEnv env;
    // The hooks are global to pugixml, so the current pair is kept here and put back after the
    // loop.
    const pugi::allocation_function allocate = pugi::get_memory_allocation_function();
    const pugi::deallocation_function deallocate = pugi::get_memory_deallocation_function();
    // pugixml does not take the memory for its trees from operator new by default; without these
    // hooks the peak would leave the parsed document out.
    pugi::set_memory_management_functions(track, untrack);
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::size_t work[2] = {}, peak[2] = {}, size[2] = {};
        for (std::size_t k = 0; k < 2; ++k) {
            // The shapes get n = 8 and then n = 16, while the long namespace names stay the same
            // size. That fixed part is why the body does not quite double.
            const std::string body = shape.body(8 * (k + 1));
            size[k] = body.size();
            // The check runs before the counters are sampled, so its memory is not charged to the
            // read; its work is added further down.
            const XMLCheck check = checkXMLWellFormed(body);
            ASSERT_EQ(check.status, XMLCheck::Status::WellFormed) << check.reason;
            CallValues v;
            std::vector<std::unique_ptr<TSOAPHeader>> inbound;
            // Sampled once the body, the check and the empty results exist, so what they hold
            // already is left out. Setting the peak back to the live figure then makes it cover
            // this read alone.
            const std::size_t before = liveBytes, allocatedBefore = allocatedBytes;
            peakBytes = liveBytes;
            try {
                env.read(shape.op, body, v, inbound, &work[k]);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            peak[k] = peakBytes - before;
            // Copies of a long name, each freed at once, show here.
            const std::size_t allocated = allocatedBytes - allocatedBefore;
            EXPECT_LT(allocated, 20 * size[k]) << "at " << size[k] << " bytes";
            // Reader and well-formedness check are judged together, with a joint bound of two
            // units per byte.
            work[k] += check.namespaceWork;
            EXPECT_LT(work[k], 2 * size[k]) << "at " << size[k] << " bytes";
            EXPECT_LT(peak[k], 10 * size[k]) << "at " << size[k] << " bytes";
        }
        // Per byte of body, work and memory may not grow with the body: a
        // cost that grows faster (a name compared or copied per use) would
        // double here.
        auto perByte = [&](const std::size_t* x, std::size_t k) {
            return static_cast<double>(x[k]) / static_cast<double>(size[k]);
        };
        EXPECT_LE(perByte(work, 1), 1.15 * perByte(work, 0))
            << work[0] << " then " << work[1] << " units for " << size[0] << " then " << size[1] << " bytes";
        EXPECT_LE(perByte(peak, 1), 1.15 * perByte(peak, 0))
            << peak[0] << " then " << peak[1] << " bytes at most for " << size[0] << " then " << size[1] << " bytes";
    }
    // Needed because the setting would outlast this test and route pugixml's later allocations
    // through the counters.
    pugi::set_memory_management_functions(allocate, deallocate);
}

// Each body has a block of its own, so the first 100 MB text and the value read from it are
// released before the second is built.
TEST(HostileResponse, HundredMegabyteBodies) {
    const std::size_t size = 100u << 20;
    const ReaderEnv env;
    {
        const std::string head =
            "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/"
            "envelope/\"><e:Body><r><return>";
        const std::string tail = "</return></r></e:Body></e:Envelope>";
        std::string body = head;
        // Fills the space between head and tail, so the body is exactly 104857600 bytes long.
        body.append(size - head.size() - tail.size(), 'a');
        body += tail;
        CallValues v;
        std::vector<std::unique_ptr<TSOAPHeader>> inbound;
        env.read("text", body, v, inbound);
        EXPECT_EQ(v.text.size(), size - head.size() - tail.size());
    }
    {
        // Many small elements, cut off before the end.
        std::string body =
            "<?xml version=\"1.0\"?>\n<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/"
            "envelope/\"><e:Body><r><return>";
        // Each item is 34 bytes with its newline, so the body holds about three million of them,
        // one per line.
        const std::string item = "<item><reeksid>1</reeksid></item>\n";
        while (body.size() < size) body += item;
        // Ends the body in the middle of a closing tag's name, with every enclosing element still
        // open.
        body += "<item><reeksid>1</reek";
        const std::string outcome = env.outcome("rows", body);
        // Only the first line is compared, because the line number that follows depends on how
        // many items fitted.
        EXPECT_EQ(outcome.substr(0, outcome.find('\n')), "EDOMParseError: Start-end tags mismatch");
        // The message must end with the last source line from its beginning, which shows that the
        // error quotes that one line and not the body before it. On failure only 200 characters
        // are printed.
        EXPECT_TRUE(outcome.ends_with("\n<item><reeksid>1</reek")) << outcome.substr(0, 200);
    }
}

}  // namespace
