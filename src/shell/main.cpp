/*
 * Passes the arguments to ProgramMain and returns the status it gives.
 */
#include "shell/program.h"

int main(int argc, char** argv) {
  return vistrel::ProgramMain(argc, argv);
}
