// A stand-in llama-server that tells on its descriptor 3 how it was ended: 'R' once ready,
// 'T' on SIGTERM (then exits). A SIGKILL writes nothing. Started with the environment a
// test chooses, so the sweep's environment mark can be given or left out.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void on_term(int) {
  char t = 'T';
  (void)!write(3, &t, 1);
  _exit(0);
}

}  // namespace

int main() {
  prctl(PR_SET_NAME, "llama-server", 0, 0, 0);
  struct sigaction sa {};
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, nullptr);
  char r = 'R';
  (void)!write(3, &r, 1);
  for (;;) pause();
}
