// corvane-relay: the stdio MCP server that MCP clients start. It forwards every tool call to the
// Corvane application over the per-user local-control socket, opening the application first when
// its socket is missing.

#include "local_control/local_control_client.hpp"
#include "local_control/unix_socket_endpoint.hpp"
#include "mcp_server/corvane_app_launcher.hpp"
#include "mcp_server/corvane_server.hpp"
#include "platform/user_folders.hpp"

#include <csignal>
#include <malloc.h>
#include <unistd.h>

int main() {
    using namespace corvane;
    // A client or an application that has gone must fail only the write, never end the relay.
    std::signal(SIGPIPE, SIG_IGN);
    // Answers are built and freed on the workers' threads. Large answers would otherwise be mapped
    // and unmapped, or trimmed off the heap, and faulted in page by page for the next one.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    CorvaneAppLauncher::launchIfNeeded(UnixSocketEndpoint::defaultPath(currentEnvironment()));
    LocalControlClient client(UnixSocketEndpoint::defaultPath(currentEnvironment()));
    CorvaneServer server(client);
    try {
        server.run();
    } catch (const std::exception&) {
        static constexpr char message[] = "corvane-relay failed to start\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(1); // it served nothing: the client must not take this for an ordinary end
    }
    // The client has closed our input and every call it sent is answered: a relay whose client has
    // gone must not linger. No destructor runs, so that nothing waits on the idle workers.
    ::_exit(0);
}
