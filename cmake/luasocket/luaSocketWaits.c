/*
** The bounded waits of the socket library (see luaSocketWaits.h).
*/
#include "luaSocketWaits.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>

int64_t (*luaInt_socketWaitBegin)(void);
void (*luaInt_socketWaitEnd)(void);

static const int64_t kNanosecondsPerSecond = 1000000000;

static int64_t WaitBegin(void)
{
    return luaInt_socketWaitBegin ? luaInt_socketWaitBegin() : INT64_MAX;
}

static void WaitEnd(void)
{
    if (luaInt_socketWaitEnd)
        luaInt_socketWaitEnd();
}

/* A select whose timeout (none: for good) is cut to the wait's bound; with no time left it
** answers that nothing is ready, as an expired timeout does. */
int luaInt_SocketSelect(int n, fd_set* readable, fd_set* writable, fd_set* failed, struct timeval* timeout)
{
    const int64_t left = WaitBegin();
    struct timeval bounded;
    int ready = 0;
    if (left == 0) {
        if (readable) FD_ZERO(readable);
        if (writable) FD_ZERO(writable);
        if (failed) FD_ZERO(failed);
    } else {
        if (left != INT64_MAX &&
            (!timeout || timeout->tv_sec > left / kNanosecondsPerSecond ||
             (timeout->tv_sec == left / kNanosecondsPerSecond && timeout->tv_usec * 1000 > left % kNanosecondsPerSecond))) {
            bounded.tv_sec = left / kNanosecondsPerSecond;
            bounded.tv_usec = (left % kNanosecondsPerSecond + 999) / 1000;
            timeout = &bounded;
        }
        ready = select(n, readable, writable, failed, timeout);
    }
    const int error = errno;
    WaitEnd();
    errno = error;
    return ready;
}

/* A poll whose timeout (negative: for good) is cut to the wait's bound, in whole milliseconds
** rounded up. */
int luaInt_SocketPoll(struct pollfd* fds, nfds_t count, int timeout)
{
    const int64_t left = WaitBegin();
    const int64_t leftMs = left == INT64_MAX ? -1 : (left + 999999) / 1000000;
    if (leftMs >= 0 && (timeout < 0 || timeout > leftMs))
        timeout = (int)leftMs; /* the limit of a script call is a day at most */
    const int ready = left == 0 ? 0 : poll(fds, count, timeout);
    const int error = errno;
    WaitEnd();
    errno = error;
    return ready;
}

/* A sleep cut to the wait's bound; it sleeps its whole (cut) length, so it never asks to be
** resumed. */
int luaInt_SocketNanosleep(const struct timespec* wanted, struct timespec* remaining)
{
    const int64_t left = WaitBegin();
    struct timespec length = *wanted;
    if (left != INT64_MAX && (length.tv_sec > left / kNanosecondsPerSecond ||
                              (length.tv_sec == left / kNanosecondsPerSecond && length.tv_nsec > left % kNanosecondsPerSecond))) {
        length.tv_sec = left / kNanosecondsPerSecond;
        length.tv_nsec = left % kNanosecondsPerSecond;
    }
    while (nanosleep(&length, &length) != 0 && errno == EINTR) {
    }
    WaitEnd();
    if (remaining)
        remaining->tv_sec = remaining->tv_nsec = 0;
    return 0;
}

/*
** A host-name lookup may take any time (its resolver asks servers that may never answer), and the
** system's calls take no timeout. A bounded lookup runs on a thread of its own; the caller waits for
** it no longer than the wait's bound and, past it, answers as a resolver that gave up for now
** (EAI_AGAIN, TRY_AGAIN). The lookup left behind finishes on its own and frees what it holds: its
** record is freed by whichever of the two lets go of it last.
*/
enum LookupKind { kAddressInfo, kNameInfo, kHostByName, kHostByAddress };

/* What the host-entry calls answer into: a host entry's texts and lists all lie in its buffer. */
enum { kHostBufferSize = 16384 };

typedef struct Lookup {
    pthread_mutex_t lock;
    pthread_cond_t finished;
    int done;
    int holders;
    enum LookupKind kind;
    /* The question: a name and service, or an address. */
    char* node;
    char* service;
    struct addrinfo hints;
    int hasHints;
    struct sockaddr_storage address;
    socklen_t addressLength;
    int family;
    int flags;
    socklen_t hostLength;
    socklen_t serviceLength;
    /* The answer. */
    int status;
    struct addrinfo* found;
    char host[NI_MAXHOST];
    char serviceName[NI_MAXSERV];
    struct hostent entry;
    struct hostent* entryFound;
    int hostError;
    char buffer[kHostBufferSize];
} Lookup;

static void LetGo(Lookup* lookup)
{
    pthread_mutex_lock(&lookup->lock);
    const int last = --lookup->holders == 0;
    pthread_mutex_unlock(&lookup->lock);
    if (!last)
        return;
    if (lookup->found)
        freeaddrinfo(lookup->found);
    free(lookup->node);
    free(lookup->service);
    pthread_cond_destroy(&lookup->finished);
    pthread_mutex_destroy(&lookup->lock);
    free(lookup);
}

static void* RunLookup(void* argument)
{
    Lookup* lookup = (Lookup*)argument;
    switch (lookup->kind) {
    case kAddressInfo:
        lookup->status = getaddrinfo(lookup->node, lookup->service, lookup->hasHints ? &lookup->hints : NULL, &lookup->found);
        break;
    case kNameInfo:
        lookup->status = getnameinfo((const struct sockaddr*)&lookup->address, lookup->addressLength,
                                     lookup->hostLength ? lookup->host : NULL, lookup->hostLength,
                                     lookup->serviceLength ? lookup->serviceName : NULL, lookup->serviceLength,
                                     lookup->flags);
        break;
    case kHostByName:
        gethostbyname_r(lookup->node, &lookup->entry, lookup->buffer, sizeof lookup->buffer, &lookup->entryFound,
                        &lookup->hostError);
        break;
    case kHostByAddress:
        gethostbyaddr_r(&lookup->address, lookup->addressLength, lookup->family, &lookup->entry, lookup->buffer,
                        sizeof lookup->buffer, &lookup->entryFound, &lookup->hostError);
        break;
    }
    pthread_mutex_lock(&lookup->lock);
    lookup->done = 1;
    pthread_cond_signal(&lookup->finished);
    pthread_mutex_unlock(&lookup->lock);
    LetGo(lookup);
    return NULL;
}

static Lookup* NewLookup(enum LookupKind kind)
{
    Lookup* lookup = (Lookup*)calloc(1, sizeof(Lookup));
    if (!lookup)
        return NULL;
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&lookup->finished, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_mutex_init(&lookup->lock, NULL);
    lookup->holders = 1;
    lookup->kind = kind;
    return lookup;
}

/* Runs the lookup and waits for it up to `left` nanoseconds; true when it answered in that time.
** The caller reads the answer, then lets go of the lookup. */
static int AwaitLookup(Lookup* lookup, int64_t left)
{
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    lookup->holders = 2;
    if (pthread_create(&thread, &attributes, RunLookup, lookup) != 0) {
        lookup->holders = 1;
        pthread_attr_destroy(&attributes);
        return 0;
    }
    pthread_attr_destroy(&attributes);
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const int64_t end = (int64_t)deadline.tv_nsec + left;
    deadline.tv_sec += end / kNanosecondsPerSecond;
    deadline.tv_nsec = end % kNanosecondsPerSecond;
    pthread_mutex_lock(&lookup->lock);
    while (!lookup->done && pthread_cond_timedwait(&lookup->finished, &lookup->lock, &deadline) != ETIMEDOUT) {
    }
    const int done = lookup->done;
    pthread_mutex_unlock(&lookup->lock);
    return done;
}

static char* CopyText(const char* text, int* failed)
{
    if (!text)
        return NULL;
    char* copy = strdup(text);
    *failed |= copy == NULL;
    return copy;
}

int luaInt_SocketGetaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** found)
{
    const int64_t left = WaitBegin();
    if (left == INT64_MAX) {
        const int status = getaddrinfo(node, service, hints, found);
        WaitEnd();
        return status;
    }
    int status = EAI_AGAIN;
    int failed = 0;
    Lookup* lookup = left > 0 ? NewLookup(kAddressInfo) : NULL;
    if (lookup) {
        lookup->node = CopyText(node, &failed);
        lookup->service = CopyText(service, &failed);
        if (hints) {
            lookup->hints = *hints;
            lookup->hints.ai_addr = NULL;
            lookup->hints.ai_canonname = NULL;
            lookup->hints.ai_next = NULL;
            lookup->hasHints = 1;
        }
        if (failed) {
            status = EAI_MEMORY;
        } else if (AwaitLookup(lookup, left)) {
            status = lookup->status;
            *found = lookup->found;
            lookup->found = NULL;
        }
        LetGo(lookup);
    }
    WaitEnd();
    return status;
}

int luaInt_SocketGetnameinfo(const struct sockaddr* address, socklen_t addressLength, char* host, socklen_t hostLength,
                             char* service, socklen_t serviceLength, int flags)
{
    const int64_t left = WaitBegin();
    if (left == INT64_MAX) {
        const int status = getnameinfo(address, addressLength, host, hostLength, service, serviceLength, flags);
        WaitEnd();
        return status;
    }
    int status = EAI_AGAIN;
    Lookup* lookup = left > 0 ? NewLookup(kNameInfo) : NULL;
    if (lookup && (addressLength > sizeof lookup->address || hostLength > sizeof lookup->host ||
                   serviceLength > sizeof lookup->serviceName)) {
        status = EAI_OVERFLOW;
    } else if (lookup) {
        memcpy(&lookup->address, address, addressLength);
        lookup->addressLength = addressLength;
        lookup->hostLength = host ? hostLength : 0;
        lookup->serviceLength = service ? serviceLength : 0;
        lookup->flags = flags;
        if (AwaitLookup(lookup, left)) {
            status = lookup->status;
            if (lookup->hostLength)
                memcpy(host, lookup->host, lookup->hostLength);
            if (lookup->serviceLength)
                memcpy(service, lookup->serviceName, lookup->serviceLength);
        }
    }
    if (lookup)
        LetGo(lookup);
    WaitEnd();
    return status;
}

/* The host entry handed back, as the system's calls hand it: the thread's own, valid until the
** thread's next lookup. Its pointers are moved from the lookup's buffer into the thread's. */
static __thread struct hostent t_entry;
static __thread char t_entryBuffer[kHostBufferSize];

static char* Moved(char* pointer, const char* from)
{
    return pointer && pointer >= from && pointer < from + kHostBufferSize ? t_entryBuffer + (pointer - from) : pointer;
}

static struct hostent* CopyEntry(const Lookup* lookup)
{
    memcpy(t_entryBuffer, lookup->buffer, kHostBufferSize);
    t_entry = lookup->entry;
    t_entry.h_name = Moved(t_entry.h_name, lookup->buffer);
    t_entry.h_aliases = (char**)Moved((char*)t_entry.h_aliases, lookup->buffer);
    t_entry.h_addr_list = (char**)Moved((char*)t_entry.h_addr_list, lookup->buffer);
    for (char** alias = t_entry.h_aliases; alias && *alias; ++alias)
        *alias = Moved(*alias, lookup->buffer);
    for (char** address = t_entry.h_addr_list; address && *address; ++address)
        *address = Moved(*address, lookup->buffer);
    return &t_entry;
}

/* The host-entry lookups: the system's when no bound is set, else on a thread of their own. */
static struct hostent* HostEntry(Lookup* lookup, int64_t left)
{
    struct hostent* entry = NULL;
    h_errno = TRY_AGAIN;
    if (lookup && AwaitLookup(lookup, left)) {
        entry = lookup->entryFound ? CopyEntry(lookup) : NULL;
        h_errno = lookup->hostError;
    }
    if (lookup)
        LetGo(lookup);
    return entry;
}

struct hostent* luaInt_SocketGethostbyname(const char* name)
{
    const int64_t left = WaitBegin();
    struct hostent* entry;
    if (left == INT64_MAX) {
        entry = gethostbyname(name);
    } else {
        int failed = 0;
        Lookup* lookup = left > 0 ? NewLookup(kHostByName) : NULL;
        if (lookup)
            lookup->node = CopyText(name, &failed);
        entry = HostEntry(failed ? NULL : lookup, left);
        if (failed)
            LetGo(lookup);
    }
    const int error = h_errno;
    WaitEnd();
    h_errno = error;
    return entry;
}

struct hostent* luaInt_SocketGethostbyaddr(const void* address, socklen_t length, int family)
{
    const int64_t left = WaitBegin();
    struct hostent* entry;
    if (left == INT64_MAX) {
        entry = gethostbyaddr(address, length, family);
    } else {
        Lookup* lookup = left > 0 && length <= sizeof(struct sockaddr_storage) ? NewLookup(kHostByAddress) : NULL;
        if (lookup) {
            memcpy(&lookup->address, address, length);
            lookup->addressLength = length;
            lookup->family = family;
        }
        entry = HostEntry(lookup, left);
    }
    const int error = h_errno;
    WaitEnd();
    h_errno = error;
    return entry;
}
