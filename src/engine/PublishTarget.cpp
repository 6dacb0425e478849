/*
 * Turns an RTMP-family server URL plus a stream key into a target (host, port, application path,
 * key), optionally resolving the host to address strings, and compares two targets. parse returns
 * a default-constructed target on a missing "://", an unknown scheme, an unclosed "[" or an empty
 * host. resolve runs the DNS lookup only when parse succeeded, and then sets lookedUp. samePlace
 * needs equal port, application and key, plus an equal host or one shared address; maybeSamePlace
 * also accepts pairs where either side was never looked up.
 */
#include "engine/PublishTarget.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <netdb.h>
#include <sys/socket.h>

namespace
{
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
} // namespace

// Returns the text form of each IPv4 and IPv6 result, or an empty list if getaddrinfo fails;
// SOCK_STREAM limits results to stream sockets so one address is not listed once per socket type.
std::vector<std::string> PublishTarget::addressesOf(const std::string& host)
{
    std::vector<std::string> found;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
        for (const addrinfo* a = list; a; a = a->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            // raw is picked before the family check, but inet_ntop reads it only for AF_INET or
            // AF_INET6.
            const void* raw =
                a->ai_family == AF_INET
                    ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr)
                    : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
            if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
                inet_ntop(a->ai_family, raw, text, sizeof(text)))
                found.emplace_back(text);
        }
        freeaddrinfo(list);
    }
    // samePlace walks both lists as a sorted merge, so this order is required; unique then drops
    // repeats.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

PublishTarget PublishTarget::parse(const std::string& server, const std::string& key)
{
    PublishTarget target;
    const size_t schemeEnd = server.find("://");
    if (schemeEnd == std::string::npos)
        return target;
    const std::string scheme = lower(server.substr(0, schemeEnd));
    int port = 0;
    // These are defaults; a port written in the authority replaces them.
    if (scheme == "rtmp" || scheme == "rtmpe")
        port = 1935;
    else if (scheme == "rtmps")
        port = 443;
    else if (scheme == "rtmpt" || scheme == "rtmpte")
        port = 80;
    else
        return target;
    const size_t hostStart = schemeEnd + 3;
    const size_t pathStart = std::min(server.find('/', hostStart), server.size());
    std::string authority = server.substr(hostStart, pathStart - hostStart);
    authority = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    std::string host = authority;
    if (!authority.empty() && authority.front() == '[') { // [IPv6]:port
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return target;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            port = std::atoi(authority.c_str() + close + 2);
    } else if (const size_t colon = authority.find(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = std::atoi(authority.c_str() + colon + 1);
    }
    host = lower(host);
    while (!host.empty() && host.back() == '.') // "name." is "name"
        host.pop_back();
    if (host.empty())
        return target;
    std::string path = server.substr(pathStart);
    while (!path.empty() && path.front() == '/')
        path.erase(path.begin());
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    target.host = host;
    target.port = port;
    target.application = path;
    target.key = key;
    return target;
}

PublishTarget PublishTarget::resolve(const std::string& server, const std::string& key)
{
    PublishTarget target = parse(server, key);
    if (!target.empty()) {
        target.addresses = addressesOf(target.host);
        target.lookedUp = true;
    }
    return target;
}

bool PublishTarget::maybeSamePlace(const PublishTarget& other) const
{
    if (empty() || other.empty() || port != other.port || application != other.application ||
        key != other.key)
        return false;
    // A target without a lookup has no addresses to rule it out, so the pair counts as possibly
    // the same.
    return samePlace(other) || !lookedUp || !other.lookedUp;
}

bool PublishTarget::samePlace(const PublishTarget& other) const
{
    if (empty() || other.empty() || port != other.port || application != other.application ||
        key != other.key)
        return false;
    // Hosts were lowercased and stripped of trailing dots in parse, so "Name." matches "name".
    if (host == other.host)
        return true;
    // Both lists are sorted: any address in common is the same server.
    auto a = addresses.begin();
    auto b = other.addresses.begin();
    while (a != addresses.end() && b != other.addresses.end()) {
        if (*a == *b)
            return true;
        if (*a < *b)
            ++a;
        else
            ++b;
    }
    return false;
}
