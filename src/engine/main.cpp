// brevant-link: the link engine. The window starts it with the channel on
// descriptor 3; it is the one process of the desktop application that holds
// cap_net_raw. It takes no argument and reads nothing from its environment.
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/exe_dir.h"
#include "app/places.h"
#include "app/single_instance.h"
#include "engine/link_engine.h"
#include "link/adapters.h"
#include "link/pcap_capture.h"
#include "records/diag_log.h"

namespace {

constexpr int kChannelFd = 3;
int gChannel = -1;

// Whether this process may open raw sockets (its capability, or root's).
bool MayCaptureFrames() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0)
    return false;
  return (data[CAP_TO_INDEX(CAP_NET_RAW)].effective & CAP_TO_MASK(CAP_NET_RAW)) != 0;
}

// Descriptors the engine was not meant to have (anything but 0, 1, 2 and the channel).
void CloseInheritedFiles() {
  if (::syscall(SYS_close_range, kChannelFd + 1, ~0U, 0) == 0)
    return;
  for (int fd = kChannelFd + 1; fd < 1024; ++fd)
    ::close(fd);
}

void EndServing(int) {
  // Safe in a handler: the serving loop sees its channel end.
  if (gChannel >= 0)
    ::shutdown(gChannel, SHUT_RDWR);
}

}  // namespace

int main(int argc, char**) {
  using namespace brevant;
  if (argc > 1 || !engine::Channel::IsSeqPacketSocket(kChannelFd)) {
    std::fputs("brevant-link: the link engine of brevant; the window starts it itself\n", stderr);
    return 2;
  }
  CloseInheritedFiles();
  ::clearenv();
  gChannel = kChannelFd;
  // The window's end closing ends the engine; its death too, should the
  // channel outlive it somewhere.
  struct sigaction action {};
  action.sa_handler = EndServing;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  RaiseOpenFileLimit();

  engine::LinkEngine::Parts parts;
  parts.adapters = std::make_shared<KernelAdapterSource>();
  parts.captures = std::make_shared<PcapCaptureFactory>();
  // The result logs go to the shared folder (an installed copy's state folder).
  parts.logFolder = ProgramPlaces().shared;
  parts.capable = MayCaptureFrames();
  engine::LinkEngine engine(kChannelFd, parts);
  // To the journal where one runs. Elsewhere the engine has no folder of the
  // operator's (no environment) and a standard error nobody reads: its lines
  // go to the window, which keeps them with its own.
  DiagnosticRoute route;
  route.program = "brevant-link";
  route.elsewhere = [&engine](const DiagnosticLine& line) {
    engine.ForwardDiagnostic(line.level == 1, line.text);
  };
  RouteDiagnostics(route);
  const int status = engine.Serve();
  // The window has gone: nobody to hand lines to while the engine ends.
  route.elsewhere = nullptr;
  RouteDiagnostics(route);
  return status;
}
