/* A name service module for tests (libnss_solvekslow.so.2, "solvekslow" in nsswitch.conf's hosts
 * line): names the test chooses answer late, as a resolver that works inside the process may (nscd's
 * client, the system resolver service's module, an LDAP or mDNS module). The asking thread sleeps
 * inside getaddrinfo with no socket to a name server that anything could shut down.
 *
 *   SOLVEK_SLOW_NAMES="SUFFIX=SECONDS[=IPV4],..."  a name ending in SUFFIX answers after SECONDS,
 *                                                  with IPV4, or as no such name without one
 *   SOLVEK_SLOW_NAMES_LOG=FILE                     "ASK name" as a lookup starts, "ANSWER name" as
 *                                                  it ends
 *
 * Any other name is not known here: the next source of the hosts line answers it. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <nss.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

struct rule {
    double seconds;
    int answers;
    struct in_addr address;
};

static int find_rule(const char* name, struct rule* out)
{
    const char* rules = getenv("SOLVEK_SLOW_NAMES");
    if (!rules || !name)
        return 0;
    size_t length = strlen(name);
    while (length > 0 && name[length - 1] == '.')
        --length;
    char copy[1024];
    snprintf(copy, sizeof(copy), "%s", rules);
    char* save = NULL;
    for (char* item = strtok_r(copy, ",", &save); item; item = strtok_r(NULL, ",", &save)) {
        char* seconds = strchr(item, '=');
        if (!seconds)
            continue;
        *seconds++ = '\0';
        char* address = strchr(seconds, '=');
        if (address)
            *address++ = '\0';
        const size_t suffix = strlen(item);
        if (suffix > length || strncasecmp(name + length - suffix, item, suffix) != 0)
            continue;
        out->seconds = atof(seconds);
        out->answers = address && inet_pton(AF_INET, address, &out->address) == 1;
        return 1;
    }
    return 0;
}

static void note(const char* what, const char* name)
{
    const char* path = getenv("SOLVEK_SLOW_NAMES_LOG");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[600];
    const int n = snprintf(line, sizeof(line), "%s %s\n", what, name);
    if (n > 0 && (size_t)n < sizeof(line)) {
        const ssize_t written = write(fd, line, (size_t)n);
        (void)written;
    }
    close(fd);
}

/* Sleeps the whole time, whatever signals come meanwhile, as a module blocked on its peer would. */
static void sleep_for(double seconds)
{
    struct timespec left = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

static enum nss_status ask(const char* name, int family, struct in_addr* address, int* errnop, int* herrnop)
{
    struct rule rule;
    if (!find_rule(name, &rule)) {
        *errnop = ENOENT;
        *herrnop = HOST_NOT_FOUND;
        return NSS_STATUS_NOTFOUND;
    }
    note("ASK", name);
    sleep_for(rule.seconds);
    note("ANSWER", name);
    if (!rule.answers || (family != AF_INET && family != AF_UNSPEC)) {
        *errnop = ENOENT;
        *herrnop = HOST_NOT_FOUND;
        return NSS_STATUS_NOTFOUND;
    }
    *address = rule.address;
    return NSS_STATUS_SUCCESS;
}

static char* aligned(char* buffer)
{
    return (char*)(((uintptr_t)buffer + sizeof(void*) - 1) & ~(uintptr_t)(sizeof(void*) - 1));
}

/* getaddrinfo asks this one once for both families. */
enum nss_status _nss_solvekslow_gethostbyname4_r(const char* name, struct gaih_addrtuple** pat, char* buffer,
                                                 size_t buflen, int* errnop, int* herrnop, int32_t* ttlp)
{
    struct in_addr address;
    const enum nss_status status = ask(name, AF_UNSPEC, &address, errnop, herrnop);
    if (status != NSS_STATUS_SUCCESS)
        return status;
    char* at = aligned(buffer);
    const size_t nameLength = strlen(name) + 1;
    const size_t need = (size_t)(at - buffer) + sizeof(struct gaih_addrtuple) + nameLength;
    if (buflen < need) {
        *errnop = ERANGE;
        *herrnop = NETDB_INTERNAL;
        return NSS_STATUS_TRYAGAIN;
    }
    struct gaih_addrtuple* tuple = *pat ? *pat : (struct gaih_addrtuple*)at;
    char* copy = at + sizeof(struct gaih_addrtuple);
    memcpy(copy, name, nameLength);
    memset(tuple, 0, sizeof(*tuple));
    tuple->name = copy;
    tuple->family = AF_INET;
    memcpy(tuple->addr, &address, sizeof(address));
    *pat = tuple;
    if (ttlp)
        *ttlp = 0;
    return NSS_STATUS_SUCCESS;
}

enum nss_status _nss_solvekslow_gethostbyname2_r(const char* name, int family, struct hostent* result,
                                                 char* buffer, size_t buflen, int* errnop, int* herrnop)
{
    struct in_addr address;
    const enum nss_status status = ask(name, family, &address, errnop, herrnop);
    if (status != NSS_STATUS_SUCCESS)
        return status;
    char* at = aligned(buffer);
    const size_t nameLength = strlen(name) + 1;
    const size_t need = (size_t)(at - buffer) + 3 * sizeof(char*) + sizeof(address) + nameLength;
    if (buflen < need) {
        *errnop = ERANGE;
        *herrnop = NETDB_INTERNAL;
        return NSS_STATUS_TRYAGAIN;
    }
    char** aliases = (char**)at;           /* { NULL } */
    char** addresses = aliases + 1;        /* { &address, NULL } */
    char* raw = (char*)(addresses + 2);
    char* copy = raw + sizeof(address);
    memcpy(raw, &address, sizeof(address));
    memcpy(copy, name, nameLength);
    aliases[0] = NULL;
    addresses[0] = raw;
    addresses[1] = NULL;
    result->h_name = copy;
    result->h_aliases = aliases;
    result->h_addrtype = AF_INET;
    result->h_length = sizeof(address);
    result->h_addr_list = addresses;
    return NSS_STATUS_SUCCESS;
}

enum nss_status _nss_solvekslow_gethostbyname_r(const char* name, struct hostent* result, char* buffer,
                                                size_t buflen, int* errnop, int* herrnop)
{
    return _nss_solvekslow_gethostbyname2_r(name, AF_INET, result, buffer, buflen, errnop, herrnop);
}
