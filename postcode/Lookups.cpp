// The two lookups of the window. Each click is one conversation with the
// address service on a proxy of its own: login, the search with the session
// id in a header, logout. A fault of the service becomes a line in the pane
// and the lookup goes on; anything else leaves the handler for the click
// wrapper's error box, and the steps after it do not run.

#include "postcode/MainUnit.h"
#include "postcode/VindralSettings.h"
#include "soap/soap.h"
#include "soapclient/Exceptions.h"
#include "soapclient/StrToInt.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int32_t kRangesPerPage = 10;

std::shared_ptr<ISOAPHeaders> headersOf(const std::shared_ptr<QuorviaPortType>& port) {
    auto headers = std::dynamic_pointer_cast<ISOAPHeaders>(port);
    if (!headers) throw std::logic_error("address port without a header interface");
    return headers;
}

// What one click holds: the session header, then the port on a new proxy
// and its header interface. The header is declared first because the proxy
// refers to it and must not outlive it.
struct TLookupSession {
    HeaderAuthenticate header;
    std::shared_ptr<QuorviaPortType> port = GetAddressPort(false, {}, nullptr);
    std::shared_ptr<ISOAPHeaders> headers = headersOf(port);
};

// Clears the pane and logs in. The session id stays empty when the service
// refused the login; its fault then is a line of the pane.
void logIn(TForm1& form, TLookupSession& session) {
    form.clearOutput();
    form.appendOutputLine("Logging in to webservice...");
    try {
        session.header.reactid = session.port->login(AddressServiceUser(), AddressServicePassword());
    } catch (const ERemotableException& e) {
        form.appendOutputLine(e.what());
    }
}

// The header goes with one request only, so it is handed over again here.
void logOut(TForm1& form, TLookupSession& session) {
    try {
        session.headers->send(&session.header);
        session.port->logout();
    } catch (const ERemotableException& e) {
        form.appendOutputLine(e.what());
    }
}

std::string rangeLine(const PCReeks& r) {
    return r.plaatsnaam + " - " + r.straatnaam + "  " + r.wijkcode + " " + r.lettercombinatie + "  " +
           std::to_string(r.huisnr_van) + " - " + std::to_string(r.huisnr_tm);
}

// Lists the ranges of one page; absent entries are skipped.
void listRanges(TForm1& form, const PCReeksSearchPartsPagedResult& page) {
    for (const auto& range : page.results)
        if (range) form.appendOutputLine(rangeLine(*range));
}

int32_t presentRanges(const PCReeksSearchPartsPagedResult& page) {
    int32_t n = 0;
    for (const auto& range : page.results) n += range ? 1 : 0;
    return n;
}

}  // namespace

void TForm1::PostcodeSearch() {
    TLookupSession session;
    logIn(*this, session);

    std::unique_ptr<PCReeks> found;
    try {
        session.headers->send(&session.header);
        const std::string address = fieldText(ePostcd) + fieldText(eHuisnr);
        found = session.port->addressReeksPostcodeSearch(address);
    } catch (const ERemotableException& e) {
        appendOutputLine(e.what());
    }

    if (found) {
        appendOutputLine(found->gemeentenaam + "/" + found->plaatsnaam + " " + found->straatnaam + " " +
                         std::to_string(found->huisnr_van) + " " + std::to_string(found->huisnr_tm));
        setStreet(found->straatnaam);
        setTown(found->plaatsnaam);
    }

    logOut(*this, session);
}

void TForm1::ParameterSearch() {
    TLookupSession session;
    logIn(*this, session);

    std::string town, street;
    int32_t houseNo = 0;
    std::unique_ptr<PCReeksSearchPartsPagedResult> first;
    try {
        session.headers->send(&session.header);
        // A house number that is no number is not a fault of the service: it
        // ends the click before the search.
        houseNo = StrToInt(fieldText(zHuisnr));
        street = fieldText(zStraat);
        town = fieldText(zWpl);
        first = session.port->addressReeksFullParameterSearch({}, {}, town, street, houseNo, {}, {}, {}, {}, 1);
    } catch (const ERemotableException& e) {
        appendOutputLine(e.what());
    }

    if (first) {
        // Without paging figures only this page is known: the total is what
        // it lists.
        const int32_t total = first->paging ? first->paging->numresults : presentRanges(*first);
        appendOutputLine("Totaal aantal Postcodes: " + std::to_string(total));
        listRanges(*this, *first);

        const int32_t pages = total > 0 ? total / kRangesPerPage + (total % kRangesPerPage > 0 ? 1 : 0) : 0;
        bool more = first->paging && !first->results.empty();
        first.reset();
        for (int32_t page = 2; more && page <= pages; ++page) {
            std::unique_ptr<PCReeksSearchPartsPagedResult> next;
            try {
                session.headers->send(&session.header);
                next = session.port->addressReeksFullParameterSearch({}, {}, town, street, houseNo, {}, {}, {}, {}, page);
            } catch (const ERemotableException& e) {
                appendOutputLine(e.what());
            }
            if (!next) break;
            listRanges(*this, *next);
            more = next->paging && !next->results.empty();
        }
    }

    logOut(*this, session);
}
