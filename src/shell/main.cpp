#include "lib.hpp"
#include "shell/gtk_shell.hpp"

int main(int argc, char** argv) {
  quorel::shell::GtkShell shell(argc, argv);
  return quorel::run(shell, quorel::embedded_assets());
}
