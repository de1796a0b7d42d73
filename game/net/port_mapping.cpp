#include "net/port_mapping.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>

#include <arpa/inet.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

// What the threads that talk to the router share with the mapping: the
// router may answer late or never, and the game does not wait for it, so
// whichever ends last frees this.
struct PortMapping::Work {
    int port = 0;
    Clock::time_point deadline;

    std::mutex lock;  // guards what follows
    std::condition_variable changed;
    bool finished = false;   // the router answered, or the asking gave up
    bool abandoned = false;  // the mapping stopped waiting: whatever was mapped is removed at once
    bool mapped = false;
    bool removed = false;
    OutsideAddress outside;
    std::string controlUrl;  // UPnP's, to remove the mapping
    std::string serviceType;
};

namespace {

// A lease, so that a game that dies leaves no mapping behind for long; a
// match that outlasts it keeps its link, which the router already tracks.
const char* const leaseSeconds = "3600";
constexpr int natPmpLeaseSeconds = 3600;
// The router's error for a lease it cannot time (UPnP IGD v1's 725).
constexpr int onlyPermanentLeases = 725;
// The longest wait for the routers' answers to a search by UPnP; what is
// left of the wait goes to NAT-PMP.
constexpr int longestSearchMilliseconds = 600;

bool removeByUpnp(const PortMapping::Work& work)
{
    const std::string port = std::to_string(work.outside.port);
    return UPNP_DeletePortMapping(work.controlUrl.c_str(), work.serviceType.c_str(), port.c_str(), "UDP", nullptr) ==
           UPNPCOMMAND_SUCCESS;
}

bool mapByUpnp(PortMapping::Work& work)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(work.deadline - Clock::now()).count();
    const int searchMilliseconds = static_cast<int>(std::clamp<long long>(left / 2, 100, longestSearchMilliseconds));
    int error = 0;
    // Routers, by the first version of their kind, which the later ones
    // answer to as well: one search, where a search for every kind waits
    // for each in turn.
    UPNPDev* devices = upnpDiscoverDevice("urn:schemas-upnp-org:device:InternetGatewayDevice:1", searchMilliseconds,
                                          nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (devices == nullptr)
        return false;
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = "";
    const int found = UPNP_GetValidIGD(devices, &urls, &data, lanAddress, sizeof lanAddress);
    freeUPNPDevlist(devices);
    if (found == 0)
        return false;
    bool mapped = false;
    if (found == 1) {
        const std::string port = std::to_string(work.port);
        int result = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(),
                                         lanAddress, "rally", "UDP", nullptr, leaseSeconds);
        if (result == onlyPermanentLeases)
            result = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(),
                                         lanAddress, "rally", "UDP", nullptr, "0");
        char outsideAddress[40] = "";
        if (result == UPNPCOMMAND_SUCCESS) {
            std::lock_guard<std::mutex> guard(work.lock);
            work.controlUrl = urls.controlURL;
            work.serviceType = data.first.servicetype;
            work.outside = {"", work.port, "UPnP"};
        }
        if (result == UPNPCOMMAND_SUCCESS &&
            UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, outsideAddress) ==
                UPNPCOMMAND_SUCCESS &&
            outsideAddress[0] != '\0') {
            std::lock_guard<std::mutex> guard(work.lock);
            work.outside.address = outsideAddress;
            mapped = true;
        } else if (result == UPNPCOMMAND_SUCCESS) {
            // Forwarded, but to an address nobody can be told.
            removeByUpnp(work);
        }
    }
    FreeUPNPUrls(&urls);
    return mapped;
}

// The answer to the NAT-PMP request sent last, by `deadline`.
bool natPmpAnswer(natpmp_t& natPmp, natpmpresp_t& response, Clock::time_point deadline)
{
    for (;;) {
        timeval timeout{};
        getnatpmprequesttimeout(&natPmp, &timeout);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        const long long wait = std::min<long long>(left, timeout.tv_sec * 1000000LL + timeout.tv_usec);
        timeout.tv_sec = static_cast<time_t>(wait / 1000000);
        timeout.tv_usec = static_cast<suseconds_t>(wait % 1000000);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(natPmp.s, &readable);
        select(natPmp.s + 1, &readable, nullptr, nullptr, &timeout);
        const int result = readnatpmpresponseorretry(&natPmp, &response);
        if (result != NATPMP_TRYAGAIN)
            return result >= 0;
    }
}

bool natPmpRequest(int port, int lifetime, Clock::time_point deadline, OutsideAddress* outside)
{
    natpmp_t natPmp;
    if (initnatpmp(&natPmp, 0, 0) < 0)
        return false;
    natpmpresp_t response{};
    bool done = true;
    if (outside != nullptr) {
        done = sendpublicaddressrequest(&natPmp) >= 0 && natPmpAnswer(natPmp, response, deadline) &&
               response.type == NATPMP_RESPTYPE_PUBLICADDRESS;
        if (done)
            outside->address = inet_ntoa(response.pnu.publicaddress.addr);
    }
    // A lifetime of 0 with no port outside asks for the mapping's removal.
    const auto outsidePort = static_cast<uint16_t>(lifetime > 0 ? port : 0);
    done = done &&
           sendnewportmappingrequest(&natPmp, NATPMP_PROTOCOL_UDP, static_cast<uint16_t>(port), outsidePort,
                                     static_cast<uint32_t>(lifetime)) >= 0 &&
           natPmpAnswer(natPmp, response, deadline) && response.type == NATPMP_RESPTYPE_UDPPORTMAPPING;
    if (done && outside != nullptr) {
        outside->port = response.pnu.newportmapping.mappedpublicport;
        outside->how = "NAT-PMP";
    }
    closenatpmp(&natPmp);
    return done;
}

bool mapByNatPmp(PortMapping::Work& work)
{
    OutsideAddress outside;
    if (!natPmpRequest(work.port, natPmpLeaseSeconds, work.deadline, &outside))
        return false;
    std::lock_guard<std::mutex> guard(work.lock);
    work.outside = outside;
    return true;
}

void removeMapping(PortMapping::Work& work)
{
    if (work.outside.how == "UPnP")
        removeByUpnp(work);
    else
        natPmpRequest(work.port, 0, Clock::now() + std::chrono::seconds(1), nullptr);
}

}  // namespace

PortMapping::PortMapping(int port, int waitMilliseconds)
{
    const char* off = std::getenv("RALLY_NO_PORT_MAPPING");
    if (off != nullptr && off[0] != '\0')
        return;
    work = std::make_shared<Work>();
    work->port = port;
    work->deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    std::thread([shared = work] {
        Work& asking = *shared;
        const bool mapped = mapByUpnp(asking) || mapByNatPmp(asking);
        std::unique_lock<std::mutex> guard(asking.lock);
        asking.finished = true;
        asking.mapped = mapped;
        if (mapped && asking.abandoned) {
            guard.unlock();
            removeMapping(asking);
            return;
        }
        asking.changed.notify_all();
    }).detach();

    std::unique_lock<std::mutex> guard(work->lock);
    // A little past the deadline: the last answer may be on its way.
    work->changed.wait_until(guard, work->deadline + std::chrono::milliseconds(200),
                             [this] { return work->finished; });
    if (!work->finished)
        work->abandoned = true;
    else if (work->mapped)
        where = work->outside;
}

PortMapping::~PortMapping()
{
    if (!work || !where)
        return;
    std::thread([shared = work] {
        removeMapping(*shared);
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->removed = true;
        shared->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(work->lock);
    work->changed.wait_for(guard, std::chrono::seconds(1), [this] { return work->removed; });
}
