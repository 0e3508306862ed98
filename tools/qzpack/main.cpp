/*
 * Runs the qzpack command; RunQzpack does all the work and gives the exit code.
 */
#include "qzpack/pack_writer.h"

int main(int argc, char** argv) { return RunQzpack(argc, argv); }
