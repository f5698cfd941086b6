/*
 * Passes the arguments to run and exits with its code.
 */
#include "lib/run.h"

int main(int argc, char** argv) { return quarn::run(argc, argv); }
