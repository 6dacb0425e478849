#pragma once
// Where an RTMP broadcast publishes, as the server tells publishers apart: the server, its port,
// the application and the stream key. A server takes one publisher of a key: two broadcasts of
// ours meet there only when all four agree. The server is the same when its name is (as the host's
// room gives it, whatever addresses the name answers at each start: an ingest name often answers
// several in turn) or when the addresses the names resolved to have one in common ("localhost"
// and "127.0.0.1"). Parsing never waits; looking the name up asks the system's resolver and may
// wait on the network: call it off the window's thread.

#include <string>
#include <vector>

struct PublishTarget {
    std::string host; // lower case, without a trailing dot or the brackets of an IPv6 address
    int port = 0;
    std::string application; // the address's path, without the slashes around it
    std::string key;
    // Sorted; filled by lookUp() (empty when the name resolved to nothing).
    std::vector<std::string> addresses;
    bool lookedUp = false;

    // From a push address ("rtmp://host[:port]/app", also rtmps) and a stream key, without a
    // lookup; empty (never the same as another) for an address that is not RTMP or names no host.
    static PublishTarget parse(const std::string& server, const std::string& key);
    // The addresses `host` resolves to (sorted, without repeats); may wait on the network.
    static std::vector<std::string> addressesOf(const std::string& host);
    // parse(), then the lookup.
    static PublishTarget resolve(const std::string& server, const std::string& key);
    bool empty() const { return host.empty(); }
    // The same port, application and key, and the same server: the same name, or an address in
    // common.
    bool samePlace(const PublishTarget& other) const;
    // Or it may be, as far as is known yet: the same port, application and key, and one of the
    // two names not looked up yet.
    bool maybeSamePlace(const PublishTarget& other) const;
};
