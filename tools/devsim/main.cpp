// orbex-devsim: a simulated device for the updater, on a pseudo-terminal, TCP or UDP.
#include <signal.h>
#include <sys/signalfd.h>

#include <iostream>
#include <string>
#include <vector>

#include "options.h"
#include "server.h"
#include "transports.h"

using namespace orbex::devsim;

int main(int argc, char** argv) {
  const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::cerr << "orbex-devsim: " << parsed.error << "\nTry 'orbex-devsim --help'.\n";
    return 2;
  }
  const Options& options = *parsed.options;
  if (options.help) {
    std::cout << HelpText();
    return 0;
  }

  // SIGINT and SIGTERM arrive through a descriptor the loop waits on, so no handler is needed;
  // SIGPIPE is blocked so a vanished peer shows as a write error.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGPIPE);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  sigdelset(&signals, SIGPIPE);
  const UniqueFd stop(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!stop) {
    std::cerr << "orbex-devsim: cannot watch for signals\n";
    return 1;
  }

  std::string error;
  std::unique_ptr<Transport> transport;
  switch (options.transport) {
    case TransportKind::kPty:
      transport = OpenPty(PtyOptions{options.link_path, std::chrono::milliseconds(options.hangup_ms)}, error);
      break;
    case TransportKind::kTcp:
      transport = OpenTcp(SocketOptions{options.host, options.port, {}}, error);
      break;
    case TransportKind::kUdp:
      transport = OpenUdp(SocketOptions{options.host, options.port,
                                        std::chrono::milliseconds(options.once ? options.udp_idle_ms : 0)},
                          error);
      break;
    case TransportKind::kNone:
      break;
  }
  if (!transport) {
    std::cerr << "orbex-devsim: " << error << "\n";
    return 1;
  }
  Server server(options, std::move(transport), std::cout);
  return server.Run(stop.Get());
}
