/*
 * Runs the qzframes command; RunQzframes does all the work and gives the exit code.
 */
#include "qzframes/frame_writer.h"

int main(int argc, char** argv) { return RunQzframes(argc, argv); }
