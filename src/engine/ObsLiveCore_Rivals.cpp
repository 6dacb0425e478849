// ObsLiveCore: where a broadcast publishes and which earlier broadcasts of ours are its rivals there
// (see the header's invariant on rivals): the output's own record of its connection, the name's
// lookup beside the connection, and forgetting broadcasts the server has long seen end.
#include "engine/ObsLiveCore.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

bool ObsLiveCore::OutputLife::mayPublish(const PublishTarget& at, std::chrono::steady_clock::time_point now,
                                         int graceMs) const
{
    if (!target.maybeSamePlace(at))
        return false;
    // In its handshake it may have reached the server already: its start is reported only once the
    // server has taken it.
    return connected || connecting || (connects > 0 && now - closed < std::chrono::milliseconds(graceMs));
}

void ObsLiveCore::OutputLife::noteClosed()
{
    if (!connected)
        return;
    connected = false;
    closed = std::chrono::steady_clock::now();
    lastCloseMs = std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(closed.time_since_epoch()).count());
}

void ObsLiveCore::lookUpBeside(std::shared_ptr<OutputLife> life, std::string server, std::string key,
                               std::string host)
{
    try {
        std::thread([life = std::move(life), server = std::move(server), key = std::move(key),
                     host = std::move(host)] {
            std::vector<std::string> addresses = PublishTarget::addressesOf(host);
            std::lock_guard<std::mutex> lock(life->mutex);
            if (life->targetServer == server && life->targetKey == key) {
                life->target.addresses = std::move(addresses);
                life->target.lookedUp = true;
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the name stays not looked up, which judges refusals as it does meanwhile.
    }
}

void ObsLiveCore::forgetEndedLives()
{
    // Released, and closed long enough ago that the server has seen the end: no longer a rival.
    const long long nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    const long long graceMs = refusal_retry_limit_ms;
    ending_lives.erase(std::remove_if(ending_lives.begin(), ending_lives.end(),
                                      [nowMs, graceMs](const std::shared_ptr<OutputLife>& life) {
                                          if (!life->released)
                                              return false;
                                          const long long closed = life->lastCloseMs; // written before
                                          return closed == 0 || nowMs - closed > graceMs;
                                      }),
                       ending_lives.end());
}
