// Whether the NAS server a name leads to answers, against TCP listeners of
// the test's own on the loopback address.
#include "platform/waveout/nas_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A listening socket on 127.0.0.1, on a port the system picks; closed by
// stop() or at the end.
class Listener {
  public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    void stop() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(NasServer, AServerIsUnreachableOnlyWhenItsAddressTakesNoConnection) {
    Listener open;
    Listener closed;
    closed.stop();
    const std::string up = std::to_string(open.port());
    const std::string down = std::to_string(closed.port());
    // A number from an X display name is a port above 8000 (the system's
    // ports are all above that).
    const std::string upAsDisplay = std::to_string(open.port() - 8000);
    const std::string downAsDisplay = std::to_string(closed.port() - 8000);
    struct Case {
        std::string device;
        bool unreachable;
    };
    const Case cases[] = {
        {"tcp/127.0.0.1:" + up, false},
        {"TCP/127.0.0.1:" + up + ".0", false},
        {"127.0.0.1:" + upAsDisplay, false},
        {"tcp/127.0.0.1:" + down, true},
        {"127.0.0.1:" + downAsDisplay, true},
        {"tcp/localhost:" + down, true},
        // No local server (its socket would be in the system's folder).
        {":4711", true},
        {"unix:4711", true},
        // Names libaudio refuses at once: the module may try them.
        {"nosuchdevice", false},
        {"host::0", false},
        {"127.0.0.1:x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(nasServerUnreachable(c.device), c.unreachable);
    }
}

TEST(NasServer, WithoutADeviceTheServerComesFromTheEnvironment) {
    Listener open;
    Listener closed;
    closed.stop();
    const std::string up = "tcp/127.0.0.1:" + std::to_string(open.port());
    const std::string down = "tcp/127.0.0.1:" + std::to_string(closed.port());

    setenv("AUDIOSERVER", up.c_str(), 1);
    setenv("DISPLAY", down.c_str(), 1);
    EXPECT_FALSE(nasServerUnreachable(""));
    EXPECT_TRUE(nasServerUnreachable(down));  // the device comes first

    unsetenv("AUDIOSERVER");
    EXPECT_TRUE(nasServerUnreachable(""));
    setenv("DISPLAY", up.c_str(), 1);
    EXPECT_FALSE(nasServerUnreachable(""));

    unsetenv("DISPLAY");
    if (access("/var/run/nasd/audio0", F_OK) != 0) {
        EXPECT_TRUE(nasServerUnreachable(""));  // ":0", a local server
    }
}

}  // namespace
