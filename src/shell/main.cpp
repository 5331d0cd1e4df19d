#include "lib.hpp"
#include "shell/gtk_shell.hpp"

int main(int argc, char** argv) {
  // Helpers started by the application itself never reach the window.
  if (auto status = quorel::run_helper(argc, argv)) return *status;
  quorel::shell::GtkShell shell(argc, argv);
  return quorel::run(shell, quorel::embedded_assets());
}
