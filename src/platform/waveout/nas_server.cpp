#include "platform/waveout/nas_server.h"

#if defined(_WIN32)
// libout123 has no nas module on Windows: no server is ever asked for.
bool nasServerUnreachable(const std::string&) {
    return true;
}
#else
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Where libaudio looks, as Debian builds it: a local server's socket is this
// path followed by the server number; a server number that comes from an X
// display name is a TCP port above 8000.
constexpr char kLocalSocket[] = "/var/run/nasd/audio";
constexpr int kDisplayPortBase = 8000;
constexpr int kAnswerMs = 250;

struct NasAddress {
    bool local = false;
    std::string host;
    int number = 0;  // the local socket's number, or the TCP port
};

std::string serverName(const std::string& device) {
    if (!device.empty()) {
        return device;
    }
    for (const char* name : {"AUDIOSERVER", "DISPLAY"}) {
        if (const char* value = std::getenv(name)) {
            return value;
        }
    }
    return ":0";
}

// "[tcp/]host:N[.screen]", read as libaudio reads it; nullopt for what it
// refuses without connecting.
std::optional<NasAddress> parse(std::string name) {
    bool displayName = true;
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        std::string transport = name.substr(0, slash);
        std::transform(transport.begin(), transport.end(), transport.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (transport == "tcp" || transport == "decnet") {
            displayName = false;
            name.erase(0, slash + 1);
            break;
        }
    }
    const size_t colon = name.find(':');
    if (colon == std::string::npos || name.compare(colon, 2, "::") == 0) {
        return std::nullopt;  // no server number, or DECnet
    }
    const size_t first = colon + 1;
    size_t end = first;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])) != 0) {
        ++end;
    }
    if (end == first || end - first > 9 || (end < name.size() && name[end] != '.')) {
        return std::nullopt;
    }
    NasAddress address;
    address.host = name.substr(0, colon);
    address.number = std::atoi(name.c_str() + first);
    address.local = address.host.empty() || address.host == "unix";
    if (!address.local && displayName) {
        address.number += kDisplayPortBase;
    }
    return address;
}

bool localServerAnswers(int number) {
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    std::snprintf(socketAddress.sun_path, sizeof socketAddress.sun_path, "%s%d", kLocalSocket,
                  number);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool answered =
        connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
    close(fd);
    return answered;
}

// nullopt when the host has no IPv4 address (libaudio gives up at once).
std::optional<bool> tcpServerAnswers(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    sockaddr_in server = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    server.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    if (!answered && errno == EINPROGRESS) {
        pollfd wait = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        answered = poll(&wait, 1, kAnswerMs) == 1 &&
                   getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(fd);
    return answered;
}

}  // namespace

bool nasServerUnreachable(const std::string& device) {
    const std::optional<NasAddress> address = parse(serverName(device));
    if (!address) {
        return false;
    }
    if (address->local) {
        return !localServerAnswers(address->number);
    }
    const std::optional<bool> answers = tcpServerAnswers(address->host, address->number);
    return answers.has_value() && !*answers;
}
#endif
