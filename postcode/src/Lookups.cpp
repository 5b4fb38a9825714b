// The two lookups of the window. Each click is one conversation with the
// address service on a proxy of its own: login, the search with the session
// id in a header, logout. A fault of the service becomes a line in the pane
// and the lookup goes on; anything else leaves the handler for the click
// wrapper's error box, and the steps after it do not run.

#include "desktop/Click.h"
#include "desktop/ErrorBox.h"
#include "desktop/OutputPane.h"
#include "desktop/ProgramContext.h"
#include "postcode/MainUnit.h"
#include "postcode/VindralSettings.h"
#include "soap/soap.h"
#include "soapclient/Exceptions.h"
#include "soapclient/StrToInt.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vindral {
namespace {

std::shared_ptr<SOAPHeaders> headersOf(const std::shared_ptr<QuorviaPortType>& port) {
    auto headers = std::dynamic_pointer_cast<SOAPHeaders>(port);
    if (!headers) throw std::logic_error("address port without a header interface");
    return headers;
}

// What one click holds: the settings as the file holds them now, the
// session header, then the port on a new proxy of the program's, over the
// contract of the settings' hosts, and its header interface. The order
// matters: the proxy refers to the header, which must outlive it.
struct LookupSession {
    explicit LookupSession(ProgramContext& context)
        : program(context),
          settings(clickSettings(context)),
          port(clickAddressPort(context, settings, false, {}, nullptr)),
          headers(headersOf(port)) {}

    ProgramContext& program;
    VindralSettings settings;
    HeaderAuthenticate header;
    std::shared_ptr<QuorviaPortType> port;
    std::shared_ptr<SOAPHeaders> headers;
};

// A fault's text comes from the service: bounded before it is shown.
void appendFault(TForm1& form, const ERemotableException& e) { form.appendOutputLine(boundedMessage(e.what())); }

// Clears the pane and logs in. The session id stays empty when the service
// refused the login; its fault then is a line of the pane.
void logIn(TForm1& form, LookupSession& session) {
    form.clearOutput();
    form.appendOutputLine("Logging in to webservice...");
    try {
        const std::string user = AddressServiceUser(session.settings.file);
        const std::string password = addressServicePassword(session.settings.file);
        traceSecret(session.program, password);
        session.header.reactid = session.port->login(user, password);
        traceSecret(session.program, session.header.reactid, 4);
    } catch (const ERemotableException& e) {
        appendFault(form, e);
    }
}

// The header goes with one request only, so it is handed over again here.
void logOut(TForm1& form, LookupSession& session) {
    try {
        session.headers->send(&session.header);
        session.port->logout();
    } catch (const ERemotableException& e) {
        appendFault(form, e);
    }
}

std::string rangeLine(const PCReeks& r) {
    return r.plaatsnaam + " - " + r.straatnaam + "  " + r.wijkcode + " " + r.lettercombinatie + "  " +
           std::to_string(r.huisnr_van) + " - " + std::to_string(r.huisnr_tm);
}

// The lines of one page's ranges; absent entries are skipped.
std::vector<std::string> rangeLines(const PCReeksSearchPartsPagedResult& page) {
    std::vector<std::string> lines;
    for (const auto& range : page.results)
        if (range) lines.push_back(rangeLine(*range));
    return lines;
}

// The pane's last line after Escape (or closing the window) abandoned a
// lookup, so that it does not look like one still running.
constexpr const char* kCancelled = "Zoekopdracht afgebroken";

// Runs lookup; an abandoned one ends with kCancelled in the pane.
template <class Lookup>
void noteCancel(TForm1& form, Lookup lookup) {
    try {
        lookup();
    } catch (const ClickAbandoned&) {
        form.appendOutputLine(kCancelled);
        throw;
    }
}

// How many pages the service says it has: its page count, else what its
// page size gives for the total; without either, only the first page.
int64_t pageCount(const ResultInfo& paging) {
    if (paging.numpages > 0) return paging.numpages;
    if (paging.perpage > 0 && paging.numresults > 0)
        return (int64_t(paging.numresults) + paging.perpage - 1) / paging.perpage;
    return 1;
}

}  // namespace
}  // namespace vindral

using namespace vindral;

void TForm1::PostcodeSearch() {
    noteCancel(*this, [this] {
        LookupSession session(context_);
        // Once the pane has been cleared, its first line is what shows at the end.
        const ShowPaneFromWhenDone show(OutputMemo, 0);
        // The grey fields only ever show the answer to this search.
        setStreet({});
        setTown({});
        logIn(*this, session);

        std::unique_ptr<PCReeks> found;
        try {
            session.headers->send(&session.header);
            const std::string address = fieldText(ePostcd) + fieldText(eHuisnr);
            found = session.port->addressReeksPostcodeSearch(address);
        } catch (const ERemotableException& e) {
            appendFault(*this, e);
        }

        if (found) {
            appendOutputLine(found->gemeentenaam + "/" + found->plaatsnaam + " " + found->straatnaam + " " +
                             std::to_string(found->huisnr_van) + " " + std::to_string(found->huisnr_tm));
            setStreet(found->straatnaam);
            setTown(found->plaatsnaam);
        }

        logOut(*this, session);
    });
}

void TForm1::ParameterSearch() {
    noteCancel(*this, [this] {
        LookupSession session(context_);
        // Once the pane has been cleared, its first line is what shows at the end.
        const ShowPaneFromWhenDone show(OutputMemo, 0);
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
            appendFault(*this, e);
        }

        if (first) {
            std::vector<std::string> lines = rangeLines(*first);
            // Without paging figures only this page is known: the total is what
            // it lists.
            const int32_t total = first->paging ? first->paging->numresults : int32_t(lines.size());
            appendOutputLine("Totaal aantal Postcodes: " + std::to_string(total));
            for (const auto& line : lines) appendOutputLine(line);

            // The further pages, as many as the service says it has. A page
            // without figures or ranges ends the listing, and so does one that
            // is not the page asked for or repeats the one before: some services
            // answer their last page for any later page number.
            const int64_t pages = first->paging && !first->results.empty() ? pageCount(*first->paging) : 1;
            first.reset();
            for (int64_t page = 2; page <= pages; ++page) {
                std::unique_ptr<PCReeksSearchPartsPagedResult> next;
                try {
                    session.headers->send(&session.header);
                    next = session.port->addressReeksFullParameterSearch({}, {}, town, street, houseNo, {}, {}, {}, {},
                                                                         int32_t(page));
                } catch (const ERemotableException& e) {
                    appendFault(*this, e);
                }
                if (!next || !next->paging || next->results.empty()) break;
                if (next->paging->curpage > 0 && next->paging->curpage != page) break;
                std::vector<std::string> nextLines = rangeLines(*next);
                if (nextLines == lines) break;
                lines = std::move(nextLines);
                for (const auto& line : lines) appendOutputLine(line);
            }
        }

        logOut(*this, session);
    });
}
