// The baseline under the chat's echo: the least a program does to answer a
// key on TCP. It listens on 127.0.0.1, takes one connection, and writes back
// every byte it reads, waiting in poll as the door does.
//
//   tcp_echo     prints the port it listens on, then serves one caller
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

int main() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("tcp_echo");
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    const int caller = ::accept(listener, nullptr, nullptr);
    if (caller < 0) return 1;
    const int on = 1;
    ::setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char buffer[4096];
    for (;;) {
        pollfd wait{caller, POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0) continue;
        const ssize_t n = ::read(caller, buffer, sizeof buffer);
        if (n <= 0) return 0;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = ::write(caller, buffer + sent, static_cast<size_t>(n - sent));
            if (w <= 0) return 0;
            sent += w;
        }
    }
}
