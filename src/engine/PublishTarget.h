#pragma once
// Where an RTMP broadcast publishes, as the server tells publishers apart: the server's address
// (every address its name resolves to, so "localhost" and "127.0.0.1" are one server), its port,
// the application and the stream key. A server takes one publisher of a key: two broadcasts of
// ours meet there only when all four agree. Resolving asks the system's resolver and may wait on
// the network: call it off the window's thread.

#include <string>
#include <vector>

struct PublishTarget {
    std::vector<std::string> addresses; // sorted; the name itself (lower case) when it does not resolve
    int port = 0;
    std::string application; // the address's path, without the slashes around it
    std::string key;

    // From a push address ("rtmp://host[:port]/app", also rtmps) and a stream key; empty (never the
    // same as another) for an address that is not RTMP or names no host.
    static PublishTarget resolve(const std::string& server, const std::string& key);
    bool empty() const { return addresses.empty(); }
    // The same server, application and key.
    bool samePlace(const PublishTarget& other) const;
};
